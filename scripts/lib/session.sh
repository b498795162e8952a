# Sourced by run.sh and test.sh: starts what a desktop session would give the
# player (X display, window manager, sound server) when it is missing, and
# stops on exit only what it started itself.
STARTED_PIDS=()

session_cleanup() {
  local p
  for p in "${STARTED_PIDS[@]:-}"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  if [ -n "${SESSION_STARTED_PULSE:-}" ]; then pulseaudio --kill 2>/dev/null || true; fi
  if [ -n "${SESSION_TMP:-}" ]; then rm -rf "$SESSION_TMP"; fi
}

session_start() {
  SESSION_TMP=$(mktemp -d /tmp/vidarno-session.XXXXXX)
  trap session_cleanup EXIT
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR:-/nonexistent}" ]; then
    export XDG_RUNTIME_DIR="$SESSION_TMP/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  fi
  if [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$SESSION_TMP/xvfb.log" 2>&1 &
    STARTED_PIDS+=($!)
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    openbox >"$SESSION_TMP/openbox.log" 2>&1 &
    STARTED_PIDS+=($!)
    sleep 0.5
  fi
  if ! pactl info >/dev/null 2>&1; then
    # A private server with a null sink stands in for a sound card.
    pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
      -n --load="module-null-sink sink_name=vidarno_null" \
      --load="module-native-protocol-unix" >"$SESSION_TMP/pulse.log" 2>&1 || true
    local i
    for i in $(seq 1 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl set-default-sink vidarno_null >/dev/null 2>&1 || true
    SESSION_STARTED_PULSE=1
  fi
}
