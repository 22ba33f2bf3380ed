#!/usr/bin/python3
"""Prints the table of benchmark ratios from the results of benchmarks/run.sh.

Rates are bytes per second of CPU time. In each round the two sides of a ratio
ran one right after the other, so a busy machine moves both alike; a ratio is
the median over the rounds of the per-round ratio of median rates, and the
range beside it shows how much it moved from round to round.
"""
import glob
import json
import os
import statistics
import sys

KINDS = ["bulk", "mesh", "tree", "stream", "bulk_file"]


def load_rates(folder):
    """{variant: {benchmark: {round: [bytes per second, ...]}}}"""
    rates = {}
    for path in glob.glob(os.path.join(folder, "*.json")):
        variant, round_id = os.path.basename(path).split(".")[:2]
        with open(path) as handle:
            report = json.load(handle)
        for entry in report["benchmarks"]:
            if entry.get("run_type") != "iteration" or "error_occurred" in entry:
                continue
            name = entry["name"]
            per_round = rates.setdefault(variant, {}).setdefault(name, {})
            per_round.setdefault(round_id, []).append(entry["bytes_per_second"])
    return rates


def median_rate(samples):
    return statistics.median(v for values in samples.values() for v in values)


class Ratio:
    def __init__(self, top, bottom):
        rounds = sorted(set(top) & set(bottom))
        per_round = [statistics.median(top[r]) / statistics.median(bottom[r])
                     for r in rounds]
        self.value = statistics.median(per_round)
        self.low = min(per_round)
        self.high = max(per_round)

    def __str__(self):
        return f"{self.value:6.3f}  ({self.low:.3f}-{self.high:.3f})"


def ratio(rates, top, bottom):
    top_variant, top_name = top
    bottom_variant, bottom_name = bottom
    try:
        return Ratio(rates[top_variant][top_name],
                     rates[bottom_variant][bottom_name])
    except KeyError:
        return None


def verdict(value, target):
    if value is None:
        return "not measured"
    return "met" if value.value >= target else "NOT met"


def row(label, value, note=""):
    shown = str(value) if value is not None else "   n/a"
    print(f"  {label:<44} {shown:<24} {note}")


def against_memcpy(rates):
    print("Serialize and parse against memcpy of the same bytes (shipped build)")
    targets = {("bulk", "serialize"): 0.75, ("bulk", "parse_reused"): 0.85}
    for kind in KINDS:
        for op in ["serialize", "parse_reused", "parse_reused_runtime_helper",
                   "parse_heap", "parse_arena",
                   "parse_arena_large_blocks", "parse_arena_reused_block",
                   "read_then_parse", "parse_from_descriptor", "parse_mapped"]:
            value = ratio(rates, ("bench", f"{kind}/{op}"),
                          ("bench", f"{kind}/memcpy"))
            if value is None:
                continue
            target = targets.get((kind, op))
            note = (f"target >= {target}: {verdict(value, target)}"
                    if target else "")
            row(f"{kind}/{op} / memcpy", value, note)
    print()


def against_heap(rates):
    print("Parse set-ups against a fresh heap message (shipped build)")
    for kind in KINDS:
        for op in ["parse_reused", "parse_arena", "parse_arena_large_blocks",
                   "parse_arena_reused_block"]:
            value = ratio(rates, ("bench", f"{kind}/{op}"),
                          ("bench", f"{kind}/parse_heap"))
            if value is None:
                continue
            note = ""
            if (kind, op) == ("tree", "parse_arena"):
                note = f"target > 1: {'met' if value.value > 1 else 'NOT met'}"
            row(f"{kind}/{op} / parse_heap", value, note)
    print()


def against_variant(rates, variant, title, target=None):
    if variant not in rates:
        print(f"{title}: not measured in this run\n")
        return
    print(title)
    values = []
    for name in sorted(rates["bench"]):
        if name in rates[variant] and not name.endswith("/memcpy"):
            value = ratio(rates, ("bench", name), (variant, name))
            values.append(value.value)
            note = f"target >= {target}: {verdict(value, target)}" if target else ""
            row(name, value, note)
    if values:
        geomean = statistics.geometric_mean(values)
        print(f"  {'geometric mean':<44} {geomean:6.3f}   "
              f"min {min(values):.3f}  max {max(values):.3f}")
    print()


def parse_time_file(path):
    """(CPU seconds, wall-clock seconds, peak resident KiB) of one timed run."""
    fields = {}
    with open(path) as handle:
        for line in handle:
            key, _, value = line.strip().rpartition(": ")
            fields[key] = value
    wall = 0.0
    for part in fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":"):
        wall = wall * 60 + float(part)
    cpu = (float(fields["User time (seconds)"]) +
           float(fields["System time (seconds)"]))
    return cpu, wall, int(fields["Maximum resident set size (kbytes)"])


def tool_against_library(rates, folder):
    print("qarnmsg check --delimited against the in-process read loop, same file")
    runs = sorted(glob.glob(os.path.join(folder, "tool.large.*.time")))
    library = rates.get("bench", {}).get("stream_file/parse_reused")
    size_path = os.path.join(folder, "stream_file.size")
    if not runs or not library or not os.path.exists(size_path):
        print("  not measured in this run\n")
        return
    with open(size_path) as handle:
        size = int(handle.read())
    timings = [parse_time_file(path) for path in runs]
    tool_rate = size / statistics.median(cpu for cpu, _, _ in timings)
    wall_rate = size / statistics.median(wall for _, wall, _ in timings)
    library_rate = median_rate(library)
    value = tool_rate / library_rate
    print(f"  {'stream file':<44} {size / 2**20:.0f} MiB, {len(runs)} tool runs")
    print(f"  {'tool rate / in-process rate (CPU time)':<44} {value:6.3f}   "
          f"target >= 0.5: {'met' if value >= 0.5 else 'NOT met'}")
    print(f"  {'':<44} tool {tool_rate / 2**20:.0f} MiB/s "
          f"({wall_rate / 2**20:.0f} MiB/s wall clock), "
          f"in-process loop {library_rate / 2**20:.0f} MiB/s")
    peak_large = max(kbytes for _, _, kbytes in timings)
    print(f"  {'peak resident memory, large stream mapped':<44} "
          f"{peak_large / 1024:.1f} MiB")
    for label, name in [("large stream through a pipe", "tool.piped.time"),
                        ("1 MiB stream mapped", "tool.small.time")]:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            print(f"  {'peak resident memory, ' + label:<44} "
                  f"{parse_time_file(path)[2] / 1024:.1f} MiB")
    print()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    rates = load_rates(folder)
    if "bench" not in rates:
        sys.exit(f"ratios.py: no results of the shipped build in {folder}")
    rounds = {r for samples in rates["bench"].values() for r in samples}
    print(f"Medians of bytes per second over {len(rounds)} rounds; "
          "in brackets the range of the per-round ratios.\n")
    against_memcpy(rates)
    against_heap(rates)
    against_variant(rates, "stock", "Shipped build against the build without the plugin", 0.98)
    against_variant(rates, "o2", "-O3 (shipped) against -O2 for the generated units")
    against_variant(rates, "lto", "-O3 (shipped) against -O3 + LTO for the generated units")
    tool_against_library(rates, folder)


if __name__ == "__main__":
    main()
