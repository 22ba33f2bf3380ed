"""The build tree's Python folder holds the whole distribution.

Usage: build_tree_test.py FOLDER VERSION

With only FOLDER (python/modules of a build tree) on PYTHONPATH, every module
the metadata lists imports from it and importlib.metadata answers VERSION;
the RECORD lists exactly the folder's files, each with its hash and size.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

FOLDER, VERSION = sys.argv[1:3]

PROBE = """\
import importlib, importlib.metadata, json, os
dist = importlib.metadata.distribution("qarnmessages")
modules = dist.read_text("top_level.txt").split()
print(json.dumps({"version": importlib.metadata.version("qarnmessages"), "modules": modules,
                  "folders": [os.path.dirname(importlib.import_module(m).__file__) for m in modules]}))
"""


def folder_files(folder):
    names = set()
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        names.update(os.path.relpath(os.path.join(root, f), folder) for f in files)
    return names


class BuildTree(unittest.TestCase):
    def test_every_module_and_the_metadata_come_from_the_one_folder(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            result = subprocess.run([sys.executable, "-c", PROBE], cwd=elsewhere, capture_output=True, text=True,
                                    env=dict(os.environ, PYTHONPATH=FOLDER))
        self.assertEqual(result.returncode, 0, result.stderr)
        answer = json.loads(result.stdout)
        self.assertEqual(answer["version"], VERSION)
        self.assertEqual(answer["modules"],
                         ["vector_pb2", "spatial_pb2", "meta_pb2", "concept_pb2", "qarnmessages_chunked", "qarnmessages_arrays"])
        self.assertEqual({os.path.realpath(f) for f in answer["folders"]}, {os.path.realpath(FOLDER)})

    def test_record_lists_every_file_with_its_hash(self):
        import importlib.metadata
        [dist] = importlib.metadata.distributions(name="qarnmessages", path=[FOLDER])
        listed = {str(f): f for f in dist.files}
        self.assertEqual(set(listed), folder_files(FOLDER))
        for name, entry in listed.items():
            with self.subTest(file=name):
                if name.endswith(".dist-info/RECORD"):
                    self.assertIsNone(entry.hash)
                    continue
                with open(os.path.join(FOLDER, name), "rb") as f:
                    content = f.read()
                digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
                self.assertEqual((entry.hash.mode, entry.hash.value, entry.size), ("sha256", digest, len(content)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
