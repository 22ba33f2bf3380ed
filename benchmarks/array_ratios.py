"""qarnmessages_arrays against protobuf's Python API, as ratios of one run.

Usage: /usr/bin/python3 benchmarks/array_ratios.py MODULES_DIR [--gib 3] [--folder DIR]

MODULES_DIR is build/release/python/modules. Each figure is the best of a few
repetitions; the reference is timed in the same run on the same bytes. The
chunked part writes a file of --gib GiB into --folder (default: the system's
temporary folder) and measures peak memory in a child process of its own.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("modules")
parser.add_argument("--gib", type=float, default=3.0, help="size of the chunked Vector64 (0 skips it)")
parser.add_argument("--folder", default=None)
parser.add_argument("--child", nargs=2, metavar=("WHAT", "FILE"), help=argparse.SUPPRESS)
args = parser.parse_args()
sys.path[:0] = [args.modules]

import numpy  # noqa: E402
import vector_pb2  # noqa: E402
import qarnmessages_arrays as arrays  # noqa: E402

ELEMENTS = 10_000_000


def best(function, repetitions=3):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def row(what, ours, reference, floor):
    ratio = reference / ours
    verdict = "ok" if ratio >= floor else "BELOW"
    print(f"{what:<58} {ours * 1e3:10.3f} ms {reference * 1e3:10.1f} ms {ratio:10.0f}x  (at least {floor}x: {verdict})")


def child(what, name):
    """Reads the file once and reports its peak resident memory (KiB), seconds and the array's bytes."""
    start = time.perf_counter()
    if what == "arrays":
        values = arrays.read(name, "Vector64", "values", chunked=True)
    elif what == "fromfile":
        values = numpy.fromfile(name, dtype=numpy.uint8)
    else:
        values = numpy.zeros(0)
    seconds = time.perf_counter() - start
    with open("/proc/self/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    print(peak, seconds, values.nbytes)


def in_child(what, name):
    out = subprocess.run([sys.executable, __file__, args.modules, "--child", what, name],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]) * 1024, float(out[1]), int(out[2])


def main():
    print(f"{'':<58} {'arrays':>13} {'protobuf':>13} {'ratio':>11}")
    rng = numpy.random.default_rng(1)
    doubles = rng.normal(size=ELEMENTS)
    record = vector_pb2.Vector64(name="v", values=doubles).SerializeToString()

    def runtime_doubles():
        message = vector_pb2.Vector64()
        message.ParseFromString(record)
        return numpy.array(message.values)

    reference = best(runtime_doubles, 1)
    row("10 M doubles, bytes to array (zero copy)", best(lambda: arrays.read(record, "Vector64", "values"), 20),
        reference, 1000)
    half = len(record) // 2
    # The same values as two packed blocks: one pass into a new array.
    split = (arrays.write(vector_pb2.Vector64(name="v"), {"values": doubles[:ELEMENTS // 2]}) +
             arrays.write(vector_pb2.Vector64(), {"values": doubles[ELEMENTS // 2:]}))
    assert numpy.array_equal(arrays.read(split, "Vector64", "values"), doubles) and half
    row("10 M doubles, bytes to array (two blocks, copied)", best(lambda: arrays.read(split, "Vector64", "values"), 5),
        reference, 100)

    indices = rng.integers(0, 2 ** 32, size=ELEMENTS, dtype=numpy.uint64).astype(numpy.uint32)
    indices[::2] //= 2 ** 20  # a mix of short and long varints, as index lists have
    uindices = vector_pb2.UIndices(values=indices).SerializeToString()

    def runtime_uindices():
        message = vector_pb2.UIndices()
        message.ParseFromString(uindices)
        return numpy.array(message.values)

    row("10 M UIndices values (varints), bytes to array", best(lambda: arrays.read(uindices, "UIndices", "values"), 5),
        best(runtime_uindices, 1), 20)

    def runtime_write():
        message = vector_pb2.Vector64(name="v")
        message.values.extend(doubles.tolist())
        return message.SerializeToString()

    ours = best(lambda: arrays.write(vector_pb2.Vector64(name="v"), {"values": doubles}), 5)
    assert arrays.write(vector_pb2.Vector64(name="v"), {"values": doubles}) == record
    row("10 M doubles, array to record bytes", ours, best(runtime_write, 1), 50)

    if args.gib <= 0:
        return
    count = int(args.gib * 2 ** 30 / 8)
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        name = os.path.join(folder, "big.chunks")
        values = numpy.arange(count, dtype=numpy.float64)
        arrays.write_chunked(vector_pb2.Vector64(name="big"), {"values": values}, name)
        del values
        base, _, _ = in_child("nothing", name)
        rounds = [(in_child("arrays", name), in_child("fromfile", name)) for _ in range(3)]
        peak = min(r[0][0] for r in rounds) - base
        ours = min(r[0][1] for r in rounds)
        fromfile = min(r[1][1] for r in rounds)
        array_bytes = rounds[0][0][2]
        print(f"chunked Vector64 of {os.path.getsize(name) / 2 ** 30:.2f} GiB ({count / 1e6:.0f} M doubles), file to array:")
        print(f"  peak memory above the interpreter: {peak / 2 ** 20:.0f} MiB for an array of "
              f"{array_bytes / 2 ** 20:.0f} MiB: {(peak - array_bytes) / 2 ** 20:+.0f} MiB "
              f"(at most +64 MiB: {'ok' if peak - array_bytes <= 64 << 20 else 'ABOVE'})")
        print(f"  {ours:.2f} s against numpy.fromfile's {fromfile:.2f} s on the same bytes: "
              f"{fromfile / ours:.2f} of its speed (at least 0.5: {'ok' if fromfile / ours >= 0.5 else 'BELOW'})")


if args.child:
    child(*args.child)
else:
    main()
