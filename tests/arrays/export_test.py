"""qarnmsg export: a numeric list of plain, delimited and chunked records,
from files and pipes, to .npy and CSV, read back by NumPy.

Usage: export_test.py MODULES_DIR QARNMSG
"""
import os
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, QARNMSG = sys.argv[1:3]
sys.path[:0] = [MODULES_DIR]

import numpy  # noqa: E402
from google.protobuf.internal.encoder import _VarintBytes as varint  # noqa: E402
import concept_pb2  # noqa: E402,F401  (registers all four files)
import vector_pb2  # noqa: E402

VALUES = numpy.concatenate([numpy.linspace(-1, 1, 300001), [numpy.nan, -0.0, numpy.inf]])


def run(*args, data=None):
    return subprocess.run([QARNMSG, "export", *args], input=data, capture_output=True, check=False)


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.plain = cls.path("v.bin")
        record = vector_pb2.Vector64(name="v", values=VALUES, size_hint=[7, 300]).SerializeToString()
        with open(cls.plain, "wb") as f:
            f.write(record)
        cls.stream = cls.path("stream.bin")
        with open(cls.stream, "wb") as f:
            other = vector_pb2.Vector64(values=[5.0]).SerializeToString()
            f.write(varint(len(other)) + other + varint(len(record)) + record)
        cls.chunks = cls.path("v.chunks")
        subprocess.run([QARNMSG, "chunk", "Vector64", cls.plain, "--chunk-size", "64K", "-o", cls.chunks], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.folder.name, name)

    def load(self, name):
        if name.endswith(".csv"):
            return numpy.loadtxt(name, dtype=numpy.float64)
        return numpy.load(name)

    def test_every_input_form_to_every_format_reads_back_equal(self):
        inputs = {"plain": (self.plain, []), "delimited": (self.stream, ["--delimited", "--record", "1"]),
                  "chunked": (self.chunks, ["--chunked"])}
        for form, (name, options) in inputs.items():
            for piped in (False, True):
                for suffix in ("npy", "csv"):
                    with self.subTest(form=form, piped=piped, format=suffix):
                        out = self.path("out." + suffix)
                        with open(name, "rb") as f:
                            result = run("Vector64", *([] if piped else [name]), *options, "--field", "values",
                                         "-o", out, data=f.read() if piped else None)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        got = self.load(out)
                        self.assertEqual(got.dtype, numpy.float64)
                        self.assertEqual(got.tobytes(), VALUES.tobytes())

    def test_the_type_of_the_field_is_the_type_of_the_array(self):
        out = self.path("hint.npy")
        self.assertEqual(run("Vector64", self.plain, "--field", "size_hint", "-o", out).returncode, 0)
        got = numpy.load(out)
        self.assertEqual(got.dtype, numpy.uint32)
        self.assertEqual(got.tolist(), [7, 300])
        csv = run("Vector64", self.plain, "--field", "size_hint", "--format", "csv")
        self.assertEqual(csv.stdout, b"7\n300\n")

    def test_faults_leave_no_output_and_say_why(self):
        with open(self.plain, "rb") as f:
            cut = f.read()[:-100]
        out = self.path("cut.npy")
        for piped in (False, True):
            with self.subTest(piped=piped):
                if piped:
                    result = run("Vector64", "--field", "values", "-o", out, data=cut)
                else:
                    name = self.path("cut.bin")
                    with open(name, "wb") as f:
                        f.write(cut)
                    result = run("Vector64", name, "--field", "values", "-o", out)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(),
                                 r"^qarnmsg: .*: not a valid Messages.Vector64: offset \d+: "
                                 r"Messages.Vector64.values\[0\]: input ends inside a value")
                self.assertFalse(os.path.exists(out))
        full = run("Vector64", self.plain, "--field", "values", "-o", "/dev/full")
        self.assertEqual(full.returncode, 2)
        self.assertIn("No space left on device", full.stderr.decode())
        for args, message in [(["--field", "name"], "is no list"),
                              (["--field", "values", "--delimited"], "give --record N"),
                              (["--field", "values[0]"], "without an index"),
                              (["--field", "values", "--format", "xml"], "xml")]:
            with self.subTest(args=args):
                result = run("Vector64", self.plain, *args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(len(result.stderr.decode().strip().splitlines()), 1, result.stderr)
        past = run("Vector64", self.stream, "--delimited", "--record", "2", "--field", "values")
        self.assertEqual(past.returncode, 1)
        self.assertIn("--record 2 is past the end: the stream has 2 records", past.stderr.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
