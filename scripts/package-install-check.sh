#!/usr/bin/env bash
# Runs inside the throwaway Debian 12 root of scripts/test-package.sh, as root:
# installs the package with apt from the packages cached in the root, runs the
# installed host's self-test, hands a link and a show file to a running host
# with xdg-open, purges the package and checks what is left.
set -euo pipefail
deb=${1:?usage: package-install-check.sh PACKAGE}
app=io.klvvarar.Varar
started=$(date +%s)
step() { echo "== package: $1 ($(( $(date +%s) - started )) s in the root)"; }
export DEBIAN_FRONTEND=noninteractive

# Shared with the session script below.
cat >/tmp/helpers.sh <<'EOF'
fail() { echo "package test: $*" >&2; exit 1; }
# Waits up to 60 s for a command to succeed.
wait_for() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
EOF
. /tmp/helpers.sh

# apt takes the dependencies from the root's package cache; a download would go
# to a closed loopback port and fail. (--no-download would also look for the
# package itself in the cache.)
step "apt-get install (dependencies from the root's package cache, no network)"
apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 -o Dpkg::Options::=--force-unsafe-io \
  -o Acquire::http::Proxy=http://127.0.0.1:9/ -o Acquire::https::Proxy=http://127.0.0.1:9/ "$deb" >/tmp/apt-install.log 2>&1 ||
  { tail -n 60 /tmp/apt-install.log >&2; fail "the package does not install"; }
dpkg-query -L klv-varar >/tmp/klv-files
[ "$(command -v klv-varar)" = /usr/bin/klv-varar ] || fail "klv-varar is not /usr/bin/klv-varar"

# The caches refreshed by the file triggers of shared-mime-info, desktop-file-utils
# and gtk-update-icon-cache (which the toolkit's default icon theme brings).
grep -qx 'application/x-klvshow application/json' /usr/share/mime/subclasses ||
  fail "the MIME database does not know application/x-klvshow"
grep -q "^x-scheme-handler/zarozorere=.*$app.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not list $app.desktop for zarozorere: links"
grep -qa "$app" /usr/share/icons/hicolor/icon-theme.cache || fail "the hicolor icon cache lacks $app"

step "klv-varar --self-test under Xvfb"
cd /
self_test=$(timeout 300 xvfb-run -a dbus-run-session -- klv-varar --self-test) || {
  echo "$self_test" >&2
  fail "the self-test failed"
}
echo "$self_test"
# Only the installed web root holds the bundled console with its ten scenes.
case $self_test in
  *'"ok":true'*'"scenes":10'*) ;;
  *) fail "the self-test did not load the bundled console from /usr/share/klv-varar/web" ;;
esac

step "xdg-open into a running host on a private session bus"
sed 's/"projectName": *"[^"]*"/"projectName": "Installed Package Check"/' \
  /usr/share/klv-varar/web/visuals/shows/neon-night.klvshow >/tmp/show.klvshow
grep -q '"Installed Package Check"' /tmp/show.klvshow || fail "could not name the test show"
cat >/tmp/session.sh <<'EOF'
set -euo pipefail
app=io.klvvarar.Varar
. /tmp/helpers.sh
[ "$(xdg-mime query default x-scheme-handler/zarozorere)" = "$app.desktop" ] ||
  fail "xdg-mime names '$(xdg-mime query default x-scheme-handler/zarozorere)' for zarozorere: links"
[ "$(xdg-mime query filetype /tmp/show.klvshow)" = application/x-klvshow ] ||
  fail "xdg-mime takes show.klvshow for '$(xdg-mime query filetype /tmp/show.klvshow)'"
[ "$(xdg-mime query default application/x-klvshow)" = "$app.desktop" ] ||
  fail "xdg-mime names '$(xdg-mime query default application/x-klvshow)' for show files"

klv-varar >/tmp/host.log 2>&1 &
host=$!
trap 'kill $host 2>/dev/null || true' EXIT
# The host's loopback listener: a listening socket on 127.0.0.1 among its descriptors.
loopback_port() {
  local inodes
  inodes=$(ls -l /proc/$host/fd 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
  [ -n "$inodes" ] || return 1
  local hex
  hex=$(awk -v inodes=" $inodes" '$4 == "0A" && $2 ~ /^0100007F:/ && index(inodes, " " $10 " ") {
          split($2, address, ":"); print address[2]; exit }' /proc/net/tcp)
  [ -n "$hex" ] && port=$((16#$hex))
}
state() { curl -sf --max-time 5 "http://127.0.0.1:$port/__klv_remote_state"; }
state_has() { state | grep -q "$1"; }
wait_for loopback_port || { cat /tmp/host.log >&2; fail "the host does not listen"; }
wait_for state_has '"projectName"' || { cat /tmp/host.log >&2; fail "the console page does not publish its state"; }
state_has '"scene":"tunnel"' && fail "the console starts on the tunnel scene already"

timeout 60 xdg-open 'zarozorere://scene/tunnel' || fail "xdg-open of the link failed"
wait_for state_has '"scene":"tunnel"' || fail "the link did not reach the console: $(state)"
timeout 60 xdg-open /tmp/show.klvshow || fail "xdg-open of the show file failed"
wait_for state_has '"projectName":"Installed Package Check"' || fail "the show file did not reach the console: $(state)"
# Gone, or a zombie its new parent has not reaped yet.
ended() { [ ! -e "/proc/$1" ] || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
helpers=$(cat /proc/$host/task/*/children)
kill $host
wait_for ended $host || fail "the host does not end on SIGTERM"
# The web engine's processes end with the host, before the package goes.
for helper in $helpers; do
  wait_for ended $helper || fail "the host's process $helper ($(cat /proc/$helper/comm)) outlives it"
done
echo "link and show file reached the running host on port $port"
EOF
timeout 300 xvfb-run -a dbus-run-session -- bash /tmp/session.sh

step "apt-get purge"
vault=/root/.local/share/KLVVarar
[ -d "$vault" ] || fail "the host made no vault in $vault"
apt-get purge -y -q -o Dpkg::Use-Pty=0 klv-varar >/tmp/apt-purge.log 2>&1 ||
  { tail -n 30 /tmp/apt-purge.log >&2; fail "the package does not purge"; }
while read -r path; do
  [ -e "$path" ] || continue
  # Directories such as /usr/share/icons/hicolor/256x256/apps belong to other packages too.
  [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
  fail "$path is left after the purge"
done </tmp/klv-files
# The user's own files stay, as with any package: the vault, and the web
# engine's storage and cache (the console's working show lives in its storage).
user_files=("$vault" /root/.local/share/klv-varar /root/.cache/klv-varar)
leftovers=$(find / -xdev \( -iname '*klv*' -o -iname "$app*" \) | while read -r path; do
  for kept in "${user_files[@]}"; do
    case $path in "$kept" | "$kept"/*) continue 2 ;; esac
  done
  echo "$path"
done)
[ -z "$leftovers" ] || fail "left after the purge: $leftovers"
referring=$(grep -rlE 'klvvarar|klvshow|klv-varar' /usr/share/mime /usr/share/applications /usr/share/icons \
                /var/lib/dpkg/info /var/lib/dpkg/status /etc 2>/dev/null || true)
[ -z "$referring" ] || fail "still naming the package after the purge: $referring"
[ -d "$vault" ] || fail "the purge removed the user's vault"
step "purged; left only the user's files: ${user_files[*]}"
