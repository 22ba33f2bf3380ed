#!/usr/bin/python3
"""Writes the fuzz seed corpus from the golden vectors.

Every seed is laid out as fuzz/fuzz_input.h reads it (`seed` writes that
layout, nothing else does): a selector byte for the type (its position among
the 29 message types, files in import order, messages in declaration order)
and the format (29 higher for JSON), then the payload. One file per case,
its payload the case's wire bytes; for qarnmsg_fuzzer also one delimited
stream per type of that type's valid cases. qarnmsg_encode_fuzzer gets the
text format and JSON of each valid case, written by Python's protobuf from the
generated modules of a build, one stream of one-line records per type, and
hand-made hostile text. The fuzz build runs it with Debian's python3:

    make_corpus.py OUTPUT_FOLDER PYTHON_MODULES_FOLDER

With --layout-samples FOLDER it writes instead one seed per type and format,
named TYPE_FORMAT, whose payload is "TYPE FORMAT": a test reads them back
through fuzz_input.h.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2
from google.protobuf.internal.encoder import _VarintBytes as varint

REPO = pathlib.Path(__file__).resolve().parent.parent
SCHEMA_FILES = ["vector.proto", "spatial.proto", "meta.proto", "concept.proto"]
VECTORS = REPO / "tests" / "golden" / "vectors.json"
# As many as there are message types: the selector then picks type and format.
JSON_SELECTOR_OFFSET = 29


def message_type_order():
    with tempfile.NamedTemporaryFile(suffix=".pb") as out:
        subprocess.run(["protoc", f"-I{REPO}", f"--descriptor_set_out={out.name}", *SCHEMA_FILES],
                       check=True, cwd=REPO)
        files = descriptor_pb2.FileDescriptorSet.FromString(pathlib.Path(out.name).read_bytes())
    by_name = {f.name: f for f in files.file}
    return [m.name for name in SCHEMA_FILES for m in by_name[name].message_type]


def seed(types, type_name, is_text, payload):
    """A fuzz input: the selector byte of the type and format, then the payload."""
    return bytes([types.index(type_name) + (0 if is_text else JSON_SELECTOR_OFFSET)]) + payload


def wire_bytes(case):
    return bytes.fromhex(case.get("input", case.get("bytes", "")))


def write_corpus(corpus, target, entries):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for stale in folder.iterdir():
        stale.unlink()
    for name, data in entries:
        (folder / name).write_bytes(data)
    print(f"{folder}: {len(entries)} inputs")


def load_modules(folder):
    if not (folder / "concept_pb2.py").exists():
        sys.exit(f"no generated Python modules in {folder}")
    sys.path.insert(0, str(folder))
    import concept_pb2  # noqa: F401  (registers all four files)
    from google.protobuf import symbol_database
    return lambda type_name: symbol_database.Default().GetSymbol("Messages." + type_name)()


def golden_forms(new_message, valid):
    """The case's text format (as written in the case and as Python writes
    it) and JSON, multi-line, and the one-line forms for the streams."""
    from google.protobuf import json_format, text_format
    records, lines = [], {}
    for case in valid:
        message = new_message(case["type"])
        message.ParseFromString(bytes.fromhex(case["bytes"]))
        forms = {
            "text": text_format.MessageToString(message),
            "json": json_format.MessageToJson(message, preserving_proto_field_name=True),
        }
        if case.get("text"):
            forms["case_text"] = case["text"]
        records += [(f"{case['name']}_{form}", case["type"], form != "json", text) for form, text in forms.items()]
        one_line = lines.setdefault(case["type"], {"text": [], "json": []})
        one_line["text"].append(text_format.MessageToString(message, as_one_line=True))
        one_line["json"].append(json_format.MessageToJson(message, preserving_proto_field_name=True, indent=None))
    streams = [(f"stream_{type_name}_{form}", type_name, form == "text", "\n".join(members) + "\n")
               for type_name, by_form in lines.items() for form, members in by_form.items()]
    return records + streams


def nested(levels, opening, closing):
    return opening * levels + closing * levels


# Input the decoder never writes: nesting around the limit of 100 levels,
# numbers the parsers may read in surprising ways, quoting and escapes
# (invalid UTF-8 among them), and JSON that is not quite JSON.
NUMBERS = ["1e-0", "-0", "-0.0", "0x1F", "012", "1e400", "-1e400", "4.9e-324", "-nan", "nan", "inf", "-inf",
           "Infinity", "1.5f", "1e2", "-1", "4294967296", "-9223372036854775808", "9223372036854775808",
           "18446744073709551615", "18446744073709551616", "123456789012345678901234567890"]
NUMBER_FIELDS = [("Rule", "value"), ("CameraControl", "magnification"), ("Meta", "uid"), ("Extrema", "dims")]
HOSTILE = [
    *[(f"nesting_{n}_braces", "DirentNode", True, nested(n, "subdirs {", "}")) for n in (99, 100, 101)],
    *[(f"nesting_{n}_angles", "DirentNode", True, nested(n, "subdirs <", ">")) for n in (99, 100, 101)],
    *[(f"nesting_{n}_json", "DirentNode", False, nested(n, '{"subdirs":[', "]}").replace("[]", "[{}]"))
      for n in (99, 100, 101)],
    # Deep enough that a text parser without a depth limit overflows the
    # stack of the sanitized fuzz build (from about 6,500 levels), and under
    # 64 KiB; JSON as deep, in messages and in bare arrays.
    ("nesting_8000_unclosed", "DirentNode", True, "subdirs{" * 8000),
    ("nesting_5000_unclosed_json", "DirentNode", False, '{"subdirs":[' * 5000),
    ("nesting_60000_arrays_json", "DirentNode", False, '{"files":' + "[" * 60000),
    *[(f"number_{t}_{f}_{i}_text", t, True, f"{f}: {v}")
      for t, f in NUMBER_FIELDS for i, v in enumerate(NUMBERS)],
    *[(f"number_{t}_{f}_{i}_json", t, False, f'{{"{f}": {v}}}')
      for t, f in NUMBER_FIELDS for i, v in enumerate(NUMBERS)],
    *[(f"number_{t}_{f}_{i}_json_quoted", t, False, f'{{"{f}": "{v}"}}')
      for t, f in NUMBER_FIELDS for i, v in enumerate(["-0", "1e-0", "NaN", "-Infinity", "1e400", "0x1F"])],
    ("number_list_text", "Extrema", True, "min: [1e-0, -0, inf, 0x1F] max: -nan dims: 0x1F"),
    ("number_list_json", "Extrema", False, '{"min": [1e-0, -0, "NaN", -0.0], "max": ["-Infinity", 1e-0], "dims": 1e1}'),
    ("quote_single_text", "DirentNode", True, "dirname: 'a-0' files: 'it\\'s' files: \"mixed'"),
    ("quote_escapes_text", "DirentNode", True, 'dirname: "\\a\\b\\f\\n\\r\\t\\v\\\\\\\'\\"\\?\\x41\\101\\u00e9\\U0001F600"'),
    ("quote_invalid_utf8_text", "DirentNode", True, 'dirname: "\\377"'),
    ("quote_overlong_utf8_text", "DirentNode", True, 'files: "\\300\\200"'),
    ("quote_surrogate_text", "DirentNode", True, 'files: "\\355\\240\\200" files: "\\ud800"'),
    ("quote_bytes_text", "File", True, 'payload: "\\377\\000\\x"'),
    ("quote_adjacent_text", "DirentNode", True, "dirname: \"a\" 'b' \"c\""),
    ("quote_unterminated_text", "DirentNode", True, 'dirname: "open'),
    ("quote_raw_invalid_utf8_text", "DirentNode", True, b'dirname: "\xff\xc0"'),
    ("quote_single_json", "DirentNode", False, "{'dirname': 'a-0', 'files': ['1e-0']}"),
    ("quote_escapes_json", "DirentNode", False, '{"dirname": "\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\u0000"}'),
    ("quote_invalid_utf8_json", "DirentNode", False, '{"dirname": "\\377"}'),
    ("quote_surrogate_json", "DirentNode", False, '{"files": ["\\ud800", "\\udc00\\ud800"]}'),
    ("quote_raw_invalid_utf8_json", "DirentNode", False, b'{"dirname": "\xff\xc0"}'),
    ("quote_base64_json", "File", False, '{"payload": "_-8="}'),
    ("quote_bad_base64_json", "File", False, '{"payload": "not base64!"}'),
    ("json_unquoted_key", "DirentNode", False, '{dirname: "a", files: ["b"]}'),
    ("json_trailing_comma_object", "DirentNode", False, '{"dirname": "a",}'),
    ("json_trailing_comma_list", "DirentNode", False, '{"files": ["a", "b",], "subdirs": [{},]}'),
    ("json_missing_comma", "DirentNode", False, '{"dirname": "a" "files": []}'),
    ("json_duplicate_key", "DirentNode", False, '{"dirname": "a", "dirname": "b"}'),
    ("json_camel_case", "Vector32", False, '{"sizeHint": [1, 2], "size_hint": [3]}'),
    ("json_unknown_key", "DirentNode", False, '{"unknown": {"a": [1, 2]}}'),
    ("json_nulls", "Vector32", False, '{"name": null, "values": null, "revision": null}'),
    ("json_wrong_shapes", "DirentNode", False, '{"dirname": 1, "subdirs": {}}'),
    ("json_trailing_content", "DirentNode", False, "{} {}"),
    ("json_not_an_object", "DirentNode", False, "[]"),
    ("text_list_syntax", "DirentNode", True, "subdirs: [{dirname: 'a'}, <files: ['b', 'c']>] files: []"),
    ("text_separators", "DirentNode", True, 'dirname: "a"; files: "b", subdirs {};'),
    ("text_comment", "DirentNode", True, "# comment\ndirname: \"a\" # after\n"),
    ("text_unknown_field", "DirentNode", True, "unknown: 1 [ext.name]: 2 3: 4"),
    ("text_repeated_singular", "Revision", True, "major_rev: 1 major_rev: 2"),
    ("stream_blank_and_crlf_text", "DirentNode", True, 'dirname: "a"\r\n\nsubdirs {}\n'),
    ("stream_blank_and_crlf_json", "DirentNode", False, '{"dirname": "a"}\r\n\n{}\n'),
]


def encode_entries(types, forms):
    return [(name, seed(types, type_name, is_text, text if isinstance(text, bytes) else text.encode()))
            for name, type_name, is_text, text in forms]


def write_layout_samples(folder, types):
    folder.mkdir(parents=True, exist_ok=True)
    for type_name in types:
        for is_text, form in ((True, "text"), (False, "json")):
            (folder / f"{type_name}_{form}").write_bytes(seed(types, type_name, is_text, f"{type_name} {form}".encode()))


def main():
    parser = argparse.ArgumentParser(description="Writes the fuzz seed corpus from the golden vectors.")
    parser.add_argument("corpus", type=pathlib.Path, nargs="?", help="folder that gets one subfolder per target")
    parser.add_argument("modules", type=pathlib.Path, nargs="?", help="folder of the generated Python modules")
    parser.add_argument("--layout-samples", type=pathlib.Path, metavar="FOLDER",
                        help="write one seed per type and format to FOLDER instead")
    args = parser.parse_args()
    if not args.layout_samples and not (args.corpus and args.modules):
        parser.error("OUTPUT_FOLDER and PYTHON_MODULES_FOLDER are required without --layout-samples")
    types = message_type_order()
    if len(types) != JSON_SELECTOR_OFFSET:
        sys.exit(f"expected {JSON_SELECTOR_OFFSET} message types, found {len(types)}")
    if args.layout_samples:
        write_layout_samples(args.layout_samples, types)
        return
    cases = json.loads(VECTORS.read_text())["cases"]
    records = [(c["name"], c["type"], wire_bytes(c)) for c in cases]
    write_corpus(args.corpus, "parse_messages_fuzzer",
                 [(name, seed(types, type_name, True, wire)) for name, type_name, wire in records])

    # qarnmsg_fuzzer reads the same bytes as one record and as a delimited
    # stream; a selector byte 29 higher asks for JSON instead of text.
    valid = [c for c in cases if not c.get("fails")]
    streams = []
    for type_name in types:
        members = [wire_bytes(c) for c in valid if c["type"] == type_name]
        if members:
            stream = b"".join(varint(len(m)) + m for m in members)
            streams.append((f"stream_{type_name}_text", seed(types, type_name, True, stream)))
            streams.append((f"stream_{type_name}_json", seed(types, type_name, False, stream)))
    write_corpus(args.corpus, "qarnmsg_fuzzer",
                 [(name, seed(types, type_name, True, wire)) for name, type_name, wire in records] + streams)

    # qarnmsg_encode_fuzzer reads text or JSON as one record and as one
    # record per line.
    new_message = load_modules(args.modules)
    write_corpus(args.corpus, "qarnmsg_encode_fuzzer", encode_entries(types, golden_forms(new_message, valid) + HOSTILE))


if __name__ == "__main__":
    main()
