"""A list of more than 2^31-1 elements, which no protobuf runtime can hold,
read from a chunked record into one array: a sparse file of bools, each
chunk's first value set, so that order and places are checked too. And the
peak memory of reading a file: the array and little more.

Usage: large_list_test.py MODULES_DIR
"""
import os
import sys
import tempfile
import unittest

sys.path[:0] = [sys.argv[1]]

import numpy  # noqa: E402
from google.protobuf.internal.encoder import _VarintBytes as varint  # noqa: E402
import qarnmessages_arrays  # noqa: E402

ELEMENTS = 2 ** 31 + 2 ** 20 + 3
CHUNK_VALUES = 64 << 20
SYMMETRIES_KEY = b"\x5a"  # GridControl.symmetries, field 11, length-delimited
VALUES_KEY = b"\x52"  # Vector64.values, field 10, length-delimited


def write_sparse_chunks(name, key, elements, width):
    """Chunks of one packed list of `width`-byte values, all zero but the
    first byte of each chunk: the zeros stay holes in the file. Returns the
    index of each chunk's first value."""
    starts = []
    per_chunk = CHUNK_VALUES // width
    with open(name, "wb") as f:
        for first in range(0, elements, per_chunk):
            payload = min(per_chunk, elements - first) * width
            record_head = key + varint(payload)
            f.write(varint(len(record_head) + payload) + record_head + b"\x01")
            f.seek(payload - 1, os.SEEK_CUR)
            starts.append(first)
        f.truncate(f.tell())
    return starts


def peak_resident_bytes():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) * 1024


class LargeList(unittest.TestCase):
    def test_more_than_2_to_the_31_values_read_into_one_array(self):
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, "symmetries.chunks")
            starts = write_sparse_chunks(name, SYMMETRIES_KEY, ELEMENTS, 1)
            values = qarnmessages_arrays.read(name, "GridControl", "symmetries", chunked=True)
        self.assertEqual(values.dtype, numpy.bool_)
        self.assertEqual(values.size, ELEMENTS)
        self.assertEqual(numpy.flatnonzero(values).tolist(), starts)

    def test_a_file_read_holds_the_array_and_little_more(self):
        # Run first in a fresh process, so that its peak is this read's.
        elements = 128 << 20
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, "values.chunks")
            write_sparse_chunks(name, VALUES_KEY, elements, 8)
            before = peak_resident_bytes()
            values = qarnmessages_arrays.read(name, "Vector64", "values", chunked=True)
            grown = peak_resident_bytes() - before
        self.assertEqual(values.size, elements)
        self.assertLessEqual(grown, values.nbytes + (16 << 20), "the file's pages are given back behind the copy")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
