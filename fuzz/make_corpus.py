#!/usr/bin/python3
"""Writes the fuzz seed corpus from the golden vectors.

One file per case: the selector byte of the case's type (its position among
the 29 message types, files in import order, messages in declaration order)
followed by the case's wire bytes. Run from anywhere with Debian's python3;
commit the output with the script.
"""
import json
import pathlib
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2

REPO = pathlib.Path(__file__).resolve().parent.parent
SCHEMA_FILES = ["vector.proto", "spatial.proto", "meta.proto", "concept.proto"]
VECTORS = REPO / "tests" / "golden" / "vectors.json"
CORPUS = REPO / "fuzz" / "corpus"


def message_type_order():
    with tempfile.NamedTemporaryFile(suffix=".pb") as out:
        subprocess.run(["protoc", f"-I{REPO}", f"--descriptor_set_out={out.name}", *SCHEMA_FILES],
                       check=True, cwd=REPO)
        files = descriptor_pb2.FileDescriptorSet.FromString(pathlib.Path(out.name).read_bytes())
    by_name = {f.name: f for f in files.file}
    return [m.name for name in SCHEMA_FILES for m in by_name[name].message_type]


def wire_bytes(case):
    return bytes.fromhex(case.get("input", case.get("bytes", "")))


def write_corpus(target, entries):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for stale in folder.iterdir():
        stale.unlink()
    for name, data in entries:
        (folder / name).write_bytes(data)
    print(f"{folder.relative_to(REPO)}: {len(entries)} inputs")


def main():
    types = message_type_order()
    if len(types) != 29:
        sys.exit(f"expected 29 message types, found {len(types)}")
    cases = json.loads(VECTORS.read_text())["cases"]
    write_corpus("parse_messages_fuzzer",
                 [(c["name"], bytes([types.index(c["type"])]) + wire_bytes(c)) for c in cases])


if __name__ == "__main__":
    main()
