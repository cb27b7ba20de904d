#!/usr/bin/env bash
# Takes the documentation screenshots in docs/screenshots from the real host's
# windows: the console on the first of two displays and the projector
# covering the second, on an X server of the script's own (Xorg's dummy
# driver with two 1920 × 1080 outputs, openbox as the window manager). The
# windows are grabbed with ImageMagick's `import`; no other browser is used.
# Then the same two windows under a Wayland compositor: weston with two
# 1280 × 720 outputs drawing into an Xvfb of the script's own, each output
# grabbed with `xwd` (wayland-console.png, wayland-projector.png).
#
# A first run of the host, on a small web root of its own, stores the Neon
# Night demo show as the console's working show; the second run, on the
# bundled web root, shows it. Both runs share the web data and, in a network
# of their own, the first loopback port, so the console page keeps its origin
# and with it its storage. Needs root (Xorg, the network namespace) and a
# built host: make build-release, or KLV_VARAR_BINARY.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${KLV_VARAR_BINARY:-$root/build/release/klv-varar}
[ -x "$binary" ] || { echo "No host at $binary: run make build-release first" >&2; exit 1; }
if [ -z "${KLV_SCREENSHOT_NAMESPACE:-}" ]; then
  exec unshare --net env KLV_SCREENSHOT_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up

out="$root/docs/screenshots"
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Timed out waiting for: $*" >&2
  return 1
}

Xorg -displayfd 3 -config "$root/tests/support/xorg-two-outputs.conf" -noreset -nolisten tcp -novtswitch -sharevts \
  -logfile "$work/xorg.log" 3>"$work/display-number" >/dev/null 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/display-number"
export DISPLAY=":$(head -n1 "$work/display-number")"
xrandr --addmode DUMMY1 1920x1080
xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary --output DUMMY1 --mode 1920x1080 --pos 1920x0
xrandr >/dev/null  # probes the outputs: DUMMY1 reads as disconnected until then
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

dbus-daemon --session --address="unix:path=$work/bus" --nofork --nopidfile >/dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
wait_for 10 test -S "$work/bus"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export KLV_VARAR_VAULT_DIR="$work/vault"

# A window as it is on screen: the part of the root window it covers (the
# window alone leaves out what the web engine draws into it).
grab() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

# A host binary beside a web root of the script's choosing.
install_host() {
  mkdir -p "$1/bin"
  ln "$binary" "$1/bin/klv-varar" 2>/dev/null || cp "$binary" "$1/bin/klv-varar"
  ln -s "$2" "$1/bin/web"
}

# First run: the seed page stores the demo show and marks the tour as seen.
mkdir -p "$work/seed-root/visuals/shows"
cp "$root/web/visuals/shows/neon-night.klvshow" "$work/seed-root/visuals/shows/"
cat > "$work/seed-root/visuals.html" <<'HTML'
<!doctype html><meta charset="utf-8"><script>
fetch('/visuals/shows/neon-night.klvshow').then((answer) => answer.text()).then((show) => {
  localStorage.setItem('klv.workingShow', show);
  localStorage.setItem('klv.tourSeen', '1');
  window.KLVNativeBridge.pushRemoteState({ seeded: true });
});
</script>
HTML
install_host "$work/seed" "$work/seed-root"
"$work/seed/bin/klv-varar" >/dev/null 2>&1 &
seed_pid=$!
wait_for 60 sh -c "curl -fs http://127.0.0.1:49152/__klv_remote_state | grep -q seeded"
sleep 3  # the web engine writes local storage to disk shortly after a change
kill "$seed_pid"
wait "$seed_pid" || true

# Second run: the bundled console.
install_host "$work/host" "$root/web"
"$work/host/bin/klv-varar" >/dev/null 2>&1 &
pids+=($!)
wait_for 60 sh -c 'xdotool search --name "^KLV Varar$"'
console=$(xdotool search --name "^KLV Varar$" | head -n1)
xdotool windowmove "$console" 60 40
# The console publishes its show to the remote once it has loaded it.
wait_for 60 sh -c 'curl -fs http://127.0.0.1:49152/__klv_remote_state | grep -q "\"cue\":{"'

# The console's projector key opens the projector on the other display.
xdotool windowactivate --sync "$console"
xdotool mousemove --window "$console" 700 500
xdotool key f
wait_for 30 sh -c 'xdotool search --name "^KLV Projector Output$"'
projector=$(xdotool search --name "^KLV Projector Output$" | head -n1)
sleep 12  # the console's show, full screen, and both pages' first frames
grab "$projector" "$work/projector.png"
grab "$console" "$work/console.png"
# Both displays side by side, as the audience and the operator see them.
import -window root -resize 50% "$work/displays.png"

host_pid=${pids[-1]}
kill "$host_pid"
wait "$host_pid" || true
unset 'pids[-1]'

# The Wayland session: the same web data and vault, so the same show.
Xvfb -displayfd 3 -screen 0 2560x720x24 -nolisten tcp 3>"$work/wayland-x-number" >/dev/null 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/wayland-x-number"
export DISPLAY=":$(head -n1 "$work/wayland-x-number")"
mkdir -m 700 "$work/runtime"
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n' >"$work/weston.ini"
XDG_RUNTIME_DIR="$work/runtime" weston --backend=x11-backend.so --output-count=2 --use-pixman --width=1280 \
  --height=720 --socket=klv-screenshots --config="$work/weston.ini" >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for 30 test -S "$work/runtime/klv-screenshots"
# Weston names its output windows only through _NET_WM_NAME, which xdotool's
# search does not read.
output_window() { xwininfo -root -tree | grep "\"Weston Compositor - screen$1\"" | awk '{ print $1 }'; }
wait_for 30 sh -c "xwininfo -root -tree | grep -q 'Weston Compositor - screen1'"
output0=$(output_window 0)
output1=$(output_window 1)
# Both output windows open at the corner of the X screen: side by side, each
# can be grabbed whole. A new window goes to the output under the pointer.
xdotool windowmove "$output1" 1280 0
xdotool mousemove 640 360
GDK_BACKEND=wayland WAYLAND_DISPLAY=klv-screenshots XDG_RUNTIME_DIR="$work/runtime" \
  "$work/host/bin/klv-varar" >/dev/null 2>&1 &
pids+=($!)
wait_for 60 sh -c 'curl -fs http://127.0.0.1:49152/__klv_remote_state | grep -q "\"cue\":{"'
sleep 3  # the console's first frames
# The console's projector key, through weston's window, which has the X keyboard.
xdotool windowfocus --sync "$output0"
xdotool key f
sleep 12  # the projector's show and first frames
xwd -silent -id "$output0" | convert xwd:- "$work/wayland-console.png"
xwd -silent -id "$output1" | convert xwd:- "$work/wayland-projector.png"

for file in console projector displays wayland-console wayland-projector; do
  cp "$work/$file.png" "$out/$file.png"
done
ls -l "$out"
