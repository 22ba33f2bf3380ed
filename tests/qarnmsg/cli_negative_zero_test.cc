// Negative zero in the JSON the tool writes: the runtimes' own JSON parsers
// (C++ and Python) must read it back with its sign, bit for bit.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "engines/type_lookup.h"
#include "meta.pb.h"
#include "tool_sandbox.h"
#include "vector.pb.h"

namespace {

using ::testing::HasSubstr;
using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// Records holding negative zeros are serialized, decoded to JSON by the tool, parsed back by a
// protobuf runtime and serialized again, and the bytes must match the first ones. NegativeZeros
// makes the records, the NegativeZero fixture writes them to a sandbox along with a framed stream
// and a chunked form, and kCases pairs each decode command with the record its output stands for.
// The C++ and the Python test both walk kCases, so a case added there is tried with both parsers.
// Bytes are compared because -0.0 == 0.0 holds, and a comparison of values would miss a lost sign.
struct Fixture {
  const char* file;
  std::string bytes;
};

std::vector<Fixture> NegativeZeros() {
  Messages::Rule rule;
  rule.set_value(-0.0);
  Messages::Vector64 doubles;
  doubles.add_values(-0.0);
  // A positive zero next to the negative one catches the opposite error, a sign put on every zero.
  doubles.add_values(0.0);
  doubles.add_values(-1.5);
  Messages::Vector32 floats;
  floats.add_values(-0.0f);
  Messages::CameraControl camera;
  camera.set_scene_time(-0.0f);
  camera.add_subject(-0.0f);
  camera.add_subject(0.0f);
  return {{"rule.bin", rule.SerializeAsString()},
          {"doubles.bin", doubles.SerializeAsString()},
          {"floats.bin", floats.SerializeAsString()},
          {"camera.bin", camera.SerializeAsString()}};
}

class NegativeZero : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Fixture& fixture : NegativeZeros()) box_.Write(fixture.file, fixture.bytes);
    const std::string doubles = box_.Read("doubles.bin");
    // The length prefix is a varint written as a single byte, which is right only below 128. The
    // record has 26 bytes: key, length and three doubles of 8. A larger fixture would need a real
    // varint here. Both records are the same, so each output line can be compared with
    // doubles.bin.
    box_.Write("doubles.stream", std::string(1, static_cast<char>(doubles.size())) + doubles +
                                     std::string(1, static_cast<char>(doubles.size())) + doubles);
    // A fatal failure in SetUp makes googletest skip the test body, so no case runs without its
    // chunks.
    ASSERT_EQ(box_.Qarnmsg("chunk Vector64 doubles.bin -o doubles.chunks").status, 0);
  }

  ToolSandbox box_;
};

// Each way JSON is written: from the wire, parsed then printed (chunks),
// JSON Lines of a stream; singular and repeated, float and double.
struct JsonCase {
  const char* args;
  const char* type;
  const char* record;  // the file every line of the output must encode back to
};

const JsonCase kCases[] = {
    {"decode Rule rule.bin --json", "Rule", "rule.bin"},
    {"decode Rule rule.bin --json --strict --compact", "Rule", "rule.bin"},
    {"decode Vector64 doubles.bin --json --strict", "Vector64", "doubles.bin"},
    {"decode Vector32 floats.bin --json", "Vector32", "floats.bin"},
    {"decode CameraControl camera.bin --json --strict", "CameraControl", "camera.bin"},
    {"decode Vector64 doubles.stream --delimited --json", "Vector64", "doubles.bin"},
    {"decode Vector64 doubles.chunks --chunked --json --strict", "Vector64", "doubles.bin"},
};

// The records of the output: one for a whole record, one a line for JSON Lines.
std::vector<std::string> Records(const std::string& args, const std::string& out) {
  // JSON of a whole record may be spread over several lines, so it is kept in one piece; splitting
  // it would give fragments that do not parse.
  if (args.find("--delimited") == std::string::npos && args.find("--compact") == std::string::npos) return {out};
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The C++ half: the text itself is checked first, then every record in it is parsed and serialized
// again.
TEST_F(NegativeZero, TheRuntimesJsonParserKeepsTheSign) {
  for (const JsonCase& c : kCases) {
    const ToolResult run = box_.Qarnmsg(c.args);
    ASSERT_EQ(run.status, 0) << c.args << "\n" << run.err;
    EXPECT_EQ(run.err, "") << c.args;
    // The fraction matters: Python's json module reads a bare -0 as the integer 0, which has no
    // sign to keep.
    EXPECT_THAT(run.out, HasSubstr("-0.0")) << c.args;
    for (const std::string& json : Records(c.args, run.out)) {
      const auto message = qarnmsg::NewMessage(qarnmsg::FindLibraryType(c.type).type);
      ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, message.get()).ok()) << c.args << "\n" << json;
      EXPECT_EQ(message->SerializeAsString(), box_.Read(c.record)) << c.args << "\n" << json;
    }
  }
}

TEST_F(NegativeZero, PythonsJsonParserKeepsTheSign) {
#ifndef QARN_PYTHON_DIR
  GTEST_SKIP() << "built without the Python modules";
#else
  // Each input line holds a type, a JSON file and a record file, split at whitespace, so none of
  // the names may contain a space. Types are looked up in vector_pb2 and then meta_pb2; a case
  // with a type from another module needs its import and lookup added, or getattr raises and the
  // run fails.
  std::string script =
      "import sys\n"
      "from google.protobuf import json_format\n"
      "import meta_pb2, vector_pb2\n"
      "for type_name, json_file, record_file in (line.split() for line in sys.stdin):\n"
      "    cls = getattr(vector_pb2, type_name, None) or getattr(meta_pb2, type_name)\n"
      "    for json in (open(json_file).read().splitlines() if json_file.endswith('.jsonl') else "
      "[open(json_file).read()]):\n"
      "        same = json_format.Parse(json, cls()).SerializeToString() == open(record_file, 'rb').read()\n"
      "        print(json_file, 'same' if same else 'differs')\n";
  box_.Write("read_back.py", script);
  std::string list;
  std::string expected;
  int index = 0;
  for (const JsonCase& c : kCases) {
    const std::string args = c.args;
    // The same condition as in Records, and the two must agree: the .jsonl suffix is what tells
    // the script to parse line by line.
    const bool lines = args.find("--delimited") != std::string::npos || args.find("--compact") != std::string::npos;
    const std::string out = std::to_string(index++) + (lines ? ".jsonl" : ".json");
    ASSERT_EQ(box_.Qarnmsg(args + " -o " + out).status, 0) << args;
    list += std::string(c.type) + " " + out + " " + c.record + "\n";
    // The script prints one line per record, so the expected text repeats the file name as often:
    // the stream of two records, case 5, gives "5.jsonl same" twice.
    for (size_t i = 0; i < Records(args, box_.Read(out)).size(); ++i) expected += out + " same\n";
  }
  box_.Write("cases.txt", list);
  const ToolResult run =
      box_.Shell("PYTHONPATH='" QARN_PYTHON_DIR "' /usr/bin/python3 read_back.py < cases.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
#endif
}

}  // namespace
