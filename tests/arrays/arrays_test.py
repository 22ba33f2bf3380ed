"""qarnmessages_arrays against Debian's protobuf runtime: every numeric field
type of the schema read from packed, unpacked, split, empty, streamed and
chunked records, refused records, and records written from arrays.

Usage: arrays_test.py MODULES_DIR QARNMSG
"""
import io
import mmap
import os
import struct
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, QARNMSG = sys.argv[1:3]
sys.path[:0] = [MODULES_DIR]

import numpy  # noqa: E402
from google.protobuf import symbol_database  # noqa: E402
import concept_pb2  # noqa: E402  (registers all four files)
import spatial_pb2  # noqa: E402
import vector_pb2  # noqa: E402
import qarnmessages_arrays as arrays  # noqa: E402

# One list of each numeric type of the schema, with values at the edges of
# the type: what the runtime reads them back as is the expectation.
CASES = [
    ("Vector64", "values", "float64", [1.5, -0.0, float("inf"), float("nan"), 2.0 ** -1074]),
    ("Vector32", "values", "float32", [1.5, -0.0, float("-inf"), 3.4e38]),
    ("UIndices", "values", "uint32", [0, 1, 127, 128, 2 ** 32 - 1]),
    ("Elements", "element_ids", "int32", [0, -1, 2 ** 31 - 1, -(2 ** 31), 300]),
    ("Meta", "children", "int64", [0, -1, 2 ** 63 - 1, -(2 ** 63)]),
    ("GridControl", "symmetries", "bool", [True, False, True]),
]
WIRE_TYPES = {"float64": 1, "float32": 5}
FIXED = {"float64": "<d", "float32": "<f"}


def message_class(type_name):
    return symbol_database.Default().GetSymbol("Messages." + type_name)


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_number(type_name, path):
    return message_class(type_name).DESCRIPTOR.fields_by_name[path].number


def encode_value(dtype, value):
    if dtype in FIXED:
        return struct.pack(FIXED[dtype], value)
    return varint(int(value))


def unpacked(type_name, path, dtype, values):
    """Each value with its own key, as an older writer may send them."""
    key = varint(field_number(type_name, path) << 3 | WIRE_TYPES.get(dtype, 0))
    return b"".join(key + encode_value(dtype, v) for v in values)


def packed(type_name, path, dtype, values):
    payload = b"".join(encode_value(dtype, v) for v in values)
    return varint(field_number(type_name, path) << 3 | 2) + varint(len(payload)) + payload


def runtime_list(type_name, path, data):
    message = message_class(type_name)()
    message.ParseFromString(data)
    return list(getattr(message, path))


def delimited(*records):
    return b"".join(varint(len(r)) + r for r in records)


def qarnmsg(*args, data=b""):
    return subprocess.run([QARNMSG, *args], input=data, capture_output=True, check=False)


class ReadsAsTheRuntime(unittest.TestCase):
    def check(self, type_name, path, dtype, data, **where):
        got = arrays.read(data, type_name, path, **where)
        self.assertEqual(got.dtype, numpy.dtype(dtype))
        return got

    def assertSameValues(self, got, expected):
        numpy.testing.assert_array_equal(got, numpy.array(expected, dtype=got.dtype))
        # -0.0 and NaN payloads keep their bits.
        self.assertEqual(got.tobytes(), numpy.array(expected, dtype=got.dtype).tobytes())

    def test_every_numeric_type_in_every_encoding(self):
        for type_name, path, dtype, values in CASES:
            half = len(values) // 2
            encodings = {
                "packed": packed(type_name, path, dtype, values),
                "unpacked": unpacked(type_name, path, dtype, values),
                "split": packed(type_name, path, dtype, values[:half]) + packed(type_name, path, dtype, values[half:]),
                "mixed": unpacked(type_name, path, dtype, values[:half]) + packed(type_name, path, dtype, values[half:]),
                "empty": packed(type_name, path, dtype, []),
                "absent": b"",
            }
            for name, data in encodings.items():
                with self.subTest(type=type_name, encoding=name):
                    expected = runtime_list(type_name, path, data)
                    self.assertSameValues(self.check(type_name, path, dtype, data), expected)

    def test_a_fixed_width_block_in_a_buffer_is_a_read_only_view(self):
        data = vector_pb2.Vector64(name="n", values=numpy.arange(1000.0)).SerializeToString()
        # Odd offsets too: the view need not be aligned.
        for shift in (0, 1, 3):
            with self.subTest(shift=shift):
                buffer = bytearray(b"\0" * shift + data)
                got = arrays.read(memoryview(buffer)[shift:], "Vector64", "values")
                self.assertFalse(got.flags.writeable)
                self.assertSameValues(got, numpy.arange(1000.0))
                # The view holds the buffer: it cannot be resized under it.
                with self.assertRaises(BufferError):
                    buffer.extend(b"x")
        varints = arrays.read(vector_pb2.UIndices(values=[1, 2]).SerializeToString(), "UIndices", "values")
        self.assertTrue(varints.flags.writeable)

    def test_sources(self):
        data = vector_pb2.Vector64(values=[1.0, 2.0, 3.0]).SerializeToString()
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, "v.bin")
            with open(name, "wb") as f:
                f.write(data)
            with open(name, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                view = arrays.read(mapped, "Vector64", "values")
                self.assertSameValues(view, [1.0, 2.0, 3.0])
                del view
            with open(name, "rb") as f:
                self.assertSameValues(arrays.read(f, "Messages.Vector64", "values"), [1.0, 2.0, 3.0])
            from_file = arrays.read(name, "Vector64", "values")
            self.assertTrue(from_file.flags.writeable, "a file's values are copied, not mapped")
            self.assertSameValues(from_file, [1.0, 2.0, 3.0])
            empty = os.path.join(folder, "empty.bin")
            open(empty, "wb").close()
            self.assertEqual(len(arrays.read(empty, "Vector64", "values")), 0)
            with self.assertRaisesRegex(OSError, "no such file"):
                arrays.read(os.path.join(folder, "missing"), "Vector64", "values")
        self.assertSameValues(arrays.read(io.BytesIO(data), "Vector64", "values"), [1.0, 2.0, 3.0])
        with self.assertRaisesRegex(TypeError, "binary mode"):
            arrays.read(io.StringIO("x"), "Vector64", "values")
        with self.assertRaisesRegex(TypeError, "not int"):
            arrays.read(3, "Vector64", "values")

    def test_paths_through_sub_messages_merge_as_the_runtime_does(self):
        cells = spatial_pb2.Topology(cells=vector_pb2.Elements(element_indices=[1, 2])).SerializeToString()
        more = spatial_pb2.Topology(cells=vector_pb2.Elements(element_indices=[3])).SerializeToString()
        got = arrays.read(cells + more, "Topology", "cells.element_indices")
        self.assertSameValues(got, spatial_pb2.Topology.FromString(cells + more).cells.element_indices)
        function = concept_pb2.Function(data=[vector_pb2.Vector64(values=[1.0]), vector_pb2.Vector64(),
                                              vector_pb2.Vector64(values=[2.0, 3.0])])
        data = function.SerializeToString()
        self.assertSameValues(arrays.read(data, "Function", "data[2].values"), [2.0, 3.0])
        self.assertSameValues(arrays.read(data, "Function", "data[5].values"), [])
        values, offsets = arrays.read_all(data, "Function", "data[*].values")
        self.assertSameValues(values, [1.0, 2.0, 3.0])
        self.assertEqual(offsets.tolist(), [0, 1, 1, 3])
        # Elements of a list inside a singular sub-message that occurs
        # twice are numbered across both occurrences, as merging numbers them.
        model = lambda vs: concept_pb2.Model(default_data=vector_pb2.Record64(  # noqa: E731
            data=[vector_pb2.Vector64(values=v) for v in vs])).SerializeToString()
        twice = model([[1.0], [2.0]]) + model([[3.0, 4.0]])
        merged = concept_pb2.Model.FromString(twice)
        self.assertSameValues(arrays.read(twice, "Model", "default_data.data[2].values"),
                              list(merged.default_data.data[2].values))
        values, offsets = arrays.read_all(twice, "Model", "default_data.data[*].values")
        self.assertEqual(offsets.tolist(), [0, 1, 2, 4])

    def test_bad_paths_and_types(self):
        data = b""
        for type_name, path, message in [
            ("Vector64", "valuez", "has no field 'valuez'"),
            ("Vector64", "name", "is no list"),
            ("Function", "inputs", "is no list of numbers"),
            ("Vector64", "components", "is no list"),
            ("Vector64", "values[1]", "without an index"),
            ("Function", "data.values", "is repeated: give an index"),
            ("Function", "data[*].values", "use read_all"),
            ("Vector6", "values", "Vector64"),
        ]:
            with self.subTest(path=path), self.assertRaisesRegex(ValueError, message):
                arrays.read(data, type_name, path)
        with self.assertRaisesRegex(ValueError, "one \\[\\*\\]"):
            arrays.read_all(data, "Vector64", "values")
        with self.assertRaisesRegex(ValueError, "a chunked input is one record"):
            arrays.read(data, "Vector64", "values", record=0, chunked=True)


class RefusesWhatTheRuntimeRefuses(unittest.TestCase):
    def test_refused_records_name_the_checkers_fault(self):
        good = vector_pb2.Vector64(name="n", values=[1.0, 2.0]).SerializeToString()
        for name, data in [
            ("truncated", good[:-3]),
            ("bad packed length", packed("Vector64", "values", "float64", [1.0])[:-1] + b"\x00"[:0] + b""),
            ("invalid UTF-8 elsewhere", b"\x0a\x01\xff" + good),
            ("end-group key", good + b"\x0c"),
        ]:
            if name == "bad packed length":
                data = b"\x52\x03\x00\x00\x00"
            with self.subTest(record=name):
                check = qarnmsg("check", "Vector64", data=data)
                self.assertEqual(check.returncode, 1)
                located = check.stderr.decode().strip().split(": ", 2)[2]
                with self.assertRaises(ValueError) as refused:
                    arrays.read(data, "Vector64", "values")
                self.assertEqual(str(refused.exception), "not a valid Messages.Vector64: " + located)


class StreamsAndChunks(unittest.TestCase):
    def test_a_record_of_a_stream(self):
        records = [vector_pb2.Vector64(values=[float(i)] * i).SerializeToString() for i in range(4)]
        stream = delimited(*records)
        for index in range(4):
            with self.subTest(record=index):
                got = arrays.read(stream, "Vector64", "values", record=index)
                numpy.testing.assert_array_equal(got, [float(index)] * index)
        with self.assertRaisesRegex(ValueError, "--record 4 is past the end: the stream has 4 records"):
            arrays.read(stream, "Vector64", "values", record=4)
        broken = delimited(records[0], b"\x52\x09\x00")
        with self.assertRaisesRegex(ValueError, "^not a valid Messages.Vector64: record 1: offset 3: "):
            arrays.read(broken, "Vector64", "values", record=1)

    def test_chunked_records_concatenate_their_pieces(self):
        for type_name, path, dtype, values in CASES:
            repeated = (values * 200)[:900]
            message = message_class(type_name)()
            getattr(message, path).extend(repeated)
            plain = message.SerializeToString()
            chunks = qarnmsg("chunk", type_name, "--chunk-size", "100", data=plain)
            self.assertEqual(chunks.returncode, 0, chunks.stderr)
            with self.subTest(type=type_name):
                self.assertGreater(len(chunks.stdout), len(plain) + 10, "the list is cut into several chunks")
                got = arrays.read(chunks.stdout, type_name, path, chunked=True)
                self.assertEqual(got.tobytes(), numpy.array(runtime_list(type_name, path, plain), dtype=dtype).tobytes())
        with self.assertRaisesRegex(ValueError, "holds no chunk"):
            arrays.read(b"", "Vector64", "values", chunked=True)
        good = qarnmsg("chunk", "Vector64", "--chunk-size", "20",
                       data=vector_pb2.Vector64(values=[1.0] * 5).SerializeToString()).stdout
        with self.assertRaisesRegex(ValueError, "^not a valid chunked Messages.Vector64: chunk [1-9]: offset"):
            arrays.read(good[:-2], "Vector64", "values", chunked=True)


class WritesAsTheRuntime(unittest.TestCase):
    def test_write_gives_the_runtimes_bytes(self):
        for type_name, path, dtype, values in CASES:
            with self.subTest(type=type_name):
                expected = message_class(type_name)()
                getattr(expected, path).extend(values)
                rest = message_class(type_name)()
                got = arrays.write(rest, {path: numpy.array(values, dtype=dtype)})
                self.assertEqual(got, expected.SerializeToString())
                self.assertEqual(arrays.write(rest, {path: numpy.array([], dtype=dtype)}), b"")

    def test_the_rest_of_the_record_comes_from_the_message(self):
        message = vector_pb2.Vector64(name="v", values=[9.0], size_hint=[4], units="m")
        expected = vector_pb2.Vector64(name="v", values=[1.0, 2.0], size_hint=[4], units="m")
        self.assertEqual(arrays.write(message, {"values": [1.0, 2.0]}), expected.SerializeToString())
        function = concept_pb2.Function(name="f", data=[vector_pb2.Vector64(), vector_pb2.Vector64(name="b")])
        expected = concept_pb2.Function()
        expected.CopyFrom(function)
        expected.data[1].values.extend([5.0, 6.0])
        self.assertEqual(arrays.write(function, {"data[1].values": [5.0, 6.0]}), expected.SerializeToString())
        with self.assertRaisesRegex(ValueError, r"data\[2\] is past the end: data has 2 elements"):
            arrays.write(function, {"data[2].values": [1.0]})
        cells = spatial_pb2.Topology(name="t")
        cells.cells.element_indices.extend([0, 7])
        self.assertEqual(arrays.write(spatial_pb2.Topology(name="t"), {"cells.element_indices": numpy.array([0, 7])}),
                         cells.SerializeToString())

    def test_values_that_do_not_fit_are_refused(self):
        rest = vector_pb2.UIndices()
        self.assertEqual(arrays.write(rest, {"values": numpy.array([1, 2], dtype=numpy.int64)}),
                         vector_pb2.UIndices(values=[1, 2]).SerializeToString())
        for values, message in [(numpy.array([-1]), "int64 values do not fit uint32"),
                                (numpy.array([2 ** 32]), "int64 values do not fit uint32"),
                                (numpy.array([1.5]), "float64 values do not fit uint32")]:
            with self.subTest(values=values), self.assertRaisesRegex(TypeError, message):
                arrays.write(rest, {"values": values})
        with self.assertRaisesRegex(ValueError, "one-dimensional"):
            arrays.write(rest, {"values": numpy.zeros((2, 2), dtype=numpy.uint32)})
        with self.assertRaisesRegex(TypeError, "float64 values do not fit float32"):
            arrays.write(vector_pb2.Vector32(), {"values": numpy.array([0.1])})

    def test_lists_past_what_a_list_holds_are_refused_before_they_are_read(self):
        # Zeros the kernel has not handed out yet: refused before any is touched,
        # both where the list is spliced into the record and where the message holds it.
        for count in (2 ** 31, 2 ** 32 + 5):
            values = numpy.zeros(count, dtype=bool)
            for message, path in [(concept_pb2.Variables(), "bool_values"),
                                  (spatial_pb2.Topology(), "grid_control.symmetries")]:
                with self.subTest(count=count, path=path), self.assertRaisesRegex(
                        ValueError, r"\.%s: %d values are beyond the runtime's 2\^31-1 elements of a list"
                        % (path.split(".")[-1], count)):
                    arrays.write(message, {path: values})

    def test_write_chunked_reads_back_as_the_record(self):
        for type_name, path, dtype, values in CASES:
            with self.subTest(type=type_name):
                repeated = numpy.array((values * 300)[:1000], dtype=dtype)
                message = message_class(type_name)()
                out = io.BytesIO()
                arrays.write_chunked(message, {path: repeated}, out, chunk_size=64)
                back = arrays.read(out.getvalue(), type_name, path, chunked=True)
                self.assertEqual(back.tobytes(), repeated.tobytes())
                merged = qarnmsg("unchunk", type_name, data=out.getvalue())
                self.assertEqual(merged.returncode, 0, merged.stderr)
                expected = message_class(type_name)()
                getattr(expected, path).extend(repeated.tolist())
                self.assertEqual(merged.stdout, expected.SerializeToString())

    def test_write_chunked_to_a_file_keeps_the_rest(self):
        message = spatial_pb2.Topology(name="mesh", cells=vector_pb2.Elements(element_types=[3, 3]))
        indices = numpy.arange(10000, dtype=numpy.uint32)
        with tempfile.TemporaryDirectory() as folder:
            name = os.path.join(folder, "mesh.chunks")
            arrays.write_chunked(message, {"cells.element_indices": indices}, name, chunk_size=4096)
            self.assertEqual(os.listdir(folder), ["mesh.chunks"])
            numpy.testing.assert_array_equal(arrays.read(name, "Topology", "cells.element_indices", chunked=True),
                                             indices)
            merged = spatial_pb2.Topology.FromString(qarnmsg("unchunk", "Topology", name).stdout)
            self.assertEqual(merged.name, "mesh")
            self.assertEqual(list(merged.cells.element_types), [3, 3])
            with self.assertRaisesRegex(ValueError, "not even one value"):
                arrays.write_chunked(spatial_pb2.Topology(), {"cells.element_indices": indices}, name, chunk_size=3)
            with self.assertRaisesRegex(ValueError, "cannot span chunks"):
                arrays.write_chunked(concept_pb2.Function(data=[vector_pb2.Vector64()]),
                                     {"data[0].values": [1.0]}, name)
            self.assertEqual(os.listdir(folder), ["mesh.chunks"], "a refused write leaves no file behind")
        with self.assertRaisesRegex(OSError, "No space left|no space"):
            arrays.write_chunked(message, {"cells.element_indices": indices}, "/dev/full")

        class Failing(io.RawIOBase):
            def write(self, data):
                raise OSError("disk on fire")
        with self.assertRaisesRegex(OSError, "disk on fire"):
            arrays.write_chunked(message, {"cells.element_indices": indices}, Failing())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
