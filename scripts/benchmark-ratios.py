#!/usr/bin/env python3
"""Prints each benchmark's cost per item (or peak of memory) as a ratio to a baseline of the same
run: the benchmark whose name starts with "Baseline", or, when an executable
measures several, the one that the benchmark names in its "baseline" field.
Reads Google Benchmark JSON output (the plain benchmark programs write the
same shape); uses the median of repetitions when there are several."""
import json
import sys

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def cost(entry):
    """Seconds per item, or bytes for the memory measurements (field "bytes")."""
    if "bytes" in entry:
        return entry["bytes"]
    if entry.get("items_per_second"):
        return 1.0 / entry["items_per_second"]
    return entry["real_time"] * UNIT_SECONDS[entry.get("time_unit", "ns")]


def shown(entry, value):
    if "bytes" in entry:
        return f"{value / 2**20:.1f} MiB"
    return f"{duration(value)} per item"


def duration(seconds):
    """Nanoseconds for small costs; micro- or milliseconds once those get long."""
    if seconds < 1e-5:
        return f"{seconds * 1e9:.0f} ns"
    if seconds < 1e-2:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e3:.1f} ms"


def main(path):
    with open(path) as handle:
        entries = json.load(handle)["benchmarks"]
    medians = [e for e in entries if e.get("aggregate_name") == "median"]
    chosen = medians or [e for e in entries if e.get("run_type", "iteration") == "iteration"]
    runs = {e.get("run_name", e["name"]): e for e in chosen if not e.get("error_occurred")}
    baselines = [name for name in runs if name.startswith("Baseline")]
    status = 0
    if not baselines:
        print("  expected a Baseline benchmark, found none")
        return 1
    for name, entry in runs.items():
        value = cost(entry)
        if name in baselines:
            print(f"  {name}: {shown(entry, value)} (baseline)")
            continue
        baseline = entry.get("baseline") or (baselines[0] if len(baselines) == 1 else None)
        if baseline not in runs:
            print(f"  {name}: no baseline (expected one Baseline benchmark or a \"baseline\" field)")
            status = 1
            continue
        ratio = value / cost(runs[baseline])
        line = f"  {name}: {shown(entry, value)}, {ratio:.2f}x baseline"
        if len(baselines) > 1:
            line += f" {baseline}"
        goal = entry.get("maxRatio")
        if goal:
            line += f" (goal <= {goal:g}x: {'met' if ratio <= goal else 'NOT met'})"
        print(line)
    for entry in entries:
        if entry.get("error_occurred"):
            print(f"  {entry['name']}: failed: {entry.get('error_message', '')}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
