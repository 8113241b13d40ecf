# A desktop for the tests that need one: an X server with a tray host, a
# second X server with a window manager, a headless Wayland compositor, and
# an audio server with a null sink whose output a test can record.
# Sourced; korval_start_desktop exports what the tests read and
# korval_stop_desktop ends what it started.
# shellcheck shell=bash

KORVAL_DESKTOP_PIDS=()

# Waits up to 30 s (a loaded machine starts servers slowly) for a command
# to succeed.
korval_wait_for() {
  local i
  for i in $(seq 300); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Xvfb on a free display of the given size; sets KORVAL_XVFB_DISPLAY (":N").
# Xvfb picks the number itself (-displayfd), so runs side by side never race
# for one.
korval_xvfb() {
  local size=$1 fifo n
  fifo=$(mktemp -u /tmp/korval-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  n=$(timeout 30 head -n1 "$fifo" || true)
  rm -f "$fifo"
  [ -n "$n" ] && korval_wait_for env DISPLAY=":$n" xdpyinfo || { korval_log "Xvfb did not start"; return 1; }
  KORVAL_XVFB_DISPLAY=":$n"
}

# Xvfb with trayer as the tray host and no window manager.
# Exports KORVAL_TEST_DISPLAY (the tests that want a real window use it).
korval_start_x() {
  korval_xvfb 1024x768 || return 1
  local display=$KORVAL_XVFB_DISPLAY
  DISPLAY=$display trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  export KORVAL_TEST_DISPLAY=$display
}

korval_wm_running() {
  DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Xvfb of a laptop's size with openbox, a real window manager: frames,
# minimising and placement as a user's desktop has them.
# Exports KORVAL_TEST_WM_DISPLAY.
# A second try, and what openbox said, when it did not come up: once on a
# loaded machine it had not within the wait.
korval_start_wm() {
  korval_xvfb 1280x800 || return 1
  local display=$KORVAL_XVFB_DISPLAY log attempt
  log=$(mktemp /tmp/korval-openbox.XXXXXX)
  for attempt in 1 2; do
    DISPLAY=$display openbox >"$log" 2>&1 &
    KORVAL_DESKTOP_PIDS+=($!)
    if korval_wait_for korval_wm_running "$display"; then
      rm -f "$log"
      export KORVAL_TEST_WM_DISPLAY=$display
      return 0
    fi
    korval_log "openbox did not start (attempt $attempt of 2) on $display:"
    cat "$log" >&2
  done
  rm -f "$log"
  return 1
}

# Weston's headless backend: a Wayland compositor without a screen.
# Exports KORVAL_TEST_WAYLAND_RUNTIME (the XDG_RUNTIME_DIR a test sets) and
# KORVAL_TEST_WAYLAND_DISPLAY (the socket's name there).
korval_start_wayland() {
  local dir name
  dir=$(mktemp -d /tmp/korval-wayland.XXXXXX)
  chmod 700 "$dir"
  name=korval-wayland-$$
  XDG_RUNTIME_DIR=$dir weston --backend=headless-backend.so --socket="$name" --width=1280 --height=800 \
    --idle-time=0 >"$dir/weston.log" 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  korval_wait_for test -S "$dir/$name" || true
  [ -S "$dir/$name" ] || { korval_log "weston did not start"; cat "$dir/weston.log" >&2; return 1; }
  export KORVAL_TEST_WAYLAND_RUNTIME=$dir KORVAL_TEST_WAYLAND_DISPLAY=$name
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
  korval_wait_for env XDG_RUNTIME_DIR="$dir" pactl info || true
  export KORVAL_TEST_PULSE_RUNTIME=$dir
}

korval_start_desktop() {
  korval_start_x
  korval_start_wm
  korval_start_wayland
  korval_start_audio
}

korval_stop_desktop() {
  local pid
  for pid in "${KORVAL_DESKTOP_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "${KORVAL_TEST_WAYLAND_RUNTIME:-}" ]; then
    # weston's own sockets go with it; the folder is ours.
    sleep 0.2
    rm -rf "$KORVAL_TEST_WAYLAND_RUNTIME"
  fi
  if [ -n "${KORVAL_TEST_PULSE_RUNTIME:-}" ]; then
    XDG_RUNTIME_DIR=$KORVAL_TEST_PULSE_RUNTIME HOME=$KORVAL_TEST_PULSE_RUNTIME pulseaudio -k >/dev/null 2>&1 || true
    rm -rf "$KORVAL_TEST_PULSE_RUNTIME"
  fi
}
