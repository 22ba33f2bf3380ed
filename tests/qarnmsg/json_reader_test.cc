// ParseJsonRecord against known answers and against the runtime's own
// JsonStringToMessage, which it must follow wherever that one reads a record.
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "concept.pb.h"
#include "deep_records.h"
#include "golden_records.h"
#include "hex.h"
#include "engines/check.h"
#include "formats/json_reader.h"
#include "base/limits.h"
#include "engines/type_lookup.h"
#include "vector.pb.h"

namespace qarnmsg {
namespace {

using google::protobuf::Message;

// Throws on an unknown name, so a mistyped type in a table fails its test instead of passing a
// null descriptor to NewMessage.
std::unique_ptr<Message> NewRecord(std::string_view type) {
  const google::protobuf::Descriptor* descriptor = FindLibraryType(type).type;
  if (descriptor == nullptr) throw std::invalid_argument("no type " + std::string(type));
  return NewMessage(descriptor);
}

// Records are compared by their serialized bytes, since comparing the numbers would treat -0.0 and
// 0.0 as equal.
std::string Hex(const Message& message) { return qarn::test::HexFromBytes(message.SerializeAsString()); }

// The bytes of `text` (text format) as a `type`; the sign of a zero shows.
std::string TextHex(std::string_view type, const std::string& text) {
  const std::unique_ptr<Message> message = NewRecord(type);
  // A text that does not parse is a mistake in the test's table, so it throws and is not taken for
  // a difference between readers.
  if (!google::protobuf::TextFormat::ParseFromString(text, message.get())) throw std::invalid_argument(text);
  return Hex(*message);
}

// The outcome of ParseJsonRecord, where an empty `error` means success.
struct Read {
  std::string error;
  std::string hex;  // of the record read, when there is no error
};

Read ReadJson(std::string_view type, std::string_view json) {
  const std::unique_ptr<Message> message = NewRecord(type);
  Read read;
  read.error = ParseJsonRecord(json, message.get());
  // `hex` stays empty after a refusal, so nothing is compared from a record that may be only
  // partly filled.
  if (read.error.empty()) read.hex = Hex(*message);
  return read;
}

// How the runtime's JsonStringToMessage reads `json`.
struct RuntimeRead {
  bool ok = false;
  std::string hex;  // of the record read, when ok
};

// The yardstick for the reader. Only success or failure is kept, because the runtime's own
// messages are not compared: expected errors are written out in the tables.
RuntimeRead ReadWithRuntime(std::string_view type, std::string_view json) {
  const std::unique_ptr<Message> message = NewRecord(type);
  RuntimeRead read;
  read.ok = google::protobuf::util::JsonStringToMessage(
                google::protobuf::StringPiece(json.data(), json.size()), message.get())
                .ok();
  if (read.ok) read.hex = Hex(*message);
  return read;
}

// A -0 token must reach a floating-point field with its sign, while the same characters inside a
// string, a key or a longer number such as -10 or 1e-0 must be left as they are. The sign shows
// only in the serialized bytes.
TEST(JsonReader, NegativeZeroTokensKeepTheirSignAndNothingElseChanges) {
  const struct {
    const char* type;
    const char* json;
    const char* text;
  } cases[] = {
      {"Rule", R"({"value": -0})", "value: -0.0"},
      {"Rule", R"({"failed_values": [-0,-0 ,1,-0]})", "failed_values: [-0.0, -0.0, 1, -0.0]"},
      {"Rule", "{value:-0}", "value: -0.0"},
      {"Rule", "{\"value\":\n-0\n}", "value: -0.0"},
      {"Rule", R"({"value": -0.0})", "value: -0.0"},
      {"Rule", R"({"value": -0e0})", "value: -0.0"},
      {"Rule", R"({"value": -0E+1})", "value: -0.0"},
      {"Rule", R"({"value": -0.})", "value: -0.0"},
      {"Rule", R"({"value": -10, "op": 0})", "value: -10"},
      {"Rule", R"({"value": -0.5})", "value: -0.5"},
      {"Revision", R"({"major_rev": 1e-0})", "major_rev: 1"},
      {"Revision", R"({"major_rev": 2E-0, "minor_rev": 1e+0})", "major_rev: 2 minor_rev: 1"},
      // Integer fields take -0 as 0.
      {"Command", R"({"id": -0, "region_id": -0, "exec_count": -0, "progress": -0})", "progress: -0.0"},
      {"Model", R"({"rules": [{"value": -0}], "sub_models": [{"rules": [{"value": -0}]}]})",
       "rules { value: -0.0 } sub_models { rules { value: -0.0 } }"},
      // Inside strings of either quote.
      {"Rule", R"({"pk": "-0", "algorithms": ["a -0 b", "\"-0", "\\"], "value": -0})",
       R"(pk: "-0" algorithms: ["a -0 b", "\"-0", "\\"] value: -0.0)"},
      {"Rule", R"({"pk": 'x -0 y', "algorithms": ['\'-0', '"-0', "'"], "value": -0})",
       R"(pk: "x -0 y" algorithms: ["\'-0", "\"-0", "\'"] value: -0.0)"},
      {"Rule", R"({'pk': '-0', "value": -0})", R"(pk: "-0" value: -0.0)"},
  };
  for (const auto& c : cases) {
    const Read read = ReadJson(c.type, c.json);
    EXPECT_EQ(read.error, "") << c.json;
    // Expected bytes come from text format and not from the runtime's JSON reader, which the later
    // tests do not use for comparing input that contains -0.
    EXPECT_EQ(read.hex, TextHex(c.type, c.text)) << c.json;
  }
}

// These inputs contain -0 where it is not a complete number value, so they must end in the
// ordinary error. Columns count from 1, and an unknown key is reported at its value: in `{"-0":
// 1}` that is the 1 in column 8.
TEST(JsonReader, NegativeZeroLookalikesAreLeftToTheRuntime) {
  const struct {
    const char* type;
    const char* json;
    const char* error;
  } cases[] = {
      // A key is never a number, quoted or not.
      {"Rule", R"({"-0": 1})", "line 1 column 8: -0: Cannot find field."},
      {"Rule", R"({'-0': -0})", "line 1 column 8: -0: Cannot find field."},
      // Number tokens that only start with -0.
      {"Rule", R"({"value": -01})", "line 1 column 11: Octal/hex numbers are not valid JSON values."},
      {"Rule", R"({"value": -0x0})", "line 1 column 11: Octal/hex numbers are not valid JSON values."},
      {"Rule", R"({"value": -0-})", "line 1 column 11: Octal/hex numbers are not valid JSON values."},
      {"Rule", R"({"value": -0e})", "line 1 column 11: Unable to parse number."},
      {"File", R"({"name": -0})", "line 1 column 10: (name): invalid value -0 for type TYPE_STRING"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadJson(c.type, c.json).error, c.error) << c.json;
}

// A record of `levels` messages nested below it through `field`, the
// innermost one with `leaf` as its last member.
std::string NestedJson(const std::string& field, int levels, const std::string& leaf) {
  // With field "before", 2 levels and the leaf `"id": 1` this gives `{"before": [{"before":
  // [{"id": 1}]}]}`. An empty leaf makes the innermost object `{}`, and the whole text stays on
  // one line.
  std::string json;
  for (int i = 0; i < levels; ++i) json += "{\"" + field + "\": [";
  json += "{" + leaf + "}";
  for (int i = 0; i < levels; ++i) json += "]}";
  return json;
}

// The same record built directly, with "leaf" in the string field `name` of the innermost message.
std::string NestedHex(std::string_view type, const std::string& field, int levels, const std::string& name) {
  Message* node = nullptr;
  // The message made by NewRecord is gone after this statement, but its field descriptor belongs
  // to the descriptor pool and lives on.
  const std::unique_ptr<Message> root =
      qarn::test::NestedThrough(NewRecord(type)->GetDescriptor()->FindFieldByName(field), levels, &node);
  node->GetReflection()->SetString(node, node->GetDescriptor()->FindFieldByName(name), "leaf");
  return Hex(*root);
}

// The limit counts messages below the root, so a root with exactly kRecursionLimit levels under it
// is still read. It is tried on three types that contain themselves, each checked against a record
// built without any JSON.
TEST(JsonReader, ReadsAsManyNestedMessagesAsTheLibraryAndRefusesOneMore) {
  const struct {
    const char* type;
    const char* field;
    const char* name;
  } recursions[] = {
      {"DirentNode", "subdirs", "dirname"}, {"Model", "sub_models", "name"}, {"Command", "before", "msg"}};
  for (const auto& r : recursions) {
    for (const int levels : {kRecursionLimit - 1, kRecursionLimit}) {
      const std::string json = NestedJson(r.field, levels, "\"" + std::string(r.name) + "\": \"leaf\"");
      const Read read = ReadJson(r.type, json);
      EXPECT_EQ(read.error, "") << r.type << " " << levels;
      EXPECT_EQ(read.hex, NestedHex(r.type, r.field, levels, r.name)) << r.type << " " << levels;
    }
    const int too_many = kRecursionLimit + 1;
    const std::string json = NestedJson(r.field, too_many, "\"" + std::string(r.name) + "\": \"leaf\"");
    // The last opening brace starts the one message too many. Its zero-based offset plus one is
    // the column where the refusal must point.
    const size_t innermost = json.rfind('{');
    // The message spells out 100, so a change to kRecursionLimit must be made in this text too.
    EXPECT_EQ(ReadJson(r.type, json).error, "line 1 column " + std::to_string(innermost + 1) +
                                                ": nesting is too deep: more than 100 nested messages")
        << r.type;
  }
}

// The deepest records are read in pieces; everything around the deep one
// must land where the runtime would put it.
TEST(JsonReader, DeepestRecordsKeepEveryFieldInPlace) {
  // The chain is itself an element of the outer record's `before`, which adds one level, so the
  // innermost message lies exactly at the limit.
  const std::string chain = NestedJson("before", kRecursionLimit - 1, R"("msg": "leaf", "progress": -0)");
  // Surrounds the chain with lenient syntax: null elements are skipped, nested lists are
  // flattened, a repeated field given twice is continued, and of a singular field given twice the
  // last value counts. Single quotes, bare keys and a trailing comma are mixed in.
  const std::string json = "{msg: 'first -0', \"before\": [null, {\"msg\": \"a\"}, [" + chain +
                           "]], 'after': {\"msg\": \"after\"}, \"id\": 7, \"before\": {\"msg\": \"b\"},"
                           " \"progress\": -0, \"msg\": 'last',}";

  Messages::Command expected;
  expected.set_msg("last");
  expected.set_id(7);
  expected.set_progress(-0.0f);
  expected.add_before()->set_msg("a");
  // The root of the chain is the second `before` element, after "a", because the null in front of
  // them adds nothing. The loop below then adds its remaining levels.
  Messages::Command* node = expected.add_before();
  for (int i = 0; i < kRecursionLimit - 1; ++i) node = node->add_before();
  node->set_msg("leaf");
  node->set_progress(-0.0f);
  expected.add_before()->set_msg("b");
  expected.add_after()->set_msg("after");

  const Read read = ReadJson("Command", json);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.hex, Hex(expected));
}

TEST(JsonReader, RefusalsInTheDeepestRecordsAreLocated) {
  // The bad value sits in the innermost message, at the full permitted depth.
  const std::string deep_value = NestedJson("subdirs", kRecursionLimit, R"("dirname": 5)");
  // This chain is itself valid. The second case cuts off its final brace to add a bad member after
  // it, which shows that places are still right once the deep part has been passed.
  const std::string after_deep = NestedJson("subdirs", kRecursionLimit, R"("dirname": "x")");
  const struct {
    std::string json;
    std::string_view refused;  // the text where the error must point
    const char* error;         // the end of the error; the runtime's field paths vary
  } cases[] = {
      {deep_value, "5}", "invalid value 5 for type TYPE_STRING"},
      {after_deep.substr(0, after_deep.size() - 1) + R"(, "files": [3]})", "3]",
       "(files[0]): invalid value 3 for type TYPE_STRING"},
      {R"({"nope": 1, "subdirs": [)" + NestedJson("subdirs", kRecursionLimit - 1, "") + "]}", "1,",
       "nope: Cannot find field."},
  };
  for (const auto& c : cases) {
    // Takes the first occurrence of `refused`, so that text must not appear earlier in the JSON.
    // In the last case `1,` is found at offset 9, which makes column 10.
    const std::string location = "line 1 column " + std::to_string(c.json.find(c.refused) + 1) + ": ";
    // Checks only the start and end of the message and leaves the field path between them open.
    EXPECT_THAT(ReadJson("DirentNode", c.json).error,
                ::testing::AllOf(::testing::StartsWith(location), ::testing::EndsWith(c.error)));
  }
}

// A reader that used a stack frame per bracket could crash here instead of returning an error.
// Plain lists do not count as nested messages, so they are followed to the end of the text, while
// nested `subdirs` are stopped at the limit.
TEST(JsonReader, AMillionBracketsFailWithoutExhaustingTheStack) {
  const size_t n = 1000000;
  const std::string lists(n, '[');
  const std::string objects(n, '{');
  std::string nested_fields;
  // Each repetition is 13 characters long. The root is the first brace and the 102nd opens level
  // 101, at column 13 * 101 + 1 = 1314, as expected below.
  for (size_t i = 0; i < n / 2; ++i) nested_fields += "{\"subdirs\": [";
  const std::string in_field = "{\"files\": " + lists;
  const struct {
    // A reference, so the table does not copy the megabyte strings, which outlive it.
    const std::string& json;
    std::string error;
  } cases[] = {
      {lists, "line 1 column 1000001: Unexpected end of string. Expected a value or ] within an array."},
      {objects, "line 1 column 2: Expected an object key or }."},
      {in_field, "line 1 column 1000011: Unexpected end of string. Expected a value or ] within an array."},
      {nested_fields, "line 1 column 1314: nesting is too deep: more than 100 nested messages"},
  };
  // The JSON is not added to the failure message, since it is about a million characters long.
  for (const auto& c : cases) EXPECT_EQ(ReadJson("DirentNode", c.json).error, c.error);
}

// Columns count from 1 and a tab moves to the next of 9, 17 and so on: a tab that opens a line
// puts the following character in column 9. A string that is never closed is reported at its
// opening quote, not where the text ends.
TEST(JsonReader, SyntaxErrorsAreOneLocatedLine) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"", "line 1 column 1: Unexpected end of string. Expected a value."},
      {" \n ", "line 2 column 2: Unexpected end of string. Expected a value."},
      {R"({"dirname": "a" x})", "line 1 column 17: Expected , or } after key:value pair."},
      {"{\n  \"dirname\" \"a\"\n}", "line 2 column 13: Expected : between key:value pair."},
      {"{\n\t\"dirname\": \"a\",\n\t,}", "line 3 column 9: Expected an object key or }."},
      {"{\"files\": [\"a\"\t\"b\"]}", "line 1 column 17: Expected , or ] after array value."},
      {R"({"files": [1,,2]})", "line 1 column 14: Unexpected token."},
      {R"({"files": [.5]})", "line 1 column 12: Expected a value or ] within an array."},
      {R"({"dirname": .5})", "line 1 column 13: Expected a value."},
      {R"({"dirname": })", "line 1 column 13: Unexpected token."},
      {R"({"dirname": nul})", "line 1 column 13: Unexpected token."},
      {R"({"dirname": True})", "line 1 column 13: Unexpected token."},
      {R"({"dirname": truex})", "line 1 column 17: Expected , or } after key:value pair."},
      {"{true: 1}", "line 1 column 2: Expected an object key or }."},
      {"{null : 1}", "line 1 column 2: Expected an object key or }."},
      {"{9a: 1}", "line 1 column 2: Expected an object key or }."},
      {"{a-b: 1}", "line 1 column 3: Expected : between key:value pair."},
      {R"({"dirname": "abc)", "line 1 column 13: Closing quote expected in string."},
      {R"({"dirname": 'a"})", "line 1 column 13: Closing quote expected in string."},
      {R"({"dirname": "a\"})", "line 1 column 13: Closing quote expected in string."},
      {R"({"dirname": {]})", "line 1 column 14: Expected an object key or }."},
      {R"({"files": ["a",)",
       "line 1 column 16: Unexpected end of string. Expected a value or ] within an array."},
      {R"({"files": ["a"])",
       "line 1 column 16: Unexpected end of string. Expected , or } after key:value pair."},
      {"{\"dirname\"", "line 1 column 11: Unexpected end of string. Expected : between key:value pair."},
      {"{} {}", "line 1 column 4: Parsing terminated before end of input."},
      {"\xEF\xBB\xBF{}", "line 1 column 1: Expected a value."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadJson("DirentNode", c.json).error, c.error) << c.json;
    // The runtime must refuse the same text, which keeps the table from demanding an error for
    // something it would read.
    EXPECT_FALSE(ReadWithRuntime("DirentNode", c.json).ok) << c.json;
  }
}

// When several values are bad, the first in the text is reported. Indexes in the path count the
// elements really added: in `[null, [{}, {"dirname": 5}]]` the null is dropped and the inner list
// flattened, so the bad one is subdirs[1].
TEST(JsonReader, RefusedValuesAreLocatedAtTheFirstOne) {
  std::string many = R"({"min": [)";
  // Both kinds of element take 5 characters, and 9 precede the first, so element 777 starts at
  // column 9 + 777 * 5 + 1 = 3895. A change to either string or to the index moves the column
  // expected below.
  for (int i = 0; i < 1000; ++i) many += i == 777 ? "\"x\", " : "1.5, ";
  many += "2]}";
  const struct {
    const char* type;
    std::string json;
    const char* error;
  } cases[] = {
      {"Revision", R"({"major_rev": "abc"})",
       R"(line 1 column 15: (major_rev): invalid value "abc" for type TYPE_UINT64)"},
      // The runtime itself would name the last one.
      {"Revision", R"({"major_rev": "abc", "minor_rev": "def"})",
       R"(line 1 column 15: (major_rev): invalid value "abc" for type TYPE_UINT64)"},
      {"Revision", "{\n  \"major_rev\": 1,\n\t\"minor_rev\": -1\n}",
       "line 3 column 22: (minor_rev): invalid value -1 for type TYPE_UINT64"},
      {"DirentNode", R"({"subdirs": [null, [{}, {"dirname": 5}]]})",
       "line 1 column 37: (subdirs[1].dirname): invalid value 5 for type TYPE_STRING"},
      {"DirentNode", R"({"subdirs": [{"files": ["a", "b"]}, {"files": ["c", 7]}]})",
       "line 1 column 53: (subdirs[1].files[1]): invalid value 7 for type TYPE_STRING"},
      {"DirentNode", R"({"files": ["a"], nope: {"x": 1}})", "line 1 column 24: nope: Cannot find field."},
      {"DirentNode", "{$x_1: 1}", "line 1 column 8: $x_1: Cannot find field."},
      {"DirentNode", R"({"dirname": ["a"]})",
       "line 1 column 13: dirname: Proto field is not repeating, cannot start list."},
      {"DirentNode", "[]", "line 1 column 1: Root element must be a message."},
      {"DirentNode", R"({"dirname": "\ud83d"})", "line 1 column 13: Missing low surrogate."},
      {"DirentNode", "{\"files\": [\"a\", \"b\xFF\"]}",
       "line 1 column 17: Encountered non UTF-8 code points."},
      {"Revision", R"({"major_rev": 1e400})", "line 1 column 15: Number exceeds the range of double."},
      {"Extrema", many, "line 1 column 3895: (min[777]): invalid value \"x\" for type TYPE_DOUBLE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadJson(c.type, c.json).error, c.error) << c.json;
    EXPECT_FALSE(ReadWithRuntime(c.type, c.json).ok) << c.json;
  }
}

// Syntax the runtime's parser accepts beyond strict JSON.
const struct {
  const char* type;
  const char* json;
  const char* text;  // the record read
} kLenientRecords[] = {
    {"Revision", "{'major_rev': 1, minor_rev: 2,}", "major_rev: 1 minor_rev: 2"},
    {"Revision", "{majorRev: 3}", "major_rev: 3"},
    {"DirentNode", R"({"files": ["x",], "dirname": null})", R"(files: "x")"},
    {"DirentNode", R"({"files": [["a"], [], "b", null]})", R"(files: ["a", "b"])"},
    {"DirentNode", "\v\f{dirname:\r\n\"a\\qb\\/\"}\t ", R"(dirname: "aqb/")"},
    {"DirentNode", R"({"subdirs": {"dirname": "one"}, 'dirname': "x", "dirname": "y"})",
     R"(subdirs { dirname: "one" } dirname: "y")"},
    {"DirentNode", R"({"dirname": "\u00e9\ud83d\ude00", "files": ['\u0041', '\'"', "\"'\\"]})",
     "dirname: \"\xC3\xA9\xF0\x9F\x98\x80\" files: [\"A\", \"'\\\"\", \"\\\"'\\\\\"]"},
    {"File", R"({"is_local": true, "is_exported": false, "payload": "AQI="})",
     R"(is_local: true payload: "\001\002")"},
    {"Rule", R"({pk: 'a\'b', algorithms: ['-0', "x",], "value": -1, failed_nodes: [1,],})",
     R"(pk: "a'b" algorithms: ["-0", "x"] value: -1 failed_nodes: 1)"},
};

// Each record is checked twice: against the runtime, to show that both read it alike, and against
// a written-out answer, so that the two cannot agree on something unintended.
TEST(JsonReader, AcceptsTheRuntimesLenientSyntaxAlike) {
  for (const auto& c : kLenientRecords) {
    const Read read = ReadJson(c.type, c.json);
    EXPECT_EQ(read.error, "") << c.json;
    // A refusal by the runtime leaves its hex empty, so it shows up here as a difference.
    EXPECT_EQ(read.hex, ReadWithRuntime(c.type, c.json).hex) << c.json;
    EXPECT_EQ(read.hex, TextHex(c.type, c.text)) << c.json;
  }
}

// Neither old field is named in the JSON, so both would survive if the reader merged into the
// message instead of starting afresh.
TEST(JsonReader, ReplacesWhatTheMessageHeld) {
  Messages::DirentNode node;
  node.add_files("old");
  node.set_dirname("old");
  EXPECT_EQ(ParseJsonRecord(R"({"subdirs": [{}]})", &node), "");
  EXPECT_EQ(node.files_size(), 0);
  EXPECT_EQ(node.dirname(), "");
  EXPECT_EQ(node.subdirs_size(), 1);
}

// Keeps what the tests need after the walk over the golden records has ended. The unique_ptr makes
// it move-only, so it has to be moved into a vector.
struct GoldenRecord {
  std::string type;
  std::string name;
  std::string hex;  // what the record serializes to
  std::unique_ptr<Message> message;
};

// Golden records that JSON can carry whole.
std::vector<GoldenRecord> GoldenRecords() {
  std::vector<GoldenRecord> records;
  qarn::test::ForEachGoldenRecord([&records](qarn::test::GoldenRecord& golden) {
    // Takes the hex from the expected serialization and not from the wire input, because the two
    // may differ for the same record, and a re-serialized message has to match the former.
    GoldenRecord record{golden.golden.type(), golden.golden.name(), qarn::test::HexFromBytes(golden.expected),
                        NewRecord(golden.golden.type())};
    // Passes over a record that does not parse or that has unknown fields, since JSON has no place
    // for those. CheckRecord runs only when the parse succeeded.
    golden.passed_over = !record.message->ParseFromString(golden.wire) ||
                         CheckRecord(golden.type, golden.wire).unknown_field_count > 0;
    if (!golden.passed_over) records.push_back(std::move(record));
  });
  return records;
}

// A round trip: the runtime prints each record, the reader reads that text, and the bytes must
// equal those of the golden record.
TEST(JsonReader, ReadsWhatTheRuntimeWritesAsTheRuntimeReadsIt) {
  const auto& golden = qarn::golden::ProjectGoldenCases();
  // Stops at once if the golden cases could not be loaded, so that the cause is shown and not just
  // a low count at the end.
  ASSERT_EQ(golden.error, "");
  int compared = 0;
  for (const GoldenRecord& record : GoldenRecords()) {
    // Field names in both spellings, each with and without whitespace, give four texts for one
    // record.
    for (const bool proto_names : {true, false}) {
      for (const bool whitespace : {true, false}) {
        google::protobuf::util::JsonPrintOptions options;
        options.preserve_proto_field_names = proto_names;
        options.add_whitespace = whitespace;
        std::string json;
        ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*record.message, &json, options).ok());
        const Read read = ReadJson(record.type, json);
        EXPECT_EQ(read.error, "") << record.name << "\n" << json;
        // Holds for -0 as well, unlike the comparison with the runtime further down, so it comes
        // before the skip.
        EXPECT_EQ(read.hex, record.hex) << record.name << "\n" << json;
        // Where the runtime writes no -0 it reads the record back whole.
        if (json.find("-0") != std::string::npos) continue;
        EXPECT_EQ(read.hex, ReadWithRuntime(record.type, json).hex) << record.name << "\n" << json;
        // Counts only texts that were also compared with the runtime. The skip above goes by the
        // characters -0 anywhere in the text, so it also passes over strings or exponents that
        // contain them.
        ++compared;
      }
    }
  }
  // Keeps the test from passing on almost no data. At four texts a record, more than 800
  // comparisons need at least 201 records.
  EXPECT_GT(compared, 800);
}

// One valid JSON text and the number of damaged copies to make of it.
struct Seed {
  std::string type;
  std::string json;
  int damages;
};

// Damaged JSON of the golden records and of the lenient records: whatever
// the runtime accepts is read alike, whatever it refuses is refused in one
// line.
TEST(JsonReader, DamagedJsonIsReadOrRefusedAsTheRuntimeDoes) {
  std::vector<Seed> seeds;
  for (const GoldenRecord& record : GoldenRecords()) {
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*record.message, &json).ok());
    // Golden records are given few damages each and the short list of lenient ones, below, many,
    // so that the unusual syntax is well covered too.
    seeds.push_back({record.type, json, 6});
  }
  for (const auto& c : kLenientRecords) seeds.push_back({c.type, c.json, 300});
  // Mostly characters that mean something to a JSON parser, such as brackets, quotes, the
  // backslash and parts of numbers, so that one change often alters the structure and not just a
  // string's content.
  constexpr std::string_view kInserted = "{}[],:\"'\\-0.e tnu/x$";
  std::mt19937 random(20240611);
  int accepted = 0;
  int refused = 0;
  for (const Seed& seed : seeds) {
    for (int round = 0; round < seed.damages; ++round) {
      std::string damaged = seed.json;
      // May equal the length of the text. There an insertion or a replacement appends the
      // character, while erasing removes nothing and leaves the seed as it was.
      const size_t at = random() % (damaged.size() + 1);
      switch (random() % 3) {
        case 0: damaged.erase(at, 1); break;
        case 1: damaged.insert(at, 1, kInserted[random() % kInserted.size()]); break;
        default: damaged.replace(at, 1, 1, kInserted[random() % kInserted.size()]); break;
      }
      const RuntimeRead runtime = ReadWithRuntime(seed.type, damaged);
      const Read read = ReadJson(seed.type, damaged);
      // Compares acceptance for every input, those with -0 included. Only the bytes read are left
      // out for them below.
      EXPECT_EQ(read.error.empty(), runtime.ok) << damaged << "\n" << read.error;
      EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
      if (runtime.ok && damaged.find("-0") == std::string::npos) {
        EXPECT_EQ(read.hex, runtime.hex) << damaged;
      }
      ++(runtime.ok ? accepted : refused);
    }
  }
  // Requires plenty of both outcomes. If nearly all damaged texts were refused, or nearly all
  // accepted, one half of the comparison would hardly be tested.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace qarnmsg
