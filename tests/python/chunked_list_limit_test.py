"""A chunked list past the 2^31-1 elements that a repeated field of the
runtime holds is refused before it is merged: 64 MiB chunks of packed
false bools in a sparse file (about 2.2 GB long, some 130 KB on disk).

Usage: chunked_list_limit_test.py MODULES_DIR PYTHON_SOURCE_DIR
"""
import sys
import tempfile
import unittest

MODULES_DIR, SOURCE_DIR = sys.argv[1:3]
sys.path[:0] = [MODULES_DIR, SOURCE_DIR]

import concept_pb2  # noqa: E402
import qarnmessages_chunked as chunked  # noqa: E402

BOOL_VALUES_KEY = b"\x3a"
CHUNK_BYTES = 64 << 20


def write_sparse_bools(out, count):
    """Writes `count` false bools; returns the offset of each chunk."""
    offsets = []
    while count:
        block = min(count, CHUNK_BYTES - len(BOOL_VALUES_KEY) - 4)
        head = BOOL_VALUES_KEY + chunked._varint(block)
        offsets.append(out.tell())
        out.write(chunked._varint(len(head) + block) + head)
        out.seek(block - 1, 1)
        out.write(b"\x00")
        count -= block
    return offsets


class ListPastTheLimit(unittest.TestCase):
    def test_refused_at_the_chunk_that_passes_it(self):
        limit = chunked.MAX_LIST_ELEMENTS
        for past in (1000, 64 << 20):
            with self.subTest(elements=limit + past), tempfile.TemporaryFile() as stream:
                offsets = write_sparse_bools(stream, limit + past)
                stream.seek(0)
                message = concept_pb2.Variables()
                with self.assertRaises(chunked.ChunkError) as raised:
                    chunked.read_chunked(stream, message)
                block = CHUNK_BYTES - len(BOOL_VALUES_KEY) - 4
                index = limit // block
                held = min(limit + past, (index + 1) * block)
                self.assertEqual(str(raised.exception),
                                 "chunk %d at byte %d: Messages.Variables.bool_values would hold %d elements, more "
                                 "than the %d a repeated field of the protobuf runtime holds"
                                 % (index, offsets[index], held, limit))
                self.assertEqual(message.ByteSize(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
