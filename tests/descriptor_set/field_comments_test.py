"""Every message and field of the schema files is documented, and the comment
reaches each place a user reads it.

Usage: field_comments_test.py DESCRIPTOR_SET SCHEMA_REFERENCE HEADER_DIR

The descriptor set's source info holds a comment for every message and
field; docs/schema.md shows each field's comment in its row, and the
generated header of its file in the class's field block.
"""
import os
import sys

from google.protobuf import descriptor_pb2

MESSAGE_PATH = 4
FIELD_PATH = 2


def main(descriptor_set_path, reference_path, header_dir):
    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(descriptor_set_path, "rb") as stream:
        descriptor_set.ParseFromString(stream.read())
    with open(reference_path, encoding="utf-8") as stream:
        rows = [line for line in stream.read().splitlines() if line.startswith("| ")]
    failures = []
    fields = 0
    for file in descriptor_set.file:
        with open(os.path.join(header_dir, file.name.replace(".proto", ".pb.h")), encoding="utf-8") as stream:
            header = stream.read()
        text = {tuple(location.path): " ".join(location.leading_comments.split())
                for location in file.source_code_info.location}
        for i, message in enumerate(file.message_type):
            if not text.get((MESSAGE_PATH, i)):
                failures.append(f"{message.name}: no comment")
            for j, field in enumerate(message.field):
                fields += 1
                where = f"{message.name}.{field.name}"
                comment = text.get((MESSAGE_PATH, i, FIELD_PATH, j), "")
                if not comment:
                    failures.append(f"{where}: no comment")
                    continue
                row = f"| {field.number} | `{field.name}` |"
                if not any(line.startswith(row) and line.endswith(f" {comment} |") for line in rows):
                    failures.append(f"{where}: comment not in {reference_path}")
                if f"//   {field.name} = {field.number}: {comment}\n" not in header:
                    failures.append(f"{where}: comment not in {file.name.replace('.proto', '.pb.h')}")
    for failure in failures:
        print(failure)
    print(f"{fields} fields: {len(failures)} failures")
    return 1 if failures or fields == 0 else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
