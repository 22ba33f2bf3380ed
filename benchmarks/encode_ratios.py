#!/usr/bin/python3
"""Prints qarnmsg encode against protoc, the runtime's JSON parser and a
std::from_chars loop, from the timed runs that benchmarks/encode_ratios.sh
keeps. A speed-up is the median over the rounds of the reference's CPU time
over the tool's; "loop" rows are the tool's CPU time over the loop's (how
many times the least possible work it takes)."""
import os
import sys

from tool_ratios import load_runs, per_round, row, speed_up

RECORDS = [("bulk", "doubles"), ("mesh", "integer mesh"), ("lists", "integer lists alone"),
           ("tree", "command tree")]
TEXT_GOALS = {"bulk": 5.0, "mesh": 3.0, "tree": 3.0}
JSON_GOAL = 5.0
LOOP_GOAL = 2.0
MEMORY_ALLOWANCE_MIB = 64


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    runs = load_runs(folder)
    if not runs:
        sys.exit(f"encode_ratios.py: no timed runs in {folder}")
    print("qarnmsg encode, whole-process CPU time (user+sys), median (range) over the rounds\n")
    for kind, label in RECORDS:
        goal = TEXT_GOALS.get(kind)
        row(f"encode text / protoc --encode, {label}", speed_up(runs, f"{kind}.text", "protoc"),
            None if goal is None else f">= {goal}", lambda v, g=goal: v >= g)
    for kind, label in RECORDS:
        goal = JSON_GOAL if kind in TEXT_GOALS else None
        row(f"encode JSON / the runtime's JSON parser and serializer, {label}",
            speed_up(runs, f"{kind}.json", "runtime"),
            None if goal is None else f">= {goal}", lambda v: v >= JSON_GOAL)
    for fmt in ("text", "json"):
        for kind, label in RECORDS:
            goal = LOOP_GOAL if kind == "bulk" else None
            row(f"encode {fmt} / the from_chars loop over its numbers (tool / loop), {label}",
                per_round(runs, (f"{kind}.{fmt}", "tool"), (f"{kind}.{fmt}", "loop"), lambda run: run[0]),
                None if goal is None else f"<= {goal}", lambda v: v <= LOOP_GOAL)
    print()
    print(f"Peak resident memory of encode in MiB (median), against the record it writes "
          f"(goal: at most the record + {MEMORY_ALLOWANCE_MIB} MiB)")
    for kind, label in RECORDS:
        with open(os.path.join(folder, f"{kind}.size")) as handle:
            record_mib = int(handle.read()) / 2**20
        for fmt in ("text", "json"):
            samples = sorted(mib for _, mib in runs.get((f"{kind}.{fmt}", "tool"), {}).values())
            if not samples:
                continue
            mib = samples[len(samples) // 2]
            reference = "protoc" if fmt == "text" else "runtime"
            others = sorted(m for _, m in runs.get((f"{kind}.{fmt}", reference), {}).values())
            verdict = "met" if mib <= record_mib + MEMORY_ALLOWANCE_MIB else "NOT met"
            print(f"  {label:<22} {fmt:<5} tool {mib:7.0f}   {reference} {others[len(others) // 2]:7.0f}"
                  f"   record {record_mib:6.0f}   {verdict}")


if __name__ == "__main__":
    main()
