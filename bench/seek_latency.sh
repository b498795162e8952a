#!/usr/bin/env bash
# Seek latency of the player window on a 1080p30 H.264/AAC file with a
# keyframe every 2 seconds: builds bench_seek_latency (Release, into
# build-bench/ unless BUILD_DIR is set), makes the clip once, starts a virtual
# display and a sound server when there is none, and runs 20 random clicks.
#   bench/seek_latency.sh [clicks] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
clip=${SEEK_BENCH_CLIP:-$build/bench-media/seek1080.mp4}
if [ ! -x "$build/bench/bench_seek_latency" ] || [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target bench_seek_latency -j2
fi
if [ ! -s "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  # 60 s, 8 Mbit/s, a scrolling pattern so every frame carries work; the
  # picture shows its own time.
  gst-launch-1.0 -q -e \
    videotestsrc num-buffers=1800 pattern=smpte horizontal-speed=4 \
    ! video/x-raw,width=1920,height=1080,framerate=30/1 \
    ! timeoverlay halignment=center valignment=center font-desc="Sans 48" ! videoconvert \
    ! openh264enc gop-size=60 bitrate=8000000 complexity=low ! h264parse ! queue ! mux. \
    audiotestsrc wave=sine num-buffers=2813 samplesperbuffer=1024 \
    ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse ! queue ! mux. \
    mp4mux name=mux ! filesink location="$clip.part"
  mv "$clip.part" "$clip"
fi
source scripts/lib/session.sh
session_start
"$build/bench/bench_seek_latency" "$clip" "${1:-20}" "${2:-4}"
