#!/usr/bin/env bash
# Playback cost: CPU seconds that Vidarno spends on 10 s of a 1080p30
# H.264/AAC file (keyframe every 2 s) in its default window, against mpv
# (--vo=x11) in a window of the same size, measured in the same run,
# interleaved. Prints the ratio ours/mpv.
#
# Three GStreamer pipelines run beside them, to show what the media stack
# itself costs on the same file: the player's own graph (playbin, the same
# scaler and converter, the same sound chain) shown by GStreamer's X11 sink
# in a plain window, the same graph showing nothing, and decoding alone.
#
#   bench/playback_cpu.sh            # 3 rounds
#   RUNS=5 bench/playback_cpu.sh
#   VIDARNO_BIN=path/to/vidarno bench/playback_cpu.sh   # another build
#
# CPU is utime+stime of the whole process tree (the player and any helper
# processes it started), read from /proc over a fixed span after start-up has
# settled. Installs mpv with apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
RUNS=${RUNS:-3}
SETTLE=${SETTLE:-8}   # seconds after the window shows before the span begins
SPAN=${SPAN:-10}      # seconds measured
work=${BENCH_DIR:-$root/build/bench-media}
clip=$work/bench-1080p30-30s.mp4
bin=${VIDARNO_BIN:-$root/build/vidarno}

if [ ! -x "$bin" ]; then
  scripts/deps.sh
  scripts/build.sh build Release
fi
if ! command -v mpv >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y --no-install-recommends mpv >/dev/null
fi
for tool in xdotool gst-launch-1.0; do
  command -v $tool >/dev/null || { echo "missing: $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done

mkdir -p "$work"
if [ ! -s "$clip" ]; then
  # 30 s: start-up, the settle time, the span and a margin. A scrolling pattern so
  # every frame carries work; the picture shows its own time.
  gst-launch-1.0 -q -e \
    videotestsrc num-buffers=900 pattern=smpte horizontal-speed=6 \
    ! video/x-raw,width=1920,height=1080,framerate=30/1 \
    ! timeoverlay font-desc="Sans 48" ! videoconvert ! video/x-raw,format=I420 \
    ! openh264enc gop-size=60 bitrate=8000000 complexity=low ! h264parse ! queue ! mux. \
    audiotestsrc wave=sine freq=440 volume=0.3 samplesperbuffer=1024 num-buffers=1407 \
    ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac bitrate=128000 ! aacparse ! queue ! mux. \
    mp4mux name=mux ! filesink location="$clip.part" 2>&1 | grep -v OpenH264 || true
  mv "$clip.part" "$clip"
fi

# The player runs from a folder of its own, so that it starts with the
# default placement (its settings file lives beside the program).
run=$work/player
rm -rf "$run"; mkdir -p "$run"
cp "$bin" "$run/vidarno"
[ -f "$(dirname "$bin")/readme_Vidarno.pdf" ] && cp "$(dirname "$bin")/readme_Vidarno.pdf" "$run/"

source scripts/lib/session.sh
session_start

tck=$(getconf CLK_TCK)

# pid and all its descendants
tree() {
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" 2>/dev/null); do tree "$c"; done
}

# "pid ticks" for every process of the tree; ticks = utime+stime+cutime+cstime
tree_ticks() {
  local p
  for p in $(tree "$1"); do
    [ -r /proc/$p/stat ] || continue
    sed 's/^.*) //' /proc/$p/stat 2>/dev/null | awk -v p="$p" '{print p, $12+$13+$14+$15}'
  done
}

# CPU seconds of the tree of $1 over SPAN seconds, counting each process from
# its first sighting (processes born during the span count whole).
measure() {
  local pid=$1 before after
  before=$(tree_ticks "$pid")
  sleep "$SPAN"
  after=$(tree_ticks "$pid")
  awk -v tck="$tck" 'NR==FNR {b[$1]=$2; next} {d += $2 - ($1 in b ? b[$1] : 0)} END {printf "%.2f", d/tck}' \
    <(echo "$before") <(echo "$after")
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The player window's client size, for mpv's window (written by ours()).
geometry_file=$work/window-size
rm -f "$geometry_file"
ours() {
  "$run/vidarno" "$clip" >/dev/null 2>&1 &
  local pid=$! win
  win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name . 2>/dev/null | head -1 || true)
  if [ -n "$win" ] && [ ! -s "$geometry_file" ]; then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    echo "${WIDTH}x${HEIGHT}" >"$geometry_file"
  fi
  sleep "$SETTLE"
  measure "$pid"
  stop "$pid"
}

peer() {
  mpv --no-config --vo=x11 --really-quiet --keepaspect-window=no --geometry="$geometry" "$clip" >/dev/null 2>&1 &
  local pid=$!
  sleep "$SETTLE"
  measure "$pid"
  stop "$pid"
}

floor() {
  gst-launch-1.0 -q filesrc location="$clip" ! qtdemux name=d \
    d.video_0 ! queue ! h264parse ! avdec_h264 ! fakesink sync=true \
    d.audio_0 ! queue ! aacparse ! avdec_aac ! audioconvert ! audioresample ! fakesink sync=true \
    >/dev/null 2>&1 &
  local pid=$!
  sleep "$SETTLE"
  measure "$pid"
  stop "$pid"
}

# The player's graph without the player: playbin with the same flags, video
# chain and sound chain, at the size the player shows the picture at.
stack() {
  local w=${geometry%x*} h vs
  h=$(( w * 1080 / 1920 ))   # the picture's size inside a window that wide
  vs="videoscale add-borders=false ! videoconvert ! video/x-raw,format=BGRx,width=$w,height=$h"
  if [ "$1" = x11 ]; then vs="$vs ! ximagesink"; else vs="$vs ! fakesink sync=true"; fi
  gst-launch-1.0 -q playbin uri="file://$clip" flags=0x203 video-sink="$vs" \
    audio-sink="scaletempo ! audioconvert ! audioresample ! pulsesink" >/dev/null 2>&1 &
  local pid=$!
  sleep "$SETTLE"
  measure "$pid"
  stop "$pid"
}

names=(vidarno mpv gst-x11 gst-bare decode)
declare -A results
run_one() {
  case $1 in
    vidarno) ours ;;
    mpv) peer ;;
    gst-x11) stack x11 ;;
    gst-bare) stack bare ;;
    decode) floor ;;
  esac
}

mean() { tr ' ' '\n' | awk 'NF {s += $1; n++} END {printf "%.2f", s / n}'; }
median() { tr ' ' '\n' | awk 'NF' | sort -n | awk '{a[NR] = $1} END {printf "%.2f", NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "clip: $clip (1920x1080 30 fps H.264, AAC; keyframe every 2 s)"
echo "span: ${SPAN} s of playback after ${SETTLE} s; CPU seconds of the process tree"
printf '%-7s' round; printf ' %9s' "${names[@]}"; printf ' %9s\n' ours/mpv
for r in $(seq 1 "$RUNS"); do
  printf '%-7s' "$r"
  for n in "${names[@]}"; do
    v=$(run_one "$n")
    [ "$n" = vidarno ] && geometry=$(cat "$geometry_file" 2>/dev/null || echo 998x675)
    results[$n]="${results[$n]:-} $v"
    printf ' %9s' "$v"
  done
  o=$(echo "${results[vidarno]}" | awk '{print $NF}'); m=$(echo "${results[mpv]}" | awk '{print $NF}')
  printf ' %9s\n' "$(awk -v a="$o" -v b="$m" 'BEGIN {printf "%.2f", a/b}')"
done
for stat in mean median; do
  printf '%-7s' "$stat"
  for n in "${names[@]}"; do printf ' %9s' "$(echo "${results[$n]}" | $stat)"; done
  echo
done
echo "window: $geometry (mpv uses the same size)"
for stat in mean median; do
  m=$(echo "${results[mpv]}" | $stat)
  printf 'ratio to mpv (%s):' "$stat"
  for n in vidarno gst-x11 gst-bare decode; do
    printf '  %s %s' "$n" "$(awk -v a="$(echo "${results[$n]}" | $stat)" -v b="$m" 'BEGIN {printf "%.2f", a/b}')"
  done
  echo
done
echo "target for vidarno/mpv: at most 0.90"
