"""The Python distribution as `cmake --install` lays it down.

Usage: installed_package_test.py BUILD_DIR PYTHON_DIR VERSION

Installs the python component of BUILD_DIR into a temporary prefix and checks
it from PYTHON_DIR there, used as a site folder the way Debian's python3 uses
dist-packages: the metadata names VERSION, the stubs name every message and
enum, and mypy reads the stubs from there.
"""
import ast
import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR, PYTHON_DIR, VERSION = sys.argv[1:4]
MODULES = ["vector_pb2", "spatial_pb2", "meta_pb2", "concept_pb2"]
# Written by hand beside the generated modules; it has no stub.
HAND_WRITTEN = ["qarnmessages_chunked"]

# A program that uses the messages as their types allow, and single lines
# that mypy must refuse, with what it must say.
ACCEPTED = """\
import concept_pb2
import vector_pb2

system = concept_pb2.System()
system.meta.name = "heat_exchanger"
system.meta.uid = 4711
name: str = system.meta.name
system.models.add().dofs.append("velocity")
revision = vector_pb2.Revision(major_rev=2)
"""
REJECTED = {
    "field_set_to_wrong_type": ('meta_pb2.Meta().uid = "4711"', "Incompatible types in assignment"),
    "field_read_as_wrong_type": ("uid: str = meta_pb2.Meta().uid", "Incompatible types in assignment"),
    "unknown_keyword": ('meta_pb2.Meta(nmae="x")', 'Unexpected keyword argument "nmae"'),
    "keyword_of_wrong_type": ('meta_pb2.Meta(uid="x")', 'Argument "uid" to "Meta" has incompatible type'),
    "unknown_message": ("meta_pb2.Mate()", 'has no attribute "Mate"'),
}
# Debian ships no stubs for the protobuf runtime itself.
MYPY_CONFIG = "[mypy]\n[mypy-google.protobuf.*]\nignore_missing_imports = True\n"


def setUpModule():
    global PREFIX, SITE_DIR
    PREFIX = tempfile.mkdtemp()
    subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "python", "--prefix", PREFIX],
                   check=True, stdout=subprocess.DEVNULL)
    SITE_DIR = os.path.join(PREFIX, PYTHON_DIR)
    sys.path.insert(0, SITE_DIR)


def tearDownModule():
    shutil.rmtree(PREFIX)


def descriptor_names(descriptor):
    """Names of the file's messages and enums, nested ones as Outer.Inner."""
    names = set()

    def walk(message, prefix):
        names.add(prefix + message.name)
        for enum in message.enum_types:
            names.add(prefix + message.name + "." + enum.name)
        for nested in message.nested_types:
            walk(nested, prefix + message.name + ".")

    for message in descriptor.message_types_by_name.values():
        walk(message, "")
    names.update(descriptor.enum_types_by_name)
    return names


def stub_class_names(path):
    names = set()

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                names.add(prefix + node.name)
                walk(node.body, prefix + node.name + ".")

    with open(path, encoding="utf-8") as f:
        walk(ast.parse(f.read(), filename=path).body, "")
    return names


class Metadata(unittest.TestCase):
    def test_version_and_modules_are_those_of_the_build(self):
        [dist] = importlib.metadata.distributions(name="qarnmessages", path=[SITE_DIR])
        self.assertEqual(dist.version, VERSION)
        self.assertEqual(dist.read_text("top_level.txt").split(), MODULES + HAND_WRITTEN)
        self.assertEqual(importlib.metadata.version("qarnmessages"), VERSION)

    def test_every_listed_module_imports(self):
        for module in MODULES + HAND_WRITTEN:
            with self.subTest(module=module):
                self.assertEqual(os.path.dirname(__import__(module).__file__), SITE_DIR)


class Stubs(unittest.TestCase):
    def test_each_stub_names_every_message_and_enum_of_its_module(self):
        for module in MODULES:
            with self.subTest(module=module):
                stub = os.path.join(SITE_DIR, module + "-stubs", "__init__.pyi")
                self.assertEqual(stub_class_names(stub), descriptor_names(__import__(module).DESCRIPTOR))

    @unittest.skipIf(shutil.which("mypy") is None, "mypy is not installed (scripts/install-deps.sh installs it)")
    def test_mypy_reads_the_installed_stubs(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "mypy.ini"), "w") as f:
                f.write(MYPY_CONFIG)
            with open(os.path.join(folder, "accepted.py"), "w") as f:
                f.write(ACCEPTED)
            for case, (line, _) in REJECTED.items():
                with open(os.path.join(folder, case + ".py"), "w") as f:
                    f.write("import meta_pb2\n" + line + "\n")
            # PYTHONPATH puts the folder on sys.path, where mypy treats it as
            # a site folder, as it does dist-packages.
            result = subprocess.run(
                ["mypy", "--config-file", "mypy.ini", "--cache-dir", os.path.join(folder, "cache"),
                 "accepted.py", *[case + ".py" for case in REJECTED]],
                cwd=folder, env=dict(os.environ, PYTHONPATH=SITE_DIR), capture_output=True, text=True)
        errors = {}
        for match in re.finditer(r"^(\w+)\.py:\d+: error: (.*)$", result.stdout, re.MULTILINE):
            errors.setdefault(match[1], []).append(match[2])
        self.assertNotIn("accepted", errors, result.stdout)
        for case, (_, message) in REJECTED.items():
            with self.subTest(case=case):
                self.assertTrue(any(message in error for error in errors.get(case, [])), result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
