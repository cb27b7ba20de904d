#!/usr/bin/env bash
# Makes the clean Debian 12 root the package test installs klv-varar into, once,
# under /var/cache/klv-varar (KLV_DEBIAN_ROOT_CACHE elsewhere): a minbase
# system with what a desktop session brings (an X server, a session bus,
# xdg-utils, the desktop, MIME and icon caches) and, downloaded but not
# installed, the libraries the package depends on, so that the test installs
# it with apt as a user would, without the network. The root is kept read-only
# afterwards; the test works on an overlay of it. A changed package list makes
# the root again. Needs root and the Debian mirror; downloaded packages are
# kept in the cache, so a new root downloads only what changed.
set -euo pipefail

cache=${KLV_DEBIAN_ROOT_CACHE:-/var/cache/klv-varar}
mirror=${KLV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${KLV_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

# What the test runs in the root besides the package.
session_tools=(xvfb xauth dbus xdg-utils libfile-mimeinfo-perl desktop-file-utils shared-mime-info
               hicolor-icon-theme curl)
# The package's dependencies as its control file lists them, fetched for an
# offline install. apt resolves alternatives deeper down by the order it meets
# them in, so the order is the control file's; a package that needs more than
# this fails to install there, and this list is where to add it.
package_libraries=(libasound2 libc6 libgcc-s1 libglib2.0-0 libgtk-3-0 libicu72 libjack-jackd2-0
                   libjavascriptcoregtk-4.1-0 liblo7 libpulse0 libpulse-mainloop-glib0 libsoup-3.0-0 libstdc++6 libwayland-client0
                   libwebkit2gtk-4.1-0)

root=$cache/bookworm
stamp=$cache/bookworm.stamp
stamp_text="bookworm minbase; tools: ${session_tools[*]}; libraries: ${package_libraries[*]}"

mkdir -p "$cache/debootstrap-debs" "$cache/apt-archives/partial"
exec 9>"$cache/lock"
flock 9
if [ -d "$root" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  exit 0
fi

started=$(date +%s)
echo "Making the clean Debian 12 root for the package test in $root (a few minutes, once)"
building=$cache/bookworm.new
rm -rf "$building" "$stamp"
if ! debootstrap --variant=minbase --cache-dir="$cache/debootstrap-debs" bookworm "$building" "$mirror" \
    >"$cache/debootstrap.log" 2>&1; then
  tail -n 20 "$cache/debootstrap.log" >&2
  echo "debootstrap failed; the whole log is in $cache/debootstrap.log" >&2
  exit 1
fi
cat >"$building/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security_mirror bookworm-security main
EOF
# apt keeps what it downloads in the cache's apt-archives, for the next root.
rm -f "$building/etc/apt/apt.conf.d/docker-clean"

in_root() {
  unshare --mount --fork -- bash -c '
    set -e
    root=$1 archives=$2; shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
  ' in_root "$building" "$cache/apt-archives" "$@"
}
in_root apt-get update -qq
in_root apt-get -y -qq -o Dpkg::Use-Pty=0 upgrade >/dev/null
in_root apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "${session_tools[@]}" >/dev/null
in_root apt-get install -y -qq --download-only --no-install-recommends "${package_libraries[@]}" >/dev/null
# The offline install takes the dependencies from the root's own apt cache.
cp -alf "$cache/apt-archives/." "$building/var/cache/apt/archives/"
rm -rf "$root"
mv "$building" "$root"
echo "$stamp_text" >"$stamp"
echo "Debian 12 root ready in $(( $(date +%s) - started )) s"
