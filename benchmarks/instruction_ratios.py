#!/usr/bin/python3
"""Prints, per workload, the instructions of the plugin-free build over those
of the shipped library, from the callgrind files of benchmarks/instructions.sh.
A ratio of 1 means the plugin costs no instruction; 0.98 would be 2 % more.

usage: instruction_ratios.py RESULTS_FOLDER RUNS
"""
import glob
import os
import statistics
import sys

TARGET = 0.98


def collected(path):
    """The instructions callgrind collected, from its 'totals:' line."""
    with open(path) as handle:
        for line in handle:
            if line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit(f"instruction_ratios.py: no totals in {path}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: instruction_ratios.py RESULTS_FOLDER RUNS")
    folder, runs = sys.argv[1], int(sys.argv[2])
    counts = {}
    for path in glob.glob(os.path.join(folder, "*.out")):
        variant, workload = os.path.basename(path)[:-len(".out")].split(".", 1)
        counts.setdefault(workload.replace(".", "/"), {})[variant] = collected(path)
    print(f"Instructions per run ({runs} runs each, records at a tenth of their size)")
    print(f"  {'workload':<20} {'shipped':>14} {'no plugin':>14} {'extra':>8}  "
          f"no plugin / shipped")
    ratios = []
    for workload in sorted(counts):
        shipped = counts[workload].get("shipped")
        stock = counts[workload].get("stock")
        if shipped is None or stock is None:
            print(f"  {workload:<20} missing a build")
            continue
        ratio = stock / shipped
        ratios.append(ratio)
        verdict = "met" if ratio >= TARGET else "NOT met"
        print(f"  {workload:<20} {shipped // runs:>14,} {stock // runs:>14,} "
              f"{(shipped - stock) // runs:>8,}  {ratio:.6f}  "
              f"target >= {TARGET}: {verdict}")
    if ratios:
        print(f"  {'geometric mean':<20} {'':>14} {'':>14} {'':>8}  "
              f"{statistics.geometric_mean(ratios):.6f}  min {min(ratios):.6f}")


if __name__ == "__main__":
    main()
