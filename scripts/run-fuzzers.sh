#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each on a working copy of its
# seed corpus for SECONDS (default 60), then prints the runs and findings.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLV_BUILD_TESTS=OFF -DKLV_SANITIZE=ON -DKLV_BUILD_FUZZ=ON >/dev/null
declare -A corpora=([klv_fuzz_router]=router [klv_fuzz_bridge]=bridge [klv_fuzz_settings]=settings
  [klv_fuzz_artnet_frame]=artnet-frame [klv_fuzz_show_library]=show-library [klv_fuzz_version]=version)
cmake --build "$build" -j "$(nproc)" --target "${!corpora[@]}" >/dev/null
status=0
for target in $(printf '%s\n' "${!corpora[@]}" | sort); do
  corpus="$build/corpus/${corpora[$target]}"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/${corpora[$target]}"/* "$corpus/"
  options=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$target" = klv_fuzz_router ]; then options+=(-dict="$root/fuzz/router.dict" -max_len=4096); fi
  log="$build/$target.log"
  if "$build/$target" "${options[@]}" "$corpus" >"$log" 2>&1; then result="nothing found"; else result="FOUND: see $findings"; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-24s %10s runs  %s\n' "$target" "${runs:-?}" "$result"
done
exit $status
