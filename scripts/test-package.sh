#!/usr/bin/env bash
# Checks the Debian package of a Release build (make package): the desktop
# entry, the AppStream metadata and the package itself pass their validators;
# then, as root, installs it with apt into an overlay of the clean Debian 12
# root that scripts/make-debian-root.sh keeps, runs the installed host's
# self-test, opens a link and a show file with xdg-open into a running host,
# purges the package and looks for anything of ours left besides the vault.
# The overlay, its mounts and every process started live in mount and PID
# namespaces of their own, which end with the script whatever way it exits.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--in-namespace" ]; then
  work=$2
  cache_root=$3
  # The overlay's writable layer lives in memory and goes with the namespace.
  layer=$work/layer
  root=$layer/root
  mkdir -p "$layer"
  mount -t tmpfs -o size=4g tmpfs "$layer"
  mkdir -p "$layer/upper" "$layer/overlay-work" "$root"
  mount -t overlay overlay -o "lowerdir=$cache_root,upperdir=$layer/upper,workdir=$layer/overlay-work" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  cp "$work/klv-varar.deb" "$here/package-install-check.sh" "$root/tmp/"
  # The host's product web service is pointed at a closed loopback port, so
  # nothing leaves the machine.
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    KLV_VARAR_SERVICE_BASE=http://127.0.0.1:9/ bash /tmp/package-install-check.sh /tmp/klv-varar.deb
fi

build_dir=${1:?usage: test-package.sh BUILD_DIR}
shopt -s nullglob
debs=("$build_dir"/klv-varar_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "test-package.sh: expected one klv-varar package in $build_dir (make package), found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
started=$(date +%s)
step() { echo "== package: $1 ($(( $(date +%s) - started )) s)"; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/klv-package-test-XXXXXX")
# --one-file-system: should a mount outlive its namespace, its contents stay.
trap 'rm -rf --one-file-system "$work"' EXIT

step "validating $deb"
dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/io.klvvarar.Varar.desktop"
appstreamcli validate --no-net --no-color "$work/contents/usr/share/metainfo/io.klvvarar.Varar.metainfo.xml"
for file in usr/bin/klv-varar usr/share/man/man1/klv-varar.1.gz usr/share/klv-varar/web/visuals.html \
            usr/share/icons/hicolor/scalable/apps/io.klvvarar.Varar.svg \
            usr/share/icons/hicolor/256x256/apps/io.klvvarar.Varar.png; do
  [ -s "$work/contents/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
done
# Errors and warnings fail; the notes below them are shown.
lintian --fail-on error,warning "$deb" 2> >(grep -v "running with root privileges" >&2)

cache_root=${KLV_DEBIAN_ROOT_CACHE:-/var/cache/klv-varar}/bookworm
root_stamp=$cache_root.stamp
if [ "$(id -u)" -ne 0 ]; then
  if [ "${KLV_REQUIRE_ALL:-0}" != 0 ]; then
    echo "== package: FAILED the install test: it needs root for chroot and mounts, and KLV_REQUIRE_ALL is set" >&2
    exit 1
  fi
  echo "== package: SKIPPED the install test: it needs root for chroot and mounts"
  exit 0
fi
if [ ! -f "$root_stamp" ]; then
  echo "test-package.sh: no clean Debian 12 root in $cache_root; scripts/install-deps.sh makes it" >&2
  exit 1
fi

# The root holds only the dependencies it was made for, and the install has
# no network: a new one must be added to make-debian-root.sh's list first.
fetched=" $(sed -n 's/.*libraries: //p' "$root_stamp") "
for dependency in $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g'); do
  [[ $fetched == *" $dependency "* ]] ||
    { echo "test-package.sh: $dependency is not in scripts/make-debian-root.sh's package list" >&2; exit 1; }
done

# The root is not made anew while a test uses it.
exec 8<"$(dirname "$cache_root")/lock"
flock -s 8
step "installing into an overlay of $cache_root"
cp "$deb" "$work/klv-varar.deb"
# The namespaces end when their first process does, which the kill-child
# option ties to unshare. unshare itself holds off SIGTERM and SIGINT, so
# a timeout or an interrupted test ends it with SIGKILL.
timeout -s KILL 900 unshare --mount --pid --fork --kill-child --propagation private -- \
  "$here/test-package.sh" --in-namespace "$work" "$cache_root" &
runner=$!
trap 'kill -KILL $(cat /proc/$runner/task/$runner/children) 2>/dev/null; wait $runner || true; exit 1' INT TERM
wait $runner
step "passed"
