"""What mypy --strict makes of code using the build tree's Python folder.

Usage: typing_test.py FOLDER

FOLDER (python/modules of a build tree) holds the modules with their stubs
and the stubs of google.protobuf that those refer to. Correct use of the
messages and of qarnmessages_chunked passes; each line of REJECTED fails with
its message. The hand-written stubs agree with the runtime: the chunked
module's with the module (mypy's stubtest), and every name the
google.protobuf stubs give exists on the runtime's objects.
"""
import ast
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

FOLDER = sys.argv[1]
sys.path.insert(0, FOLDER)
# Debian's mypy is the interpreter's own module.
NO_MYPY = importlib.util.find_spec("mypy") is None

ACCEPTED = """\
import io

import concept_pb2
import qarnmessages_chunked as chunked
import spatial_pb2
import vector_pb2

system = concept_pb2.System(notes=["hello"])
system.meta.name = "heat_exchanger"
system.meta.uid = 4711
name: str = system.meta.name
model = system.models.add()
model.dofs.append("velocity")
first_dof: str = system.models[0].dofs[0]
present: bool = system.HasField("meta")
revision = vector_pb2.Revision(major_rev=2)
wire: bytes = system.SerializeToString()
again = concept_pb2.System.FromString(wire)
again.ClearField("notes")

out = io.BytesIO()
chunks: int = chunked.write_chunked(spatial_pb2.Topology(), out, chunk_bytes=1 << 20)
for piece in chunked.iter_chunks(io.BytesIO(out.getvalue()), spatial_pb2.Topology):
    size: int = piece.ByteSize()
try:
    chunked.read_chunked(io.BytesIO(out.getvalue()), spatial_pb2.Topology())
except chunked.ChunkError as error:
    where: int | None = error.chunk
"""
# Each line runs after `import concept_pb2, io, meta_pb2, qarnmessages_chunked as chunked,
# spatial_pb2, vector_pb2` and `system = concept_pb2.System()`.
REJECTED = {
    "misspelled_field": ("system.meta.uidd = 1", '"Meta" has no attribute "uidd"'),
    "missing_attribute_read": ("print(system.nosuchfield)", '"System" has no attribute "nosuchfield"'),
    "field_of_wrong_type": ('system.meta.uid = "4711"',
                            'Incompatible types in assignment (expression has type "str", variable has type "int")'),
    "field_read_as_wrong_type": ("uid: str = system.meta.uid",
                                 'Incompatible types in assignment (expression has type "int", variable has type "str")'),
    "has_field_of_unknown_name": ('system.HasField("nosuch")',
                                  'Argument 1 to "HasField" of "System" has incompatible type "Literal[\'nosuch\']"'),
    "has_field_of_scalar": ('system.HasField("notes")',
                            'Argument 1 to "HasField" of "System" has incompatible type "Literal[\'notes\']"'),
    "has_field_without_message_fields": ('vector_pb2.Revision().HasField("major_rev")',
                                         'Argument 1 to "HasField" of "Message" has incompatible type'),
    "clear_field_of_unknown_name": ('system.ClearField("nosuch")',
                                    'Argument 1 to "ClearField" of "System" has incompatible type'),
    "repeated_element_of_wrong_type": ("system.notes.append(3)",
                                       'Argument 1 to "append" of "RepeatedScalarFieldContainer" has incompatible type "int"'),
    "repeated_element_read_as_wrong_type": ("dof: int = system.models[0].dofs[0]",
                                            'Incompatible types in assignment (expression has type "str", variable has type "int")'),
    "repeated_message_assigned": ("system.models[0] = system.models[0]", "Unsupported target for indexed assignment"),
    "unknown_keyword": ('meta_pb2.Meta(nmae="x")', 'Unexpected keyword argument "nmae" for "Meta"'),
    "keyword_of_wrong_type": ('meta_pb2.Meta(uid="x")', 'Argument "uid" to "Meta" has incompatible type "str"'),
    "unknown_message": ("meta_pb2.Mate()", 'Module has no attribute "Mate"'),
    "merge_of_other_type": ("system.MergeFrom(meta_pb2.Meta())", 'Argument 1 to "MergeFrom" of "Message" has incompatible type "Meta"'),
    "chunked_to_a_path": ('chunked.write_chunked(system, "system.chunked")',
                          'Argument 2 to "write_chunked" has incompatible type "str"'),
    "chunk_of_its_class": ("for piece in chunked.iter_chunks(io.BytesIO(), spatial_pb2.Topology): piece.uidd",
                           '"Topology" has no attribute "uidd"'),
}
PRELUDE = ("import io\nimport concept_pb2, meta_pb2, spatial_pb2, vector_pb2\n"
           "import qarnmessages_chunked as chunked\nsystem = concept_pb2.System()\n")


def run_mypy(folder, programs):
    """mypy --strict's errors for each of `programs` (name: source), by name."""
    with tempfile.TemporaryDirectory() as work:
        for name, source in programs.items():
            with open(os.path.join(work, name + ".py"), "w") as f:
                f.write(source)
        # No configuration: nothing is ignored. PYTHONPATH puts the folder on
        # sys.path, where mypy treats it as it treats dist-packages.
        result = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--config-file", os.devnull, "--cache-dir", os.path.join(work, "cache"),
             *[name + ".py" for name in programs]],
            cwd=work, env=dict(os.environ, PYTHONPATH=folder), capture_output=True, text=True)
    errors = {name: [] for name in programs}
    for match in re.finditer(r"^(\w+)\.py:\d+: error: (.*)$", result.stdout, re.MULTILINE):
        errors[match[1]].append(match[2])
    return errors, result.stdout + result.stderr


@unittest.skipIf(NO_MYPY, "mypy is not installed (scripts/install-deps.sh installs it)")
class Mypy(unittest.TestCase):
    def check(self, folder):
        programs = {"accepted": ACCEPTED}
        programs.update({case: PRELUDE + line + "\n" for case, (line, _) in REJECTED.items()})
        errors, output = run_mypy(folder, programs)
        self.assertEqual(errors["accepted"], [], output)
        for case, (_, message) in REJECTED.items():
            with self.subTest(case=case):
                self.assertEqual(len(errors[case]), 1, output)
                self.assertIn(message, errors[case][0])

    def test_strict_passes_correct_use_and_refuses_each_mistake(self):
        self.check(FOLDER)

    def test_stubs_beside_another_distributions_google_stubs(self):
        # Debian's python3-typeshed puts google-stubs/__init__.pyi (for
        # google.cloud) into the dist-packages our stubs install to.
        with tempfile.TemporaryDirectory() as shared:
            copy = os.path.join(shared, "site")
            shutil.copytree(FOLDER, copy)
            open(os.path.join(copy, "google-stubs", "__init__.pyi"), "w").close()
            self.check(copy)


class HandWrittenStubs(unittest.TestCase):
    @unittest.skipIf(NO_MYPY, "mypy is not installed (scripts/install-deps.sh installs it)")
    def test_chunked_stub_agrees_with_the_module(self):
        result = subprocess.run(
            [sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", os.devnull, "qarnmessages_chunked"],
            env=dict(os.environ, PYTHONPATH=FOLDER), capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipIf(NO_MYPY, "mypy is not installed (scripts/install-deps.sh installs it)")
    def test_stubs_pass_strict_themselves(self):
        # In a site folder mypy keeps a stub's own errors quiet, and a name it
        # cannot resolve becomes Any; checked as sources here, nothing is quiet.
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(os.path.join(FOLDER, "google-stubs", "protobuf"), os.path.join(work, "google", "protobuf"))
            open(os.path.join(work, "google", "__init__.pyi"), "w").close()
            shutil.copy(os.path.join(FOLDER, "qarnmessages_chunked-stubs", "__init__.pyi"),
                        os.path.join(work, "qarnmessages_chunked.pyi"))
            result = subprocess.run(
                [sys.executable, "-m", "mypy", "--strict", "--no-site-packages", "--config-file", os.devnull,
                 "--cache-dir", os.path.join(work, "cache"), "google", "qarnmessages_chunked.pyi"],
                cwd=work, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_every_name_of_the_protobuf_stubs_exists_at_run_time(self):
        import concept_pb2
        from google.protobuf import message, struct_pb2

        system = concept_pb2.System()
        field = system.DESCRIPTOR.fields_by_name["models"]
        # Our schemas have no enum and no oneof; the runtime's struct.proto has.
        null_value = struct_pb2.DESCRIPTOR.enum_types_by_name["NullValue"]
        # One run-time object of each stub class, or the class itself.
        objects = {
            "message.pyi": {"Message": system, "Error": message.Error, "DecodeError": message.DecodeError,
                            "EncodeError": message.EncodeError},
            "descriptor.pyi": {"DescriptorBase": system.DESCRIPTOR, "FileDescriptor": system.DESCRIPTOR.file,
                               "Descriptor": system.DESCRIPTOR, "FieldDescriptor": field,
                               "OneofDescriptor": struct_pb2.Value.DESCRIPTOR.oneofs_by_name["kind"],
                               "EnumValueDescriptor": null_value.values[0], "EnumDescriptor": null_value},
            "internal/containers.pyi": {"BaseContainer": system.notes,
                                        "RepeatedScalarFieldContainer": system.notes,
                                        "RepeatedCompositeFieldContainer": system.models},
        }
        for stub, instances in objects.items():
            path = os.path.join(FOLDER, "google-stubs", "protobuf", stub)
            with open(path, encoding="utf-8") as f:
                tree = ast.parse(f.read(), filename=path)
            classes = [node for node in tree.body if isinstance(node, ast.ClassDef)]
            self.assertEqual(sorted(c.name for c in classes), sorted(instances), stub)
            for cls in classes:
                target = instances[cls.name]
                for node in cls.body:
                    names = ([node.name] if isinstance(node, ast.FunctionDef)
                             else [node.target.id] if isinstance(node, ast.AnnAssign) else [])
                    for name in names:
                        with self.subTest(stub=stub, member=cls.name + "." + name):
                            self.assertTrue(hasattr(target, name))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
