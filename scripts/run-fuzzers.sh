#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each on a working copy of its
# seed corpus for SECONDS (default 60), FUZZ_JOBS targets at a time (default 1),
# then prints the runs, speed and findings of each.
set -euo pipefail
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLV_BUILD_TESTS=OFF -DKLV_SANITIZE=ON -DKLV_BUILD_FUZZ=ON >/dev/null
declare -A corpora=([klv_fuzz_router]=router [klv_fuzz_bridge]=bridge [klv_fuzz_settings]=settings
  [klv_fuzz_artnet_frame]=artnet-frame [klv_fuzz_show_library]=show-library [klv_fuzz_version]=version
  [klv_fuzz_artpoll_reply]=artpoll-reply)
  [klv_fuzz_osc]=osc)
targets=$(printf '%s\n' "${!corpora[@]}" | sort)
cmake --build "$build" -j "$(nproc)" --target $targets >/dev/null

# Runs one target and keeps the fuzzer's exit status in TARGET.status.
run() {
  local target=$1 corpus="$build/corpus/${corpora[$1]}" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/${corpora[$target]}"/* "$corpus/"
  local options=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$target" = klv_fuzz_router ]; then options+=(-dict="$root/fuzz/router.dict" -max_len=4096); fi
  # A UDP datagram's largest payload: huge and deeply nested bundles.
  if [ "$target" = klv_fuzz_osc ]; then options+=(-max_len=65507); fi
  local status=0
  "$build/$target" "${options[@]}" "$corpus" >"$build/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/$target.status"
}

for target in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run "$target" &
done
wait

status=0
for target in $targets; do
  if [ "$(cat "$build/$target.status")" = 0 ]; then result="nothing found"; else result="FOUND: see $build/findings/$target"; status=1; fi
  log="$build/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-24s %10s runs %6s/s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "$result"
done
exit $status
