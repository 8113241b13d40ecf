# A desktop for the tests that need one: an X server with a tray host, a
# second X server with a window manager, a headless Wayland compositor, and
# an audio server with a null sink whose output a test can record.
# Sourced; korval_start_desktop exports what the tests read and
# korval_stop_desktop ends what it started.
# shellcheck shell=bash

KORVAL_DESKTOP_PIDS=()

# Xvfb on a free display of the given size; sets KORVAL_XVFB_DISPLAY (":N").
korval_xvfb() {
  local size=$1 n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  local i
  for i in $(seq 100); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 || { korval_log "Xvfb did not start"; return 1; }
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

# Xvfb of a laptop's size with openbox, a real window manager: frames,
# minimising and placement as a user's desktop has them.
# Exports KORVAL_TEST_WM_DISPLAY.
korval_start_wm() {
  korval_xvfb 1280x800 || return 1
  local display=$KORVAL_XVFB_DISPLAY i
  DISPLAY=$display openbox >/dev/null 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  for i in $(seq 100); do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
    || { korval_log "openbox did not start"; return 1; }
  export KORVAL_TEST_WM_DISPLAY=$display
}

# Weston's headless backend: a Wayland compositor without a screen.
# Exports KORVAL_TEST_WAYLAND_RUNTIME (the XDG_RUNTIME_DIR a test sets) and
# KORVAL_TEST_WAYLAND_DISPLAY (the socket's name there).
korval_start_wayland() {
  local dir name i
  dir=$(mktemp -d /tmp/korval-wayland.XXXXXX)
  chmod 700 "$dir"
  name=korval-wayland-$$
  XDG_RUNTIME_DIR=$dir weston --backend=headless-backend.so --socket="$name" --width=1280 --height=800 \
    --idle-time=0 >"$dir/weston.log" 2>&1 &
  KORVAL_DESKTOP_PIDS+=($!)
  for i in $(seq 100); do
    [ -S "$dir/$name" ] && break
    sleep 0.1
  done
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
  local i
  for i in $(seq 50); do
    XDG_RUNTIME_DIR=$dir pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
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
