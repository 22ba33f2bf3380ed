"""A list of more than 2^31-1 elements, which no protobuf runtime can hold,
read from a chunked record into one array: a sparse file of bools, each
chunk's first value set, so that order and places are checked too.

Usage: large_list_test.py MODULES_DIR
"""
import os
import sys
import tempfile
import unittest

sys.path[:0] = [sys.argv[1]]

import numpy  # noqa: E402
import qarnmessages_arrays  # noqa: E402

ELEMENTS = 2 ** 31 + 2 ** 20 + 3
CHUNK_VALUES = 64 << 20
SYMMETRIES_KEY = b"\x5a"  # GridControl.symmetries, field 11, length-delimited


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def write_sparse_chunks(name):
    """Chunks of packed bools, all false but the first of each: the zeros
    stay holes in the file. Returns the index of each chunk's first value."""
    starts = []
    with open(name, "wb") as f:
        for first in range(0, ELEMENTS, CHUNK_VALUES):
            count = min(CHUNK_VALUES, ELEMENTS - first)
            record_head = SYMMETRIES_KEY + varint(count)
            f.write(varint(len(record_head) + count) + record_head + b"\x01")
            f.seek(count - 1, os.SEEK_CUR)
            starts.append(first)
        f.truncate(f.tell())
    return starts


class LargeList(unittest.TestCase):
    def test_more_than_2_to_the_31_values_read_into_one_array(self):
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, "symmetries.chunks")
            starts = write_sparse_chunks(name)
            values = qarnmessages_arrays.read(name, "GridControl", "symmetries", chunked=True)
        self.assertEqual(values.dtype, numpy.bool_)
        self.assertEqual(values.size, ELEMENTS)
        self.assertEqual(numpy.flatnonzero(values).tolist(), starts)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
