"""Every chunked input of the fuzz corpus and its regressions reads the same
through every reader: the C++ readers (compared by chunked_verdicts), the
Python module, and the qarnmsg executable for the regressions. One verdict,
one record, one chunk at fault and, for a refusal, the library's words.

Usage: reader_agreement_test.py MODULES_DIR VERDICTS QARNMSG INPUT_DIR...
(the last INPUT_DIR holds the regressions).
"""
import io
import os
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, VERDICTS, QARNMSG = sys.argv[1:4]
INPUT_DIRS = sys.argv[4:]
sys.path[:0] = [MODULES_DIR]

from google.protobuf import symbol_database  # noqa: E402
import concept_pb2  # noqa: E402,F401  (registers all four files)
import qarnmessages_chunked as chunked  # noqa: E402

# The fuzz targets' order: files in import order, messages as declared.
TYPES = [m.full_name for f in ("vector.proto", "spatial.proto", "meta.proto", "concept.proto")
         for m in symbol_database.Default().pool.FindFileByName(f).message_types_by_name.values()]


def cpp_verdicts():
    run = subprocess.run([VERDICTS, *INPUT_DIRS], capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError("the C++ readers disagree:\n" + run.stderr)
    verdicts, lines = {}, iter(run.stdout.splitlines())
    for line in lines:
        path, type_name, outcome, detail = line.split(" ")
        text = next(lines) if outcome == "error" else None
        verdicts[path] = (type_name, outcome, detail, text)
    return verdicts


def read_in_python(type_name, stream):
    message = symbol_database.Default().GetSymbol(type_name)()
    try:
        chunked.read_chunked(io.BytesIO(stream), message)
    except chunked.ChunkError as error:
        return "error", str(error.chunk), str(error)
    return "ok", message.SerializeToString().hex(), None


class ReadersAgree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.verdicts = cpp_verdicts()

    def test_there_are_inputs_of_both_kinds(self):
        outcomes = {outcome for _, outcome, _, _ in self.verdicts.values()}
        self.assertEqual(outcomes, {"ok", "error"})

    def test_python_reads_as_cpp(self):
        for path, (type_name, outcome, detail, text) in sorted(self.verdicts.items()):
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(type_name, TYPES[data[0] % len(TYPES)], path)
            py_outcome, py_detail, py_text = read_in_python(type_name, data[3:])
            with self.subTest(input=os.path.basename(path), type=type_name):
                self.assertEqual((py_outcome, py_detail), (outcome, detail),
                                 "Python: %s; C++: %s" % (py_text, text))
                if text is not None:
                    # Python may add the runtime's detail in parentheses.
                    self.assertTrue(py_text.startswith(text), "Python: %s; C++: %s" % (py_text, text))

    def test_the_executable_reads_the_regressions_as_the_library(self):
        regressions = os.path.abspath(INPUT_DIRS[-1])
        with tempfile.TemporaryDirectory() as work:
            stream_path, out_path = os.path.join(work, "in"), os.path.join(work, "out")
            for path, (type_name, outcome, detail, _) in sorted(self.verdicts.items()):
                if os.path.dirname(os.path.abspath(path)) != regressions:
                    continue
                with open(path, "rb") as f, open(stream_path, "wb") as stream:
                    stream.write(f.read()[3:])
                run = subprocess.run([QARNMSG, "unchunk", type_name, stream_path, "-o", out_path],
                                     capture_output=True, text=True)
                with self.subTest(input=os.path.basename(path)):
                    self.assertEqual(run.returncode, 0 if outcome == "ok" else 1, run.stderr)
                    if outcome == "ok":
                        with open(out_path, "rb") as out:
                            self.assertEqual(out.read().hex(), detail)
                    else:
                        self.assertFalse(os.path.exists(out_path))
                        self.assertIn("chunk %s:" % detail, run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
