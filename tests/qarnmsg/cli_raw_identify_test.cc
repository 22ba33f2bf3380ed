// decode --raw and identify through the command line.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "fixtures.h"
#include "engines/type_lookup.h"
#include "meta.pb.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using qarnmsg::testing::Hex;
using Result = qarnmsg::testing::ToolResult;

// Runs the qarnmsg command line in a sandbox folder and checks its status, output and error text
// for decode --raw and identify. The fixture gives each test a fresh sandbox with two inputs:
// seven bytes that can be checked by hand and a serialized Messages.System. Tests add further
// inputs as needed. Status 0 is success, 1 an input that cannot be read, and 2 arguments that do
// not fit.
class CliRawIdentify : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Write("small.bin", Hex("08 96 01 12 02 08 01"));
    box_.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  }

  qarnmsg::testing::ToolSandbox box_;
};

// Offsets count from the start of the file. The value 96 01 is 0x16 + (1 << 7) = 150. The tag of
// field 2 is at 3 and its content starts at 5, so the nested field is reported at 5, not at 0.
constexpr char kSmallRaw[] =
    "1: 150  # @0 varint\n"
    "2 {  # @3 len 2, message\n"
    "  1: 1  # @5 varint\n"
    "}\n";

TEST_F(CliRawIdentify, RawDecodeReadsAFileStandardInputOrWritesOutput) {
  Result run = box_.Qarnmsg("decode --raw small.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSmallRaw);
  // The second argument names the sandbox file fed to standard input, which decode reads without a
  // file name and, below, for -.
  run = box_.Qarnmsg("decode --raw", "small.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSmallRaw);
  run = box_.Qarnmsg("decode --raw - -o small.txt", "small.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box_.Read("small.txt"), kSmallRaw);
}

TEST_F(CliRawIdentify, DecodeArgumentsThatDoNotFitAreUsageErrors) {
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {"decode --raw System small.bin", "takes no TYPE"},
      {"decode", "TYPE is required"},
      {"decode --raw --json small.bin", "--json"},
      {"decode --raw --chunked small.bin", "--chunked"},
      {"decode --raw --text small.bin", "--text"},
  };
  for (const Case& c : cases) {
    const Result run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_THAT(run.err, HasSubstr(c.error)) << c.args;
  }
}

TEST_F(CliRawIdentify, RawDecodeOfMalformedBytesIsOneLineNamingTheOffset) {
  // The tag 12 is at offset 2 and its length 05 at offset 3, with one byte left. The error must
  // point at the length, not at the tag.
  box_.Write("bad.bin", Hex("08 01 12 05 08"));
  const Result run = box_.Qarnmsg("decode --raw bad.bin -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("qarnmsg: bad.bin: offset 3: "));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(box_.Files(), (std::vector<std::string>{"bad.bin", "small.bin", "system.bin"}));
}

TEST_F(CliRawIdentify, IdentifyPutsTheReadingTypeFirstAndFailsWhenNoneReads) {
  Result run = box_.Qarnmsg("identify system.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("system.bin: plain reading, 1 record\nMessages.System: ok, "));
  EXPECT_THAT(run.out, HasSubstr(": fails: offset "));

  // 0f is field 1 with wire type 7, which protobuf does not define, so no type can read it. The
  // types are still listed on standard output.
  box_.Write("bad.bin", Hex("0f"));
  run = box_.Qarnmsg("identify", "bad.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, StartsWith("<stdin>: plain reading, 1 record\nMessages."));
  EXPECT_THAT(run.out, Not(HasSubstr(": ok, ")));
  EXPECT_THAT(run.err, HasSubstr("no type reads it cleanly"));
}

// The lines before the first type's verdict, and that type.
std::string Head(const std::string& out) {
  // The search starts at the first newline, so the line about the reading is never taken for a
  // verdict. Without a verdict the whole output comes back and shows up in the failed comparison.
  const size_t verdict = out.find(": ok, ", out.find('\n'));
  return verdict == std::string::npos ? out : out.substr(0, verdict);
}

TEST_F(CliRawIdentify, IdentifyTriesEachReadingAndSaysWhichItTook) {
  const std::string record = box_.Read("system.bin");
  ASSERT_LT(record.size(), 0x80u);
  const std::string framed = qarn::test::LengthPrefixed(record);
  box_.Write("stream.bin", framed + framed + framed);
  ASSERT_EQ(box_.Qarnmsg("chunk System system.bin -o system.chunks --chunk-size 40").status, 0);
  Messages::SliceControl slice;
  slice.set_name("midplane");
  for (double value : {0.0, 0.0, 0.5}) slice.add_center(value);
  for (double value : {0.0, 0.0, 1.0}) slice.add_normal(value);
  slice.set_intersect(true);
  box_.Write("slice.bin", slice.SerializeAsString());
  // Delimited and chunked files share one framing, a length before each piece. So stream.bin also
  // reads as 3 chunks and system.chunks as 4 records when an option says so; without one, identify
  // has to choose the reading itself.
  const struct Case {
    std::string args;
    std::string head;
  } cases[] = {
      {"identify system.bin", "system.bin: plain reading, 1 record\nMessages.System"},
      {"identify stream.bin", "stream.bin: delimited reading, 3 records\nMessages.System"},
      {"identify system.chunks", "system.chunks: chunked reading, 4 chunks\nMessages.System"},
      {"identify slice.bin", "slice.bin: plain reading, 1 record\nMessages.SliceControl"},
      {"identify stream.bin --delimited --limit 2", "stream.bin: delimited reading, 2 records\nMessages.System"},
      {"identify stream.bin --delimited --records 2", "stream.bin: delimited reading, 2 records\nMessages.System"},
      {"identify stream.bin --delimited --skip 2", "stream.bin: delimited reading, 1 record\nMessages.System"},
      {"identify stream.bin --chunked", "stream.bin: chunked reading, 3 chunks\nMessages.System"},
      {"identify system.chunks --delimited", "system.chunks: delimited reading, 4 records\nMessages.System"},
  };
  for (const Case& c : cases) {
    const Result run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(Head(run.out), c.head) << c.args;
  }
}

TEST_F(CliRawIdentify, IdentifySelectionWithoutAStreamReadingIsAUsageError) {
  const std::string framed = qarn::test::LengthPrefixed(box_.Read("system.bin"));
  box_.Write("stream.bin", framed + framed);
  // The first four select records without naming a stream reading. The others name one but give a
  // zero count, combine options that exclude each other, or ask for record 2 where only 0 and 1
  // exist.
  for (const std::string args :
       {"identify stream.bin --limit 2", "identify stream.bin --skip 1", "identify stream.bin --record 0",
        "identify stream.bin --records 2", "identify stream.bin --delimited --records 0",
        "identify stream.bin --delimited --limit 0", "identify stream.bin --delimited --record 0 --limit 1",
        "identify stream.bin --delimited --records 1 --limit 1", "identify stream.bin --delimited --record 2"}) {
    const Result run = box_.Qarnmsg(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
  }
}

TEST_F(CliRawIdentify, IdentifyJsonHasOneObjectPerTypeAndMarksTies) {
  Result run = box_.Qarnmsg("identify system.bin --json");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  size_t objects = 0;
  // The loop header counts the lines. A type that fails still gets its object, so the count must
  // equal the library's number of types.
  for (std::string line; std::getline(lines, line); ++objects) {
    EXPECT_THAT(line, StartsWith("{\"type\":\"Messages.")) << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_EQ(objects, qarnmsg::LibraryTypes().size());
  EXPECT_THAT(run.out, StartsWith("{\"type\":\"Messages.System\",\"reading\":\"plain\",\"records\":1,\"verdict\":\"ok\","));
  EXPECT_THAT(run.out, HasSubstr(",\"verdict\":\"fails\",\"offset\":"));
  // Two varints that a version, a tree control and more read alike.
  box_.Write("revision.bin", Hex("08 01 10 02"));
  run = box_.Qarnmsg("identify revision.bin --json");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out.substr(0, run.out.find('\n')), HasSubstr(",\"tie\":true}"));
  run = box_.Qarnmsg("identify revision.bin");
  EXPECT_THAT(run.out, HasSubstr("0 digits, tie\n"));
}

TEST_F(CliRawIdentify, IdentifyOfAFileBeyondTheRuntimeLimitThatIsNoStreamIsOneLine) {
  // Sparse: an overlong length prefix, then nothing written up to 2 GiB.
  box_.Write("huge.bin", Hex("ff ff ff ff ff ff ff ff ff ff ff"));
  // 1 << 31 is 2147483648 bytes, one more than a signed 32-bit size holds. A varint has at most
  // ten bytes, so eleven ff cannot be a length prefix and only the plain reading is left to
  // report.
  ASSERT_EQ(::truncate(box_.Path("huge.bin").c_str(), off_t{1} << 31), 0);
  const Result run = box_.Qarnmsg("identify huge.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "qarnmsg: huge.bin: record of 2147483648 bytes is beyond the protobuf runtime's 2 GiB limit\n");
}

// The identify examples of docs/tool.md, run on the record they name.
TEST_F(CliRawIdentify, IdentifyExamplesInTheDocsAreWhatTheToolPrints) {
  box_.Write("heat_exchanger.bin", box_.Read("system.bin"));
  std::ifstream doc(std::string(QARN_SCHEMA_DIR) + "/docs/tool.md");
  ASSERT_TRUE(doc) << "docs/tool.md";
  const std::string prompt = "$ qarnmsg ";
  std::vector<std::string> lines;
  for (std::string line; std::getline(doc, line);) lines.push_back(line);
  int examples = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prompt + "identify heat_exchanger.bin", 0) != 0) continue;
    const std::string command = lines[i].substr(prompt.size());
    const size_t pipe = command.find(" | ");
    // Without a pipe, substr gets npos and keeps the whole command. With one, only the part before
    // it runs and the jq filter is imitated below.
    Result run = box_.Qarnmsg(command.substr(0, pipe));
    ASSERT_EQ(run.status, 0) << command << ": " << run.err;
    std::vector<std::string> out;
    std::istringstream printed(run.out);
    for (std::string line; std::getline(printed, line);) {
      // The jq filter of the example: the types that fail, by name.
      if (command.find("jq -r 'select(.verdict == \"fails\") | .type'") != std::string::npos) {
        if (line.find("\"verdict\":\"fails\"") == std::string::npos) continue;
        // The text {"type":" is 9 characters long, so the name starts at index 9. For
        // Messages.System the closing quote is at 24, which leaves 15 characters.
        line = line.substr(9, line.find('"', 9) - 9);
      }
      out.push_back(line);
    }
    // The documented output ends at the next prompt or the closing fence. It may show fewer lines
    // than the tool prints, but not more: the assertion stops the test before out is read past its
    // end.
    for (size_t k = 0; i + 1 + k < lines.size() && lines[i + 1 + k].rfind("$ ", 0) != 0 &&
                       lines[i + 1 + k] != "```";
         ++k) {
      ASSERT_LT(k, out.size()) << command;
      EXPECT_EQ(lines[i + 1 + k], out[k]) << command;
    }
    ++examples;
  }
  // Without this count the test would pass if the document held no matching command.
  EXPECT_EQ(examples, 3);
}

}  // namespace
