#!/usr/bin/env python3
"""Lists every test of a CTest run that skipped, with the reason it gave.

Reads the run's log (Testing/Temporary/LastTest.log): GoogleTest's skips
("[  SKIPPED ]" after the reason line) and Node's ("# SKIP reason")."""
import re
import sys

log_path = sys.argv[1]
with open(log_path, encoding="utf-8", errors="replace") as log:
    text = log.read()

skips = []
# Each test's record starts with its "N/M Testing: NAME" line.
parts = re.split(r"^\d+/\d+ Testing: (\S+)\n", text, flags=re.M)
for name, block in zip(parts[1::2], parts[2::2]):
    reasons = []
    if "[  SKIPPED ]" in block:
        # GoogleTest: "FILE:LINE: Skipped", then the reason up to a blank
        # line or the "[  SKIPPED ]" line.
        found = re.search(r": Skipped\n(.*?)\n(?:\n|\[  SKIPPED \])", block, re.S)
        reasons.append(found.group(1).strip() if found else "no reason given")
    for found in re.finditer(r"# SKIP(?: (.*))?$", block, re.M):
        reasons.append(found.group(1) or "no reason given")
    skips.extend((name, reason) for reason in reasons)

if skips:
    print(f"\n{len(skips)} skipped:")
    for name, reason in skips:
        print(f"  {name}: {reason}")
else:
    print("\nNo test skipped.")
