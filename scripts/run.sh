#!/usr/bin/env bash
# Builds Vidarno (Release, into build/) and plays FILE, or a demo clip made on the spot.
# Without a display it starts a virtual one and a sound server, lets the player
# run a few seconds, saves a screenshot and prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build Release
file=${1:-}
if [ -z "$file" ]; then
  file=build/demo/vidarno-demo.mp4
  [ -s "$file" ] || scripts/make-demo-clip.sh "$file" 10
fi
if [ -z "${DISPLAY:-}" ]; then
  source scripts/lib/session.sh
  session_start
  shot=${VIDARNO_SCREENSHOT:-$PWD/build/screenshot.png}
  build/vidarno "$file" &
  pid=$!
  sleep "${VIDARNO_RUN_SECONDS:-5}"
  import -window root "$shot"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "screenshot: $shot"
else
  exec build/vidarno "$file"
fi
