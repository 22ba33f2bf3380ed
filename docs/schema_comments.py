"""Adds the schema's comments to the reference tables of qarnmsg schema --markdown.

Usage: schema_comments.py DESCRIPTOR_SET < TABLES > REFERENCE

The registered descriptors carry no comments; the descriptor set's source
info does. Each message heading gets its message's comment, each field row
a Meaning column.
"""
import re
import sys

from google.protobuf import descriptor_pb2

MESSAGE_PATH = 4
FIELD_PATH = 2


def comments(path):
    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(path, "rb") as stream:
        descriptor_set.ParseFromString(stream.read())
    found = {}
    for file in descriptor_set.file:
        text = {tuple(location.path): " ".join(location.leading_comments.split())
                for location in file.source_code_info.location}
        for i, message in enumerate(file.message_type):
            name = f"{file.package}.{message.name}"
            found[name] = text.get((MESSAGE_PATH, i), "")
            for j, field in enumerate(message.field):
                found[f"{name}.{field.name}"] = text.get((MESSAGE_PATH, i, FIELD_PATH, j), "")
    return found


def annotate(lines, found):
    message = None
    for line in lines:
        heading = re.match(r"### (\S+)$", line)
        row = re.match(r"\| \d+ \| `(\w+)` \|", line)
        if heading:
            message = heading.group(1)
            yield line
            if found.get(message):
                yield ""
                yield found[message]
        elif line.startswith("| Number |"):
            yield line + " Meaning |"
        elif line.startswith("|---:|"):
            yield line + "---|"
        elif row and message:
            yield line + " " + found.get(f"{message}.{row.group(1)}", "").replace("|", "\\|") + " |"
        else:
            yield line


def main(path):
    found = comments(path)
    for line in annotate(sys.stdin.read().splitlines(), found):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
