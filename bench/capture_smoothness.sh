#!/usr/bin/env bash
# Whether a frame capture makes the playing picture stutter, on a 720p30
# H.264/AAC file: builds bench_capture_smoothness (Release, into build-bench/
# unless BUILD_DIR is set), makes the clip once, starts a virtual display and a
# sound server when there is none, and runs the given rounds per capture kind.
#   bench/capture_smoothness.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
clip=${CAPTURE_BENCH_CLIP:-$build/bench-media/capture720.mp4}
if [ ! -x "$build/bench/bench_capture_smoothness" ] || [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target bench_capture_smoothness -j2
fi
if [ ! -s "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  # 60 s with a moving pattern, so every frame differs and carries work.
  gst-launch-1.0 -q -e \
    videotestsrc num-buffers=1800 pattern=smpte horizontal-speed=4 \
    ! video/x-raw,width=1280,height=720,framerate=30/1 \
    ! timeoverlay halignment=center valignment=center font-desc="Sans 48" ! videoconvert \
    ! openh264enc gop-size=60 bitrate=4000000 complexity=low ! h264parse ! queue ! mux. \
    audiotestsrc wave=sine num-buffers=2813 samplesperbuffer=1024 \
    ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse ! queue ! mux. \
    mp4mux name=mux ! filesink location="$clip.part"
  mv "$clip.part" "$clip"
fi
source scripts/lib/session.sh
session_start
"$build/bench/bench_capture_smoothness" "$clip" "${1:-5}"
