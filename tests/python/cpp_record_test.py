"""Reads records written by C++ and writes them back.

Usage: cpp_record_test.py MODULES_DIR WRITER

WRITER writes each record kind to a file; Python must read every one and
serialize it back to the identical bytes.
"""
import os
import subprocess
import sys
import tempfile
import unittest

MODULES_DIR, WRITER = sys.argv[1], sys.argv[2]
sys.path.insert(0, MODULES_DIR)

import concept_pb2  # noqa: E402
import spatial_pb2  # noqa: E402

RECORDS = {"system.bin": concept_pb2.System, "topology.bin": spatial_pb2.Topology}


class CppRecords(unittest.TestCase):
    def test_python_reads_and_writes_back_identical_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([WRITER, folder], check=True)
            for file_name, message_type in RECORDS.items():
                with self.subTest(record=file_name):
                    with open(os.path.join(folder, file_name), "rb") as f:
                        written = f.read()
                    record = message_type()
                    record.ParseFromString(written)
                    self.assertGreater(len(written), 100)
                    self.assertEqual(record.SerializeToString(), written)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
