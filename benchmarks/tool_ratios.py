#!/usr/bin/python3
"""Prints qarnmsg against protoc and the runtime's printers, from the timed runs
that benchmarks/run.sh keeps in RESULTS/cli.

Each run is a process of its own, timed by /usr/bin/time -v: CPU time is user
plus system time, memory the peak resident set. In each round the tool and
its reference ran one right after the other; a speed-up is the median over the
rounds of the reference's CPU time over the tool's, and the range beside it
shows how much it moved from round to round.
"""
import glob
import os
import statistics
import sys

from ratios import parse_time_file

RECORDS = [("bulk", "doubles"), ("mesh", "mesh"), ("tree", "command tree")]
DECODE_GOALS = {"bulk": 5.0, "mesh": 2.5, "tree": 2.0}
LARGE_MEMORY_GOAL_MIB = 128


def load_runs(folder):
    """{(case, side): {round: (CPU seconds, peak MiB)}}"""
    runs = {}
    for path in glob.glob(os.path.join(folder, "[0-9]*.time")):
        round_id, *case, side, _ = os.path.basename(path).split(".")
        cpu, _, kbytes = parse_time_file(path)
        runs.setdefault((".".join(case), side), {})[round_id] = (cpu, kbytes / 1024)
    return runs


class Spread:
    """Median of per-round values, with their range."""

    def __init__(self, values):
        self.value = statistics.median(values)
        self.low = min(values)
        self.high = max(values)

    def __str__(self):
        return f"{self.value:6.2f}  ({self.low:.2f}-{self.high:.2f})"


def per_round(runs, top, bottom, pick):
    """Spread of pick(top run) / pick(bottom run) over the rounds of both."""
    top_runs = runs.get(top, {})
    bottom_runs = runs.get(bottom, {})
    rounds = sorted(set(top_runs) & set(bottom_runs))
    if not rounds:
        return None
    return Spread([pick(top_runs[r]) / pick(bottom_runs[r]) for r in rounds])


def speed_up(runs, case, reference):
    return per_round(runs, (case, reference), (case, "tool"), lambda run: run[0])


def row(label, value, goal=None, met=None):
    shown = str(value) if value is not None else "   n/a"
    note = ""
    if goal is not None:
        verdict = "not measured" if value is None else ("met" if met(value.value) else "NOT met")
        note = f"goal {goal}: {verdict}"
    print(f"  {label:<78} {shown:<22} {note}")


def goals(runs):
    print("Goals: speed-up of the tool, the reference's CPU time / the tool's "
          "(above 1 the tool is faster)")
    for kind, label in RECORDS:
        goal = DECODE_GOALS[kind]
        row(f"decode to text / protoc --decode, {label}",
            speed_up(runs, f"{kind}.text", "protoc"), f">= {goal}", lambda v, g=goal: v >= g)
    for kind, label in RECORDS:
        goal = DECODE_GOALS[kind]
        row(f"decode to JSON / the runtime's JSON printer in process, {label}",
            speed_up(runs, f"{kind}.json", "runtime"), f">= {goal}", lambda v, g=goal: v >= g)
    row("check --delimited / the runtime's delimited parse loop over the same mapping",
        speed_up(runs, "stream.check", "runtime"), ">= 1", lambda v: v >= 1)
    row("peak resident memory, encode text / protoc, mesh (tool / protoc)",
        per_round(runs, ("mesh.encode", "tool"), ("mesh.encode", "protoc"),
                  lambda run: run[1]),
        "<= 1", lambda v: v <= 1)
    print()


def also_measured(runs):
    print("Also measured (no goal): speed-up of the tool")
    for kind, label in RECORDS:
        row(f"decode to text / the runtime's text printer in process, {label}",
            speed_up(runs, f"{kind}.text", "runtime"))
    row("decode --delimited to text / the runtime's parse loop and text printer",
        speed_up(runs, "stream.text", "runtime"))
    row("decode --delimited to JSON / the runtime's parse loop and JSON printer",
        speed_up(runs, "stream.json", "runtime"))
    row("encode text / protoc --encode, mesh", speed_up(runs, "mesh.encode", "protoc"))
    print()


def median_mib(runs, case, side):
    samples = runs.get((case, side))
    if not samples:
        return "n/a"
    return f"{statistics.median(mib for _, mib in samples.values()):.0f}"


def memory(runs, folder):
    print("Peak resident memory in MiB (median over the rounds)")
    columns = [("text", "tool"), ("text", "protoc"), ("text", "runtime"),
               ("json", "tool"), ("json", "runtime")]
    print(f"  {'':<36}" + "".join(f"{f'{side} {fmt}':>14}" for fmt, side in columns))
    cases = RECORDS + [("stream", "stream, decode --delimited")]
    for kind, label in cases:
        print(f"  {label:<36}" + "".join(
            f"{median_mib(runs, f'{kind}.{fmt}', side):>14}" for fmt, side in columns))
    for label, case, sides in [
            ("check --delimited, large stream", "stream.check", ["tool", "runtime"]),
            ("encode of the mesh's text", "mesh.encode", ["tool", "protoc"])]:
        shown = ", ".join(f"{side} {median_mib(runs, case, side)}" for side in sides)
        print(f"  {label:<36} {shown}")
    size_path = os.path.join(folder, "large.size")
    if os.path.exists(size_path):
        with open(size_path) as handle:
            size_mib = int(handle.read()) / 2**20
        for fmt, label in [("text", "text"), ("json", "JSON")]:
            path = os.path.join(folder, f"large.{fmt}.tool.time")
            if not os.path.exists(path):
                continue
            mib = parse_time_file(path)[2] / 1024
            verdict = "met" if mib < LARGE_MEMORY_GOAL_MIB else "NOT met"
            print(f"  decode of a {size_mib:.0f} MiB mesh to {label:<5} {mib:>10.0f} MiB"
                  f"  ({mib / size_mib:.2f} times the input)   "
                  f"goal < {LARGE_MEMORY_GOAL_MIB} MiB: {verdict}")
    print()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    runs = load_runs(folder)
    if not runs:
        sys.exit(f"tool_ratios.py: no timed runs in {folder}")
    rounds = {r for samples in runs.values() for r in samples}
    print(f"qarnmsg against protoc and the runtime, whole-process CPU time "
          f"(user+sys); rounds: {len(rounds)}\n")
    goals(runs)
    also_measured(runs)
    memory(runs, folder)


if __name__ == "__main__":
    main()
