#!/usr/bin/env bash
# Start-up time of the player: from the start of the process to its window on
# the screen, the about window's browser engine included (it is created before
# the player window is shown). Each run uses a copy of the program in a fresh
# folder with a fresh user session, so no run finds another player running;
# the first run also meets an empty browser cache.
#   bench/startup.sh [runs]        (BUILD_DIR: build folder, default build-bench;
#                                    NO_BUILD=1 uses the program found there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
runs=${1:-10}
if [ ! -x "$build/vidarno" ] || [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vidarno -j2
fi
source scripts/lib/session.sh
session_start
# Each run has a session folder of its own; the sound server stays the session's.
if [ -z "${PULSE_SERVER:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
fi
work=$(mktemp -d /tmp/vidarno-startup.XXXXXX)
trap 'rm -rf "$work"; session_cleanup' EXIT
mkdir -p "$work/bin"
cp "$build/vidarno" "$work/bin/"
[ -f "$build/readme_Vidarno.pdf" ] && cp "$build/readme_Vidarno.pdf" "$work/bin/"

for i in $(seq 1 "$runs"); do
  run="$work/run$i"
  mkdir -p "$run/rt" && chmod 700 "$run/rt"
  XDG_RUNTIME_DIR="$run/rt" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" VIDARNO_STARTUP_LOG="$work/log" QT_LOGGING_RULES="qt.webenginecontext.info=false" \
    "$work/bin/vidarno" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    grep -q "^shown $pid " "$work/log" 2>/dev/null && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

summary() {
  # $1: the kind of line, $2: what it measures
  awk -v kind="$1" '$1 == kind { print $3 }' "$work/log" | {
    mapfile -t ms
    [ ${#ms[@]} -gt 0 ] || { echo "no \"$1\" line in the log" >&2; exit 1; }
    first=${ms[0]}
    sorted=($(printf '%s\n' "${ms[@]}" | sort -n))
    n=${#sorted[@]}
    echo "$2 (ms), $n runs: first (cold) $first, median ${sorted[$(((n - 1) / 2))]}," \
         "min ${sorted[0]}, max ${sorted[$((n - 1))]}"
  }
}
summary shown "process start to the player window on the screen"
summary browser "of which waiting for the about window's browser engine"
