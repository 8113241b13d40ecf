# A desktop for the tests that need one: an X server with a tray host, and an
# audio server with a null sink whose output a test can record.
# Sourced; korval_start_desktop exports what the tests read and
# korval_stop_desktop ends what it started.
# shellcheck shell=bash

KORVAL_DESKTOP_PIDS=()

# Xvfb on a free display with trayer as the tray host.
# Exports KORVAL_TEST_DISPLAY (the tests that want a real window use it).
korval_start_x() {
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  local i
  for i in $(seq 100); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 || { korval_log "Xvfb did not start"; return 1; }
  DISPLAY=":$n" trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  export KORVAL_TEST_DISPLAY=":$n"
}

# PulseAudio with one null sink, "test_sink". Exports KORVAL_TEST_PULSE_RUNTIME
# (the XDG_RUNTIME_DIR a test sets to reach it).
korval_start_audio() {
  local dir
  dir=$(mktemp -d /tmp/korval-pulse.XXXXXX)
  chmod 700 "$dir"
  if ! XDG_RUNTIME_DIR=$dir HOME=$dir pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --disable-shm \
      --load=module-native-protocol-unix --load="module-null-sink sink_name=test_sink" >/dev/null 2>&1; then
    korval_log "no audio server; the sound test checks silence only"
    return 0
  fi
  local i
  for i in $(seq 50); do
    XDG_RUNTIME_DIR=$dir pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  export KORVAL_TEST_PULSE_RUNTIME=$dir
}

korval_start_desktop() {
  korval_start_x
  korval_start_audio
}

korval_stop_desktop() {
  local pid
  for pid in "${KORVAL_DESKTOP_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "${KORVAL_TEST_PULSE_RUNTIME:-}" ]; then
    XDG_RUNTIME_DIR=$KORVAL_TEST_PULSE_RUNTIME HOME=$KORVAL_TEST_PULSE_RUNTIME pulseaudio -k >/dev/null 2>&1 || true
    rm -rf "$KORVAL_TEST_PULSE_RUNTIME"
  fi
}
