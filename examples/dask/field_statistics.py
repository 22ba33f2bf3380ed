"""Per-field statistics of a numeric list over many records, on Dask.

Each record file (what `qarnmsg split` writes) or chunked file is one task:
a worker reads the list straight from the wire with qarnmessages_arrays and
reduces it to count, minimum, maximum, sum and NaN count; the partial
results combine in a tree.

    python3 field_statistics.py Vector64 values runs/            # a LocalCluster
    python3 field_statistics.py Vector64 values big/*.chunks --chunked
    python3 field_statistics.py Vector64 values runs/ --scheduler tcp://head:8786
"""
import argparse
import math
import os
import sys
from typing import Dict, List, Sequence

import dask
import numpy

import qarnmessages_arrays

Partial = Dict[str, float]


def partial_statistics(path: str, type_name: str, field: str, chunked: bool) -> Partial:
    values = qarnmessages_arrays.read(path, type_name, field, chunked=chunked)
    numbers = values.astype(numpy.float64, copy=False) if values.dtype == numpy.bool_ else values
    nans = int(numpy.count_nonzero(numpy.isnan(numbers))) if numbers.dtype.kind == "f" else 0
    finite = numbers[~numpy.isnan(numbers)] if nans else numbers
    return {
        "count": int(values.size),
        "nan_count": nans,
        "minimum": float(finite.min()) if finite.size else math.inf,
        "maximum": float(finite.max()) if finite.size else -math.inf,
        "sum": float(finite.sum(dtype=numpy.float64)),
    }


def combine(parts: Sequence[Partial]) -> Partial:
    return {
        "count": sum(p["count"] for p in parts),
        "nan_count": sum(p["nan_count"] for p in parts),
        "minimum": min(p["minimum"] for p in parts),
        "maximum": max(p["maximum"] for p in parts),
        "sum": math.fsum(p["sum"] for p in parts),
    }


def finish(total: Partial) -> Partial:
    """Count, minimum, maximum, mean and NaN count; the mean is of the values that are not NaN."""
    numbers = total["count"] - total["nan_count"]
    return {
        "count": total["count"],
        "minimum": total["minimum"] if numbers else math.nan,
        "maximum": total["maximum"] if numbers else math.nan,
        "mean": total["sum"] / numbers if numbers else math.nan,
        "nan_count": total["nan_count"],
    }


def statistics(paths: Sequence[str], type_name: str, field: str, chunked: bool = False, fan_in: int = 8) -> Partial:
    """The statistics as a Dask graph, computed on the current scheduler."""
    level = [dask.delayed(partial_statistics)(p, type_name, field, chunked) for p in paths]
    while len(level) > 1:
        level = [dask.delayed(combine)(level[i:i + fan_in]) for i in range(0, len(level), fan_in)]
    (total,) = dask.compute(level[0])
    return finish(total)


def record_files(inputs: Sequence[str]) -> List[str]:
    """Files as given; a folder stands for its files in name order, as `qarnmsg split` names them."""
    files: List[str] = []
    for name in inputs:
        if os.path.isdir(name):
            files.extend(os.path.join(name, f) for f in sorted(os.listdir(name)) if not f.startswith("."))
        else:
            files.append(name)
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("type", help="message type: Vector64 or Messages.Vector64")
    parser.add_argument("field", help="the list: values, cells.element_indices, data[2].values")
    parser.add_argument("inputs", nargs="+", help="record files, folders of them, or chunked files")
    parser.add_argument("--chunked", action="store_true", help="each file is a chunked record")
    parser.add_argument("--scheduler", help="address of a running scheduler; without it, a LocalCluster")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster")
    args = parser.parse_args()
    from dask.distributed import Client, LocalCluster

    files = record_files(args.inputs)
    if not files:
        parser.error("no record files")
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    with client:
        result = statistics(files, args.type, args.field, args.chunked)
    for name, value in result.items():
        print(f"{name}: {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
