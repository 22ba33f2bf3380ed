"""protoc reads the golden vectors through the installed descriptor set alone.

Usage: descriptor_set_test.py PROTOC DESCRIPTOR_SET VECTORS_JSON

The set must hold the four schema files with their source info. protoc runs
in an empty folder with no -I, so the schema sources are out of its view:
every case with a text form encodes to its golden bytes, and the golden bytes
decode to text that encodes back to them.
"""
import json
import os
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2

SCHEMA_FILES = {"vector.proto", "spatial.proto", "meta.proto", "concept.proto"}


def check_contents(path):
    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(path, "rb") as stream:
        descriptor_set.ParseFromString(stream.read())
    names = {file.name for file in descriptor_set.file}
    if names != SCHEMA_FILES:
        return [f"the set holds {sorted(names)}, not {sorted(SCHEMA_FILES)}"]
    return [f"{file.name} has no source info" for file in descriptor_set.file
            if not any(location.leading_comments or location.trailing_comments
                       for location in file.source_code_info.location)]


def main(protoc, descriptor_set, vectors_path):
    descriptor_set = os.path.abspath(descriptor_set)
    failures = check_contents(descriptor_set)
    with open(vectors_path, encoding="utf-8") as stream:
        cases = [case for case in json.load(stream)["cases"] if "text" in case and not case.get("fails")]

    def run(mode, case, data):
        result = subprocess.run([protoc, f"--descriptor_set_in={descriptor_set}",
                                 f"--{mode}=Messages.{case['type']}"],
                                input=data, capture_output=True, cwd=empty_dir, check=False)
        if result.returncode != 0:
            failures.append(f"{case['name']}: protoc --{mode}: {result.stderr.decode(errors='replace')}")
            return None
        return result.stdout

    with tempfile.TemporaryDirectory() as empty_dir:
        for case in cases:
            golden = bytes.fromhex(case["bytes"])
            encoded = run("encode", case, case["text"].encode())
            if encoded is not None and encoded != golden:
                failures.append(f"{case['name']}: --encode gave {encoded.hex(' ')}, not {case['bytes']}")
            decoded = run("decode", case, golden)
            if decoded is None:
                continue
            again = run("encode", case, decoded)
            if again is not None and again != golden:
                failures.append(f"{case['name']}: --decode then --encode gave {again.hex(' ')}")

    if not cases:
        failures.append("no case with a text form")
    for failure in failures:
        print(failure)
    print(f"{len(cases)} cases through {descriptor_set}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
