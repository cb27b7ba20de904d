#!/usr/bin/env bash
# Runs every test of a build directory headless: a private X display, a
# private session bus and a private runtime directory, so tests never touch
# the user's desktop. The accessibility bus keeps its socket in the runtime
# directory under a name taken from the display number, so another test run
# on the same machine would otherwise remove it from under this one.
set -euo pipefail
build_dir=${1:?usage: run-tests.sh BUILD_DIR}
cd "$build_dir"
runtime_dir=$(mktemp -d /tmp/klv-test-runtime-XXXXXX)
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR=$runtime_dir
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --output-on-failure --timeout 600 -j "$(nproc)"
