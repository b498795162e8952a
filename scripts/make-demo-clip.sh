#!/usr/bin/env bash
# Writes a short H.264/AAC MP4 demo clip (moving picture with its own time, a tone) to $1.
set -euo pipefail
out=${1:?output path}
seconds=${2:-10}
frames=$((seconds * 30))
mkdir -p "$(dirname "$out")"
gst-launch-1.0 -q -e \
  videotestsrc num-buffers=$frames pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 \
  ! timeoverlay halignment=center valignment=bottom font-desc="Sans 36" ! videoconvert \
  ! openh264enc gop-size=60 bitrate=2000000 ! h264parse ! queue ! mux. \
  audiotestsrc num-buffers=$((seconds * 44100 / 1024)) samplesperbuffer=1024 freq=440 volume=0.4 \
  ! audioconvert ! audio/x-raw,channels=2,rate=44100 ! avenc_aac ! aacparse ! queue ! mux. \
  mp4mux name=mux ! filesink location="$out"
