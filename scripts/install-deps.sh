#!/usr/bin/env bash
# Installs the Debian packages the build, the host and the tests need,
# skipping those already present. Root uses apt-get directly, others sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  libasio-dev nlohmann-json3-dev libicu-dev
  # The web service client: libsoup 3, with TLS through GIO's backend.
  libsoup-3.0-dev glib-networking
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  xvfb xauth dbus dbus-x11 curl iproute2 util-linux python3 openssl
  # The proxy the web service tests send their requests through.
  tinyproxy
  nodejs node-jsdom
  libasound2-dev libjack-jackd2-dev libpulse-dev jackd2 pulseaudio python3-dbus python3-gi
  xdotool at-spi2-core libatspi2.0-dev
  # Two displays for the projector tests and the screenshots: Xorg's dummy
  # driver with two outputs, a window manager (the shell tests' too, where
  # minimising and activation are real), and a window grabber.
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox libx11-dev imagemagick
  # The Wayland outputs' names (xdg-output's client code is generated at build
  # time), and a Wayland compositor for the tests, whose outputs xwd grabs.
  libwayland-dev libwayland-bin wayland-protocols weston x11-apps
  # The icons rendered from the logo, and the package's validators.
  librsvg2-bin desktop-file-utils appstream lintian
  # Lighting peers of the Art-Net and sACN tests: OLA's olad, a real node, and
  # tshark's dissectors (with text2pcap).
  ola tshark
  # OSC input, and liblo-tools' oscsend and oscdump as the tests' control surface.
  liblo-dev liblo-tools
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(nginx-light wrk)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "--package-test" ]; then
  packages+=(debootstrap)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The package test installs into a clean Debian 12 root, which only root can
# use; it is made once and kept under /var/cache/klv-varar.
if [ "${1:-}" = "--package-test" ] && [ "$(id -u)" -eq 0 ]; then
  "$(dirname "$0")/make-debian-root.sh"
fi
