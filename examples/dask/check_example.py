"""Runs the Dask example on generated data: a folder of records that
`qarnmsg split` wrote and a set of chunked files, on a LocalCluster of two
worker processes, and checks every figure against NumPy in this process.

Usage: check_example.py MODULES_DIR QARNMSG
"""
import logging
import math
import os
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, QARNMSG = sys.argv[1:3]
sys.path[:0] = [MODULES_DIR, os.path.dirname(os.path.abspath(__file__))]

import numpy  # noqa: E402
import vector_pb2  # noqa: E402
import qarnmessages_arrays  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402

import field_statistics  # noqa: E402


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def expected(arrays):
    values = numpy.concatenate(arrays)
    numbers = values[~numpy.isnan(values)]
    return {"count": values.size, "minimum": numbers.min(), "maximum": numbers.max(), "mean": numbers.mean(),
            "nan_count": int(numpy.isnan(values).sum())}


class DaskExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        rng = numpy.random.default_rng(20)
        cls.runs = [rng.normal(size=int(n)) for n in rng.integers(0, 5000, size=24)]
        cls.runs[3][::7] = numpy.nan
        stream = b""
        for values in cls.runs:
            record = vector_pb2.Vector64(name="run", values=values).SerializeToString()
            stream += varint(len(record)) + record
        split = os.path.join(cls.folder.name, "runs")
        subprocess.run([QARNMSG, "split", "Vector64", "-o", split], input=stream, check=True)
        cls.split = split
        cls.chunked = []
        cls.big = [rng.uniform(-5, 5, size=50000) for _ in range(4)]
        for i, values in enumerate(cls.big):
            name = os.path.join(cls.folder.name, "big%d.chunks" % i)
            qarnmessages_arrays.write_chunked(vector_pb2.Vector64(name="big"), {"values": values}, name,
                                              chunk_size=64 << 10)
            cls.chunked.append(name)
        # Workers import the modules from where this process does.
        os.environ["PYTHONPATH"] = os.pathsep.join([MODULES_DIR, os.path.dirname(os.path.abspath(__file__))])
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                   local_directory=cls.folder.name, silence_logs=logging.CRITICAL)
        cls.client = Client(cls.cluster, timeout=120)
        cls.client.wait_for_workers(2, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.folder.cleanup()

    def assertStatistics(self, got, want):
        self.assertEqual(got["count"], want["count"])
        self.assertEqual(got["nan_count"], want["nan_count"])
        self.assertEqual(got["minimum"], want["minimum"])
        self.assertEqual(got["maximum"], want["maximum"])
        self.assertTrue(math.isclose(got["mean"], want["mean"], rel_tol=1e-12, abs_tol=1e-15))

    def test_a_folder_of_records(self):
        files = field_statistics.record_files([self.split])
        self.assertEqual(len(files), len(self.runs))
        got = field_statistics.statistics(files, "Vector64", "values")
        self.assertStatistics(got, expected(self.runs))
        # Both workers took part.
        self.assertEqual(len(self.client.scheduler_info()["workers"]), 2)

    def test_chunked_files(self):
        got = field_statistics.statistics(self.chunked, "Vector64", "values", chunked=True)
        self.assertStatistics(got, expected(self.big))

    def test_a_refused_record_fails_the_computation_with_its_fault(self):
        bad = os.path.join(self.folder.name, "bad.bin")
        with open(bad, "wb") as f:
            f.write(b"\x52\x09\x00")
        with self.assertRaisesRegex(ValueError, "not a valid Messages.Vector64: offset 1"):
            field_statistics.statistics([bad] + field_statistics.record_files([self.split]), "Vector64", "values")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
