#!/usr/bin/env python3
"""Decides the goals of one benchmark program on pairs of runs.

    benchmark-ratios.py REPORT [SUMMARY]

REPORT is the JSON a benchmark program writes (bench/support/BenchReport.h, or
bench/server_load.sh): for each comparison, the host's and the baseline's
figure in every pair, in the order of the pairs, as seconds per item, bytes,
a rate per second or a count. Prints each pair's ratio of host to baseline,
their median and spread, and for each goal whether it is met on the median:
"maxRatio" and "minRatio" for the ratio, "maxHostMedian" for the host's own
figure, "maxRaise" for each pair's difference of host and baseline; and
"maxHostWorst" for the host's largest figure of all pairs. A count may be 0,
and a ratio is only taken of the pairs whose baseline counted some. A goal
needs at least MINIMUM_PAIRS pairs; with fewer it is left undecided. SUMMARY, if given, gets one line per
goal appended. Exit status 1 when a report is malformed or a goal undecided."""
import json
import statistics
import sys

# bench/support/BenchReport.h holds the same number.
MINIMUM_PAIRS = 7
RATIOS_PER_LINE = 12


def shown(value, unit):
    if unit == "bytes":
        return f"{value / 2**20:.1f} MiB"
    if unit == "perSecond":
        return f"{value:.1f}/s"
    if unit == "count":
        return f"{value:g}"
    if value < 1e-5:
        return f"{value * 1e9:.0f} ns"
    if value < 1e-3:
        return f"{value * 1e6:.1f} us"
    if value < 1:
        return f"{value * 1e3:.2f} ms"
    return f"{value:.2f} s"


def spread(values, show):
    return f"median {show(statistics.median(values))} (min {show(min(values))}, max {show(max(values))})"


def verdict(figure, limit, shown_limit, pairs, at_least=False):
    """Whether the figure meets the goal, decided only on enough pairs."""
    goal = f"goal >= {shown_limit}" if at_least else f"goal <= {shown_limit}"
    if pairs < MINIMUM_PAIRS:
        return f"{goal}: undecided, {pairs} pairs of the {MINIMUM_PAIRS} needed"
    met = figure >= limit if at_least else figure <= limit
    return f"{goal}: " + ("met" if met else "not met")


def report(comparison):
    """Prints one comparison; returns a summary line per goal, or None when the figures are malformed."""
    name, unit = comparison["name"], comparison["unit"]
    hosts, baselines = comparison["hostSamples"], comparison["baselineSamples"]
    pairs = len(hosts)
    lowest = 0 if unit == "count" else sys.float_info.min
    if pairs == 0 or len(baselines) != pairs or min(baselines) < lowest:
        least = "at least 0" if unit == "count" else "above 0"
        print(f"  {name}: {pairs} host and {len(baselines)} baseline figures, expected as many and {least}")
        return None
    ratios = [host / baseline for host, baseline in zip(hosts, baselines) if baseline > 0]
    in_unit = lambda value: shown(value, unit)
    as_ratio = lambda value: f"{value:.2f}"
    print(f"  {name} against {comparison['baseline']}, {pairs} pairs")
    print(f"    host      {spread(hosts, in_unit)}")
    print(f"    baseline  {spread(baselines, in_unit)}")
    for start in range(0, len(ratios), RATIOS_PER_LINE):
        label = "ratios" if start == 0 else ""
        print(f"    {label:9} " + " ".join(map(as_ratio, ratios[start:start + RATIOS_PER_LINE])))
    goals = []
    ratio_line = spread(ratios, as_ratio) if ratios else "none: the baseline counted 0 in every pair"
    for key, at_least in (("maxRatio", False), ("minRatio", True)):
        if key in comparison:
            limit = comparison[key]
            median = statistics.median(ratios) if ratios else 0
            ratio_line += ", " + verdict(median, limit, f"{limit:g}x", len(ratios), at_least)
            goals.append(f"{name}: ratio {ratio_line}")
    print(f"    ratio     {ratio_line}")
    if "maxHostMedian" in comparison:
        limit = comparison["maxHostMedian"]
        host_line = f"median {in_unit(statistics.median(hosts))}, "
        host_line += verdict(statistics.median(hosts), limit, in_unit(limit), pairs)
        print(f"    host      {host_line}")
        goals.append(f"{name}: host {host_line}")
    if "maxRaise" in comparison:
        limit = comparison["maxRaise"]
        raises = [host - baseline for host, baseline in zip(hosts, baselines)]
        raise_line = spread(raises, in_unit) + ", " + verdict(statistics.median(raises), limit, in_unit(limit), pairs)
        print(f"    raise     {raise_line}")
        goals.append(f"{name}: raise {raise_line}")
    elif unit == "count":
        raises = [host - baseline for host, baseline in zip(hosts, baselines)]
        print(f"    raise     {spread(raises, in_unit)}")
    if "maxHostWorst" in comparison:
        limit = comparison["maxHostWorst"]
        worst_line = f"worst {in_unit(max(hosts))} of {pairs} runs, "
        worst_line += verdict(max(hosts), limit, in_unit(limit), pairs)
        print(f"    host      {worst_line}")
        goals.append(f"{name}: host {worst_line}")
    return goals


def main(path, summary=None):
    with open(path) as handle:
        comparisons = json.load(handle)["comparisons"]
    if not comparisons:
        print("  no comparisons in the report")
        return 1
    status = 0
    for comparison in comparisons:
        goals = report(comparison)
        if goals is None or any("undecided" in goal for goal in goals):
            status = 1
        if summary and goals:
            with open(summary, "a") as handle:
                handle.writelines(goal + "\n" for goal in goals)
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
