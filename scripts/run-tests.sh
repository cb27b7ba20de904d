#!/usr/bin/env bash
# Runs every test of a build directory headless: a private X display and a
# private session bus, so tests never touch the user's desktop.
set -euo pipefail
build_dir=${1:?usage: run-tests.sh BUILD_DIR}
cd "$build_dir"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --output-on-failure --timeout 600
