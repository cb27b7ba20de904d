#!/usr/bin/env python3
"""Prints each benchmark's cost per item as a ratio to the baseline of the same
run (the benchmark whose name starts with "Baseline"). Reads Google Benchmark
JSON output; uses the median of repetitions when there are several."""
import json
import sys

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds_per_item(entry):
    if entry.get("items_per_second"):
        return 1.0 / entry["items_per_second"]
    return entry["real_time"] * UNIT_SECONDS[entry.get("time_unit", "ns")]


def main(path):
    with open(path) as handle:
        entries = json.load(handle)["benchmarks"]
    medians = [e for e in entries if e.get("aggregate_name") == "median"]
    chosen = medians or [e for e in entries if e.get("run_type", "iteration") == "iteration"]
    runs = {e.get("run_name", e["name"]): e for e in chosen if not e.get("error_occurred")}
    baselines = [name for name in runs if name.startswith("Baseline")]
    if len(baselines) != 1:
        print(f"  expected one Baseline benchmark, found {len(baselines)}")
        return 1
    baseline = seconds_per_item(runs[baselines[0]])
    print(f"  {baselines[0]}: {baseline * 1e9:.0f} ns per item (baseline)")
    for name, entry in runs.items():
        if name == baselines[0]:
            continue
        cost = seconds_per_item(entry)
        ratio = cost / baseline
        line = f"  {name}: {cost * 1e9:.0f} ns per item, {ratio:.2f}x baseline"
        goal = entry.get("maxRatio")
        if goal:
            line += f" (goal <= {goal:g}x: {'met' if ratio <= goal else 'NOT met'})"
        print(line)
    for entry in entries:
        if entry.get("error_occurred"):
            print(f"  {entry['name']}: failed: {entry.get('error_message', '')}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
