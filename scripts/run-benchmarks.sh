#!/usr/bin/env bash
# Runs every benchmark executable in BUILD_DIR/bench, then the load benchmark
# (bench/server_load.sh), and decides each goal on pairs of runs: in a pair
# the host and its baseline run one right after the other, the host first in
# one pair and the baseline first in the next. scripts/benchmark-ratios.py
# prints each pair's ratio, their median, minimum and maximum, and "met" or
# "not met" for each goal on the median; the goals are listed again at the
# end. Every executable takes --pairs=N and --report=FILE (see
# bench/support/BenchReport.h); KLV_BENCH_PAIRS sets N (7, the fewest a goal
# is decided on, by default). The web view benchmarks need a display:
# `make bench` runs this under xvfb-run and a private session bus.
set -euo pipefail
build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR}
bench_dir="$build_dir/bench"
script_dir=$(cd "$(dirname "$0")" && pwd)
pairs=${KLV_BENCH_PAIRS:-7}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
summary="$results/goals"
: > "$summary"
status=0

# Prints the report of one benchmark program; a failed program or an
# undecided goal fails the run, once every benchmark has run.
decide() {
  python3 "$script_dir/benchmark-ratios.py" "$1" "$summary" || status=1
}

found=0
for executable in "$bench_dir"/*; do
  [ -f "$executable" ] && [ -x "$executable" ] || continue
  found=1
  name=$(basename "$executable")
  echo "== $name"
  if "$executable" --pairs="$pairs" --report="$results/$name.json"; then
    decide "$results/$name.json"
  else
    echo "  $name failed" | tee -a "$summary"
    status=1
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark executables in $bench_dir" >&2
  exit 1
fi

echo "== server load against nginx"
if KLV_BENCH_PAIRS=$pairs "$script_dir/../bench/server_load.sh" "$build_dir" "$results/server_load.json"; then
  decide "$results/server_load.json"
else
  echo "  server_load.sh failed" | tee -a "$summary"
  status=1
fi

echo "== goals"
cat "$summary"
exit "$status"
