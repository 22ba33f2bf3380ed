#!/usr/bin/python3
"""Prints qarnmsg on chunked records against the same records plain, from the
timed runs that benchmarks/chunked_reading.sh keeps in RESULTS.

A ratio is CPU time per input byte of the chunked run over that of the plain
run of the same round (below 1 the chunked read is cheaper per byte), the
median over the rounds, with its range beside it.
"""
import glob
import os
import statistics
import sys

from ratios import parse_time_file

GOALS = {"text": 1.2, "json": 1.2, "check": 1.5}
MEMORY_GOAL_MIB = 64
LABELS = {"text": "decode --chunked to text / decode", "json": "decode --chunked --json / decode --json",
          "check": "check --chunked / check"}


def load(folder):
    """{(round, kind, action, side): (CPU seconds, peak MiB)}"""
    runs = {}
    for path in glob.glob(os.path.join(folder, "*.time")):
        parts = os.path.basename(path)[:-len(".time")].split(".")
        # "large.text.chunked" was run once: its round is its kind.
        round_id, kind, action, side = parts if len(parts) == 4 else [parts[0]] + parts
        cpu, _, kbytes = parse_time_file(path)
        runs[(round_id, kind, action, side)] = (cpu, kbytes / 1024)
    return runs


def size(folder, kind, side):
    with open(os.path.join(folder, f"{kind}.{side}.size")) as handle:
        return int(handle.read())


def main(folder):
    runs = load(folder)
    rounds = sorted({key[0] for key in runs if key[0] != "large"})
    print("CPU time per byte, chunked / plain, same record (median over the rounds, range)")
    for kind, label in [("bulk", "doubles"), ("mesh", "mesh")]:
        plain_bytes, chunked_bytes = size(folder, kind, "plain"), size(folder, kind, "chunked")
        for action in ["text", "json", "check"]:
            pairs = [(runs[(r, kind, action, "chunked")], runs[(r, kind, action, "plain")]) for r in rounds]
            peak = statistics.median(chunked[1] for chunked, _ in pairs)
            plain_peak = statistics.median(plain[1] for _, plain in pairs)
            memory = f"peak {peak:.0f} MiB (plain {plain_peak:.0f})"
            if any(plain[0] == 0 for _, plain in pairs):
                # A plain check of packed doubles reads no value: below the timer's 10 ms.
                print(f"  {LABELS[action] + ', ' + label:<52} n/a (plain under 10 ms)   {memory}")
                continue
            ratios = [(chunked[0] / chunked_bytes) / (plain[0] / plain_bytes) for chunked, plain in pairs]
            value = statistics.median(ratios)
            verdict = "met" if value <= GOALS[action] else "NOT met"
            print(f"  {LABELS[action] + ', ' + label:<52} {value:5.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
                  f"  goal <= {GOALS[action]}: {verdict}   {memory}")
    if ("large", "large", "text", "chunked") in runs:
        large_bytes = size(folder, "large", "chunked")
        print(f"Chunked mesh of {large_bytes / 2**20:.0f} MiB, beyond the runtime's 2 GiB")
        for action in ["text", "check"]:
            cpu, peak = runs[("large", "large", action, "chunked")]
            verdict = "met" if peak < MEMORY_GOAL_MIB else "NOT met"
            print(f"  {LABELS[action].split(' / ')[0]:<52} peak {peak:.0f} MiB  goal < {MEMORY_GOAL_MIB}: {verdict}"
                  f"   {large_bytes / cpu / 2**20:.0f} MiB/s of input")


if __name__ == "__main__":
    main(sys.argv[1])
