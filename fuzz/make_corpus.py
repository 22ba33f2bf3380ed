#!/usr/bin/python3
"""Writes the fuzz seed corpus from the golden vectors.

One file per case: the selector byte of the case's type (its position among
the 29 message types, files in import order, messages in declaration order)
followed by the case's wire bytes; for qarnmsg_fuzzer also one delimited
stream per type of that type's valid cases. Run from anywhere with Debian's python3;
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


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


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
    records = [(c["name"], types.index(c["type"]), wire_bytes(c)) for c in cases]
    write_corpus("parse_messages_fuzzer", [(name, bytes([t]) + wire) for name, t, wire in records])

    # qarnmsg_fuzzer reads the same bytes as one record and as a delimited
    # stream; a selector byte 29 higher asks for JSON instead of text.
    valid = [c for c in cases if not c.get("fails")]
    streams = []
    for t, type_name in enumerate(types):
        members = [wire_bytes(c) for c in valid if c["type"] == type_name]
        if members:
            stream = b"".join(varint(len(m)) + m for m in members)
            streams.append((f"stream_{type_name}_text", bytes([t]) + stream))
            streams.append((f"stream_{type_name}_json", bytes([t + 29]) + stream))
    write_corpus("qarnmsg_fuzzer", [(name, bytes([t]) + wire) for name, t, wire in records] + streams)


if __name__ == "__main__":
    main()
