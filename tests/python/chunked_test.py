"""Chunked records across languages: C++ writes, Python reads the same
record; Python writes the same bytes as C++; damaged streams fail at the
named chunk and leave the message cleared.

Usage: chunked_test.py MODULES_DIR PYTHON_SOURCE_DIR WRITE_CHUNKED
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, SOURCE_DIR, WRITER = sys.argv[1:4]
sys.path[:0] = [MODULES_DIR, SOURCE_DIR]

from google.protobuf import symbol_database, text_format  # noqa: E402
import concept_pb2  # noqa: E402,F401  (registers all four files)
import qarnmessages_chunked as chunked  # noqa: E402


def message_class(type_name):
    return symbol_database.Default().GetSymbol("Messages." + type_name)


class CrossLanguage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([WRITER, cls.dir.name], check=True)
        with open(os.path.join(cls.dir.name, "index"), encoding="ascii") as index:
            cls.streams = [line.split() for line in index]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def files(self, name, size):
        with open(os.path.join(self.dir.name, name + ".plain"), "rb") as f:
            plain = f.read()
        with open(os.path.join(self.dir.name, "%s.%s.chunked" % (name, size)), "rb") as f:
            stream = f.read()
        return plain, stream

    def test_python_reads_what_cpp_wrote(self):
        self.assertGreaterEqual(len(self.streams), 10)
        for name, type_name, size in self.streams:
            with self.subTest(record=name, chunk_bytes=size):
                plain, stream = self.files(name, size)
                message = message_class(type_name)()
                chunks = chunked.read_chunked(io.BytesIO(stream), message)
                self.assertEqual(message.SerializeToString(), plain)
                self.assertEqual(chunks > 1, len(plain) > int(size))
                pieces = list(chunked.iter_chunks(io.BytesIO(stream), message_class(type_name)))
                self.assertEqual(len(pieces), chunks)
                self.assertTrue(all(piece.ByteSize() <= int(size) for piece in pieces))

    def test_python_writes_the_bytes_cpp_wrote(self):
        for name, type_name, size in self.streams:
            with self.subTest(record=name, chunk_bytes=size):
                plain, stream = self.files(name, size)
                message = message_class(type_name).FromString(plain)
                out = io.BytesIO()
                chunked.write_chunked(message, out, int(size))
                self.assertTrue(out.getvalue() == stream, "Python's chunks differ from C++'s")

    def test_refusal_names_the_field(self):
        plain, _ = self.files("rich", 60)
        message = message_class("Topology").FromString(plain)
        with self.assertRaisesRegex(chunked.ChunkError, r"Messages\.Topology\.info takes 42 bytes, more than the 20"):
            chunked.write_chunked(message, io.BytesIO(), 20)

    def test_a_present_empty_sub_message_is_kept_or_refused(self):
        def topology(text):
            return text_format.Parse(text, message_class("Topology")())

        cases = [
            ("data {}", 1, "Messages.Topology.data takes 2 bytes, more than the 1"),
            ("data {}", 2, None),
            ("grid_control { bounds {} }", 4, "Messages.Topology.grid_control.bounds takes 2 bytes, more than the 1"),
            ("grid_control { basis: 5 bounds {} }", 5, None),
        ]
        for text, chunk_bytes, refusal in cases:
            with self.subTest(text, chunk_bytes=chunk_bytes):
                message, out = topology(text), io.BytesIO()
                if refusal:
                    with self.assertRaisesRegex(chunked.ChunkError, "^" + re.escape(refusal) + " that a chunk"):
                        chunked.write_chunked(message, out, chunk_bytes)
                    self.assertEqual(out.getvalue(), b"")
                    continue
                chunked.write_chunked(message, out, chunk_bytes)
                read = message_class("Topology")()
                chunked.read_chunked(io.BytesIO(out.getvalue()), read)
                self.assertEqual(read, message)

    def test_damaged_stream_fails_at_its_chunk_and_clears(self):
        plain, stream = self.files("rich", 200)
        offsets, reader = [], chunked._Reader(io.BytesIO(stream))
        while reader.next_record() is not None:
            offsets.append(reader.chunk_start)
        chunk = 3
        damaged = {
            "truncated": stream[:offsets[chunk] + 5],
            "corrupt": stream[:offsets[chunk] + 2] + b"\x0f" + stream[offsets[chunk] + 3:],
        }
        for kind, data in damaged.items():
            with self.subTest(kind):
                message = message_class("Topology").FromString(plain)
                with self.assertRaises(chunked.ChunkError) as raised:
                    chunked.read_chunked(io.BytesIO(data), message)
                self.assertEqual((raised.exception.chunk, raised.exception.offset), (chunk, offsets[chunk]))
                self.assertIn("chunk %d at byte %d: " % (chunk, offsets[chunk]), str(raised.exception))
                self.assertEqual(message.ByteSize(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
