"""Python's chunked reader follows the C++ library's rules: the framing and
its limits, whole chunks only, streams read to their real end, and lists
held within the runtime's limit.

Usage: chunked_reader_test.py MODULES_DIR PYTHON_SOURCE_DIR
"""
import io
import os
import sys
import unittest
import warnings

MODULES_DIR, SOURCE_DIR = sys.argv[1:3]
sys.path[:0] = [MODULES_DIR, SOURCE_DIR]

import concept_pb2  # noqa: E402
import spatial_pb2  # noqa: E402
import vector_pb2  # noqa: E402
import qarnmessages_chunked as chunked  # noqa: E402


def chunk(record):
    return chunked._varint(len(record)) + record


BEYOND = "is beyond the protobuf runtime's 2 GiB limit for a record"


def read(data, message_class=vector_pb2.Vector64):
    message = message_class()
    chunked.read_chunked(io.BytesIO(data), message)
    return message


class Framing(unittest.TestCase):
    def test_prefixes_the_cpp_library_reads(self):
        cases = {
            "six bytes": "83 80 80 80 80 00 0a 01 61",
            "ten bytes": "83 80 80 80 80 80 80 80 80 00 0a 01 61",
            "one byte": "03 0a 01 61",
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertEqual(read(bytes.fromhex(data)).name, "a")

    def test_refusals_name_chunk_offset_and_fault(self):
        second = "03 0a 01 61 "
        cases = [
            ("80 80 80 80 80 80 80 80 80 02", 0, "length prefix overflows 64 bits"),
            ("80 80 80 80 80 80 80 80 80 80 01", 0, "length prefix overflows 64 bits"),
            ("80 80 80 80 80 80 80 80 80 01", 0, "length prefix of 9223372036854775808 bytes " + BEYOND),
            (second + "80 80 80 80 08", 4, "length prefix of 2147483648 bytes " + BEYOND),
            (second + "80 80", 4, "input ends inside the length prefix"),
            (second + "ff ff ff ff 07 0a 01 61", 4,
             "length prefix announces 2147483647 bytes but the input ends after 3"),
        ]
        for data, offset, text in cases:
            with self.subTest(data):
                message = vector_pb2.Vector64(name="kept?")
                with self.assertRaises(chunked.ChunkError) as raised:
                    chunked.read_chunked(io.BytesIO(bytes.fromhex(data)), message)
                chunk_index = 1 if offset else 0
                self.assertEqual((raised.exception.chunk, raised.exception.offset), (chunk_index, offset))
                self.assertEqual(str(raised.exception), "chunk %d at byte %d: %s" % (chunk_index, offset, text))
                self.assertEqual(message.ByteSize(), 0)

    def test_a_claimed_length_is_not_allocated_before_it_arrives(self):
        asked = []

        class Recorded(io.BytesIO):
            def read(self, size=-1):
                asked.append(size)
                return super().read(size)

        with self.assertRaisesRegex(chunked.ChunkError, "announces 2147483647 bytes but the input ends after 3"):
            chunked.read_chunked(Recorded(bytes.fromhex("ff ff ff ff 07 0a 01 61")), vector_pb2.Vector64())
        self.assertLessEqual(max(asked), chunked.DEFAULT_CHUNK_BYTES)


class WholeChunks(unittest.TestCase):
    """The runtime stops at a zero or end-group key and keeps what came
    before; C++ refuses such a chunk, wherever the key is."""

    REFUSED = {
        "zero key inside": b"\x0a\x01a\x00\x32\x06hidden",
        "zero key last": b"\x0a\x01a\x00",
        "zero key of two bytes last": b"\x0a\x01a\x80\x00",
        "end-group key last": b"\x0a\x01a\x0c",
        "end-group key of two bytes last": b"\x0a\x01a\x84\x01",
        "end-group key alone": b"\x0c",
    }
    # Their last byte could be such a key, and is not.
    READ = {
        "string ending in 00": b"\x0a\x01\x00",
        "string ending in 0c": b"\x0a\x01\x0c",
        "packed zeros": b"\x5a\x03\x00\x00\x00",
        "empty unknown group": b"\x0a\x01a\x0b\x0c",
    }

    def test_a_chunk_the_runtime_reads_only_in_part_is_refused(self):
        for name, record in self.REFUSED.items():
            for reader in ("read_chunked", "iter_chunks"):
                with self.subTest(name, reader=reader), warnings.catch_warnings(record=True) as warned:
                    data = chunk(b"\x0a\x01z") + chunk(record)
                    with self.assertRaises(chunked.ChunkError) as raised:
                        if reader == "read_chunked":
                            read(data)
                        else:
                            list(chunked.iter_chunks(io.BytesIO(data), vector_pb2.Vector64))
                    self.assertTrue(str(raised.exception).startswith(
                        "chunk 1 at byte 4: the %d bytes of the chunk do not parse as Messages.Vector64" % len(record)))
                    self.assertEqual(warned, [])

    def test_a_chunk_read_whole_is_kept(self):
        for name, record in self.READ.items():
            with self.subTest(name):
                self.assertEqual(read(chunk(record)).SerializeToString(), record)

    def test_a_callers_warning_filter_changes_nothing(self):
        for action in ("error", "ignore"):
            with self.subTest(action), warnings.catch_warnings():
                warnings.simplefilter(action)
                with self.assertRaises(chunked.ChunkError):
                    read(chunk(self.REFUSED["zero key last"]))
                self.assertEqual(read(chunk(b"\x0a\x01a")).name, "a")


class Trickle(io.RawIOBase):
    """A raw stream that returns at most three bytes a read, as a pipe may."""

    def __init__(self, data):
        self.data = memoryview(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        size = min(3, len(buffer), len(self.data))
        buffer[:size], self.data = self.data[:size], self.data[size:]
        return size


class Streams(unittest.TestCase):
    def setUp(self):
        self.values = vector_pb2.Vector64(name="v", values=[float(i) for i in range(1000)])
        out = io.BytesIO()
        self.chunks = chunked.write_chunked(self.values, out, 2000)
        self.stream = out.getvalue()

    def test_short_reads_are_not_the_end(self):
        message = vector_pb2.Vector64()
        self.assertEqual(chunked.read_chunked(Trickle(self.stream), message), self.chunks)
        self.assertEqual(message, self.values)

    def test_a_non_blocking_pipe_without_data_fails(self):
        for buffering in (0, -1):
            with self.subTest(buffering=buffering):
                read_end, write_end = os.pipe()
                # The first chunk is there, the rest is not yet written.
                first = self.stream[:len(chunk(next(self._records())))]
                os.write(write_end, first)
                os.set_blocking(read_end, False)
                with open(read_end, "rb", buffering=buffering) as stream:
                    message = vector_pb2.Vector64()
                    with self.assertRaises(chunked.ChunkError) as raised:
                        chunked.read_chunked(stream, message)
                    self.assertEqual(str(raised.exception), "chunk 1 at byte %d: reading the input failed: "
                                     "Resource temporarily unavailable (it is non-blocking)" % len(first))
                    self.assertEqual(message.ByteSize(), 0)
                os.close(write_end)

    def _records(self):
        reader = chunked._Reader(io.BytesIO(self.stream))
        while True:
            record = reader.next_record()
            if record is None:
                return
            yield record


class ListLimit(unittest.TestCase):
    """The runtime's limit, lowered so that small streams reach it."""

    LIMIT = 10

    def setUp(self):
        self.saved, chunked.MAX_LIST_ELEMENTS = chunked.MAX_LIST_ELEMENTS, self.LIMIT

    def tearDown(self):
        chunked.MAX_LIST_ELEMENTS = self.saved

    def test_a_list_that_would_pass_the_limit_is_refused(self):
        def grid(**fields):
            return spatial_pb2.Topology(grid_control=spatial_pb2.GridControl(**fields)).SerializeToString()

        bounds = vector_pb2.Extrema(min=[0.5] * 4)
        unpacked_bools = b"\x38\x01" * 4
        # An unknown group of field 1, holding a group of field 2 and a varint.
        after_a_group = b"\x0b\x13\x08\x01\x14\x0c" + concept_pb2.Variables(bool_values=[True] * 4).SerializeToString()
        cases = [
            ("packed bools", concept_pb2.Variables, [concept_pb2.Variables(bool_values=[True] * 4)] * 3,
             "Messages.Variables.bool_values", 12),
            ("bools one key each", concept_pb2.Variables, [unpacked_bools] * 3, "Messages.Variables.bool_values", 12),
            ("bools after an unknown group", concept_pb2.Variables, [after_a_group] * 3,
             "Messages.Variables.bool_values", 12),
            ("strings", concept_pb2.Variables, [concept_pb2.Variables(int_names=["n"] * 6)] * 2,
             "Messages.Variables.int_names", 12),
            ("varints in a sub-message", spatial_pb2.Topology, [grid(size=[300] * 5)] * 3,
             "Messages.Topology.grid_control.size", 15),
            ("doubles two levels down", spatial_pb2.Topology, [grid(bounds=bounds)] * 3,
             "Messages.Topology.grid_control.bounds.min", 12),
            ("messages", spatial_pb2.Topology, [spatial_pb2.Topology(sparse_data=[{}] * 4)] * 3,
             "Messages.Topology.sparse_data", 12),
        ]
        for name, message_class, records, path, count in cases:
            with self.subTest(name):
                records = [r if isinstance(r, bytes) else r.SerializeToString() for r in records]
                data = b"".join(chunk(r) for r in records)
                message = message_class()
                with self.assertRaises(chunked.ChunkError) as raised:
                    chunked.read_chunked(io.BytesIO(data), message)
                last = len(records) - 1
                self.assertEqual(str(raised.exception), "chunk %d at byte %d: %s would hold %d elements, more than "
                                 "the %d a repeated field of the protobuf runtime holds"
                                 % (last, len(data) - len(chunk(records[-1])), path, count, self.LIMIT))
                self.assertEqual(message.ByteSize(), 0)

    def test_a_list_at_the_limit_is_read(self):
        data = b"".join(chunk(concept_pb2.Variables(bool_values=[True] * 5).SerializeToString()) for _ in range(2))
        self.assertEqual(len(read(data, concept_pb2.Variables).bool_values), self.LIMIT)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
