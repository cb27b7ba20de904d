#!/usr/bin/env bash
# Runs every test of a build directory headless: a private X display, a
# private session bus and a private runtime directory, so tests never touch
# the user's desktop. The accessibility bus keeps its socket in the runtime
# directory under a name taken from the display number, so another test run
# on the same machine would otherwise remove it from under this one.
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:?usage: run-tests.sh BUILD_DIR}
cd "$build_dir"
runtime_dir=$(mktemp -d /tmp/klv-test-runtime-XXXXXX)
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR=$runtime_dir
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --output-on-failure -j "$(nproc)" || status=$?
# The last lines name every test that skipped and why: outside CI a
# developer without root or a daemon may skip, and sees what was left out.
"$scripts_dir/list-skips.py" Testing/Temporary/LastTest.log
exit "$status"
