# shellcheck shell=bash
# The program on a Wayland desktop: sway (headless) with waybar as the
# StatusNotifier tray, both from Debian, as an ordinary user (sway does not
# run as root), against the simulator; grim takes the picture.
# korval_wayland_shot BIN_DIR OUT_FILE
korval_wayland_shot() {
  local bin=$1 out=$2 user=nobody home sock i
  home=$(mktemp -d /tmp/korval-sway.XXXXXX)
  mkdir -p "$home/bin" "$home/run" "$home/.config/waybar"
  cp "$bin/KORVALRemote" "$bin/korval-linesim" "$bin/korvalctl" "$home/bin/"
  sock=$home/line.sock
  cat >"$home/bin/KORVALRC.INI" <<INI
[Settings]
Pipename=$sock
Intervall=1000
Sound=0

[TMainForm]
ShowCmd=1
NormPos=40,60,474,308
INI
  # A panel with the clock and the tray only.
  cat >"$home/.config/waybar/config" <<'JSON'
{ "layer": "top", "position": "top", "height": 30,
  "modules-left": [], "modules-center": ["clock"], "modules-right": ["tray"],
  "clock": { "format": "{:%H:%M}" }, "tray": { "icon-size": 22, "spacing": 8 } }
JSON
  # Each thing sway starts notes its process id, so that it can be ended.
  local what
  for what in waybar linesim program; do
    cat >"$home/bin/start-$what" <<SH
#!/bin/sh
echo \$\$ >"$home/$what.pid"
SH
  done
  echo 'exec waybar' >>"$home/bin/start-waybar"
  echo "exec $home/bin/korval-linesim --socket $sock --users alice,bob,carol,dave,erin --connect-ms 1000" \
    >>"$home/bin/start-linesim"
  echo "sleep 2; exec $home/bin/KORVALRemote" >>"$home/bin/start-program"
  chmod 755 "$home"/bin/start-*
  cat >"$home/sway.conf" <<CONF
output HEADLESS-1 resolution 1024x600 background #3b6e8f solid_color
default_border normal
exec $home/bin/start-waybar
exec $home/bin/start-linesim
exec $home/bin/start-program
CONF
  chown -R "$user" "$home"
  chmod 700 "$home/run"
  runuser -u "$user" -- env -i HOME="$home" XDG_RUNTIME_DIR="$home/run" PATH=/usr/bin:/bin \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 QT_QPA_PLATFORM=wayland \
    dbus-run-session -- sway -c "$home/sway.conf" >"$home/sway.log" 2>&1 &
  local sway=$!
  local ok=1
  for i in $(seq 100); do
    [ -S "$sock" ] && runuser -u "$user" -- env XDG_RUNTIME_DIR="$home/run" "$home/bin/korvalctl" --pipe "$sock" users >/dev/null 2>&1 && break
    sleep 0.2
  done
  # A call up, and the window with its first figures.
  runuser -u "$user" -- env XDG_RUNTIME_DIR="$home/run" "$home/bin/korvalctl" --pipe "$sock" dial erin >/dev/null 2>&1 || ok=0
  sleep 8
  local display
  display=$(basename "$(ls "$home"/run/wayland-* 2>/dev/null | grep -v lock | head -n1)")
  if [ "$ok" = 1 ] && [ -n "$display" ]; then
    runuser -u "$user" -- env XDG_RUNTIME_DIR="$home/run" WAYLAND_DISPLAY="$display" grim "$home/shot.png" || ok=0
  else
    ok=0
  fi
  if [ "$ok" = 1 ]; then
    cp "$home/shot.png" "$out"
    korval_log "wrote $out"
  else
    korval_log "the Wayland screenshot failed; sway said:"
    cat "$home/sway.log" >&2
  fi
  # What sway started for us, by the ids they wrote; then sway, which takes
  # its session bus with it.
  local f
  for f in program linesim waybar; do
    [ -s "$home/$f.pid" ] && kill "$(cat "$home/$f.pid")" 2>/dev/null || true
  done
  sleep 1
  local swaysock
  swaysock=$(ls "$home"/run/sway-ipc.* 2>/dev/null | head -n1)
  [ -n "$swaysock" ] && runuser -u "$user" -- env SWAYSOCK="$swaysock" swaymsg exit >/dev/null 2>&1 || true
  wait "$sway" 2>/dev/null || true
  rm -rf "$home"
  [ "$ok" = 1 ]
}
