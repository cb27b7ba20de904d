#!/usr/bin/env bash
# Runs every benchmark executable in BUILD_DIR/bench and prints each
# benchmark's cost per item as a ratio to its executable's baseline: the
# benchmark whose name starts with "Baseline", measured in the same run (or,
# in an executable with several, the one the benchmark names).
# A benchmark that sets the counter "maxRatio" is marked against that goal.
# Besides Google Benchmark executables, bench/ holds plain programs that time
# whole processes (the host against bare WebKitGTK); they take the same two
# options and write the same JSON. The web view benchmarks need a display:
# `make bench` runs this under xvfb-run and a private session bus.
set -euo pipefail
build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR}
bench_dir="$build_dir/bench"
script_dir=$(cd "$(dirname "$0")" && pwd)
repetitions=${KLV_BENCH_REPETITIONS:-5}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

found=0
for executable in "$bench_dir"/*; do
  [ -f "$executable" ] && [ -x "$executable" ] || continue
  found=1
  name=$(basename "$executable")
  echo "== $name"
  "$executable" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json
  python3 "$script_dir/benchmark-ratios.py" "$results/$name.json"
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark executables in $bench_dir" >&2
  exit 1
fi

echo "== server load against nginx"
"$script_dir/../bench/server_load.sh" "$build_dir"
