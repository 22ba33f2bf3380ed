"""Runs the golden vectors through Python's protobuf runtime.

Usage: golden_vectors_test.py MODULES_DIR VECTORS_JSON

Each case must give the same bytes as in C++. Python strings cannot hold
invalid UTF-8, so a text case that writes such a string cannot be built here;
for those only the reading side (which must fail) is checked.

Python's ParseFromString stops at a zero key or an end-group key at the top
level and reports success, where C++ fails the parse; the cases that show it
are listed below so that any other difference still fails the test.
"""
import json
import sys
import unittest

MODULES_DIR, VECTORS_PATH = sys.argv[1], sys.argv[2]
sys.path.insert(0, MODULES_DIR)

from google.protobuf import message, symbol_database, text_format  # noqa: E402
import concept_pb2  # noqa: E402,F401  (registers all four files)


ACCEPTED_BY_PYTHON_ONLY = {
    "revision_zero_key_fails",
    "revision_lone_zero_key_fails",
    "revision_end_group_key_fails",
    "revision_lone_end_group_key_fails",
}


def new_message(type_name):
    return symbol_database.Default().GetSymbol("Messages." + type_name)()


def from_hex(text):
    return bytes.fromhex("".join(text.split()))


def parses(type_name, wire):
    msg = new_message(type_name)
    try:
        msg.ParseFromString(wire)
    except message.DecodeError:
        return None
    return msg


class GoldenVectors(unittest.TestCase):
    def test_every_case(self):
        with open(VECTORS_PATH, encoding="utf-8") as f:
            cases = json.load(f)["cases"]
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case=case["name"]):
                self.check(case)

    def check(self, case):
        fails = case.get("fails", False)
        expected = from_hex(case.get("bytes", ""))
        if "text" in case:
            try:
                built = text_format.Parse(case["text"], new_message(case["type"]))
            except text_format.ParseError as error:
                if not (fails and "utf-8" in str(error)):
                    raise
            else:
                self.assertEqual(built.SerializeToString().hex(), expected.hex())
        wire = from_hex(case["input"]) if "input" in case else expected
        parsed = parses(case["type"], wire)
        if case["name"] in ACCEPTED_BY_PYTHON_ONLY:
            self.assertTrue(fails)
            self.assertIsNotNone(parsed)
            return
        self.assertEqual(parsed is None, fails)
        if parsed is not None:
            self.assertEqual(parsed.SerializeToString().hex(), expected.hex())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
