"""Comments in the schema files reach source info only, never the registered bytes.

Usage: registered_bytes_test.py DESCRIPTOR_SET

Each file of the set, less its source info and JSON names (which the library
does not register), must have the length and SHA-256 that the library has
always registered: peers and stored files depend on those descriptors.
"""
import hashlib
import sys

from google.protobuf import descriptor_pb2

REGISTERED = {
    "vector.proto": (1481, "25addde10724b52433264ea06793a8d30a9c456e1e8c377b093ae15ecb05f6e9"),
    "spatial.proto": (1642, "b2cfae0b18b1cd368621fc8ca6aee8d836f542b8836ddeea610b558db899586b"),
    "meta.proto": (1874, "36f962c3e40873f06cff3c1609d1f7c1ff20c0724f46ff772e97dc3288a6aea4"),
    "concept.proto": (2416, "ba2a05d90d077b85ecb2b2c5e7f8662c66763002490aa7f89639fda72460da09"),
}


def registered_form(file):
    file.ClearField("source_code_info")
    for message in file.message_type:
        for field in message.field:
            field.ClearField("json_name")
    return file.SerializeToString()


def main(path):
    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(path, "rb") as stream:
        descriptor_set.ParseFromString(stream.read())
    failures = []
    seen = set()
    for file in descriptor_set.file:
        seen.add(file.name)
        expected = REGISTERED.get(file.name)
        if expected is None:
            failures.append(f"{file.name}: not one of the schema files")
            continue
        data = registered_form(file)
        digest = hashlib.sha256(data).hexdigest()
        if (len(data), digest) != expected:
            failures.append(f"{file.name}: {len(data)} bytes, sha256 {digest}; registered: {expected[0]} bytes,"
                            f" sha256 {expected[1]}")
    failures += [f"{name}: missing from the set" for name in sorted(REGISTERED.keys() - seen)]
    for failure in failures:
        print(failure)
    print(f"{len(seen)} schema files against their registered descriptors: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
