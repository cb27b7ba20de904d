#!/usr/bin/env bash
# Runs every benchmark of an optimised build directory.
set -euo pipefail
build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR}
cd "$(dirname "$0")/.."
bench/server_load.sh "$build_dir"
