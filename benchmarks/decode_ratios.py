#!/usr/bin/python3
"""Prints decode's ratios from the JSON of qarn_bench_decode's repetitions.

For each record, per repetition: the tool's CPU time over the to_chars loop's
(the least a text writer does), and over the runtime's parse of the same
record plus the loop (reading and validating the wire, then writing). The
median over the repetitions, with its range.
"""
import json
import statistics
import sys

KINDS = {0: "doubles", 1: "mesh", 2: "mesh's integer lists", 3: "command tree"}
GOAL = 1.5


def load(path):
    """{(benchmark, kind): {repetition: CPU time}}"""
    with open(path) as handle:
        report = json.load(handle)
    times = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration" or "error_occurred" in entry:
            continue
        name, kind = entry["run_name"].split("/kind:")
        times.setdefault((name, int(kind)), {})[entry.get("repetition_index", 0)] = entry["cpu_time"]
    return times


def summary(ratios):
    return f"{statistics.median(ratios):5.2f} ({min(ratios):.2f}-{max(ratios):.2f})"


def main(path):
    times = load(path)
    print("decode to text, CPU time: tool / loop, tool / (runtime's parse + loop); median (range)")
    for kind, label in KINDS.items():
        tool, loop, parse = (times.get((name, kind), {}) for name in ("ToolDecode", "ToCharsLoop", "RuntimeParse"))
        rounds = sorted(set(tool) & set(loop) & set(parse))
        if not rounds:
            print(f"  {label:<22} no results")
            continue
        alone = [tool[r] / loop[r] for r in rounds]
        with_parse = [tool[r] / (parse[r] + loop[r]) for r in rounds]
        verdict = "met" if statistics.median(with_parse) <= GOAL else "NOT met"
        print(f"  {label:<22} {summary(alone)}   {summary(with_parse)}  goal <= {GOAL}: {verdict}")


if __name__ == "__main__":
    main(sys.argv[1])
