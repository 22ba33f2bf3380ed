// Selecting records of a stream: --skip, --limit and --record, and count.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;

// Runs the qarnmsg tool on small inputs and compares exit status, output and error text, to pin
// down which records the selection options pick and which uses are refused. Before each test the
// fixture writes the same five records as a binary stream and as text lines, plus a stream cut
// short. The tests then walk tables of command lines through box_, so a new case is usually one
// more row. Refused options expect status 2, while a record or stream that fails to read expects
// 1.
class Selection : public ::testing::Test {
 protected:
  // Each record is three bytes: length prefix 02, tag 08 (field 1, varint) and the index. The
  // index is added as a one-character std::string because record 0 ends in a zero byte, which
  // appending a C string would drop.
  void SetUp() override {
    // Five Revision records whose major_rev is their index.
    for (int i = 0; i < 5; ++i) stream_ += Hex("02 08") + std::string(1, static_cast<char>(i));
    box_.Write("five.bin", stream_);
    box_.Write("five.txt", "major_rev: 0\nmajor_rev: 1\nmajor_rev: 2\nmajor_rev: 3\nmajor_rev: 4\n");
    // Seven bytes hold two whole records and the length prefix of a third, so reading fails at
    // record 2, offset 6, with none of its 2 bytes present.
    box_.Write("cut.bin", stream_.substr(0, 7));
  }

  qarnmsg::testing::ToolSandbox box_;
  std::string stream_;
};

// Byte counts cover the chosen records with their prefixes: --skip 3 leaves records 3 and 4, hence
// 2 * 3 = 6 bytes. For check, skipping past the end is no error but a report of zero records. With
// both options the skip comes first, so --skip 3 --limit 1 encodes record 3 alone.
TEST_F(Selection, ChoosesRecordsWithoutParsingTheOthers) {
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"check Revision five.bin --delimited --skip 3", "five.bin: Messages.Revision: 2 records, 6 bytes, 2 messages\n"},
      {"check Revision five.bin --delimited --limit 2", "five.bin: Messages.Revision: 2 records, 6 bytes, 2 messages\n"},
      {"check Revision five.bin --delimited --record 4", "five.bin: Messages.Revision: 1 record, 3 bytes, 1 message\n"},
      {"check Revision five.bin --delimited --skip 9", "five.bin: Messages.Revision: 0 records, 0 bytes, 0 messages\n"},
      {"encode Revision five.txt --delimited --record 2", Hex("02 08 02")},
      {"encode Revision five.txt --delimited --skip 3 --limit 1", Hex("02 08 03")},
      {"count five.bin", "five.bin: 5 records, 15 bytes\n"},
      {"count", "<stdin>: 0 records, 0 bytes\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  // A record that does not parse is not looked at when it is skipped.
  box_.Write("bad_first.bin", Hex("02 00 00") + stream_);
  // The first record announces two bytes, both zero, and a zero tag names no valid field. The skip
  // gets past it by its length prefix; the run without the skip shows that this record does fail.
  EXPECT_EQ(box_.Qarnmsg("check Revision bad_first.bin --delimited --skip 1").status, 0);
  EXPECT_EQ(box_.Qarnmsg("check Revision bad_first.bin --delimited").status, 1);
}

TEST_F(Selection, ErrorsAreOneLine) {
  const struct {
    const char* args;
    int status;
    const char* error;
  } cases[] = {
      {"check Revision five.bin --delimited --record 5", 2,
       "qarnmsg: --record 5 is past the end: the stream has 5 records\n"},
      {"encode Revision five.txt --delimited --record 7", 2,
       "qarnmsg: --record 7 is past the end: the stream has 5 records\n"},
      {"check Revision five.bin --record 1", 2, "qarnmsg: --skip, --limit and --record need --delimited\n"},
      // A ranking of no record would call every type fine.
      {"identify five.bin --delimited --skip 5", 2, "qarnmsg: --skip 5 is past the end: the stream has 5 records\n"},
      {"identify five.bin --delimited --record 5", 2,
       "qarnmsg: --record 5 is past the end: the stream has 5 records\n"},
      {"check Revision five.bin --delimited --limit x", 2,
       "qarnmsg: --limit: expects a whole number from 1 to 18446744073709551615, not 'x'"},
      {"count cut.bin", 1,
       "qarnmsg: cut.bin: record 2: offset 6: length prefix announces 2 bytes but the input ends after 0\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The --limit row needs it, as its expected text stops before the end of the line.
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.args << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args;
  }
}

// A chunked input is one record: a selection counts records, so every
// command refuses one with --chunked alike; --delimited reads the chunks as
// records. Skipping past the end would leave no chunk at all.
TEST_F(Selection, ChunkedInputsTakeNoSelection) {
  const char* const commands[] = {
      "check Revision five.bin",  "stats Revision five.bin",          "info Revision five.bin",
      "identify five.bin",        "view Revision five.bin -o v.html", "decode Revision five.bin -o out",
      "diff Revision five.bin five.bin", "export Revision five.bin --field major_rev -o out",
  };
  // Taken before any run, so that a refused command that still created its -o file would show as a
  // changed listing.
  const std::vector<std::string> files = box_.Files();
  for (const char* command : commands) {
    // --skip 1 and --record 0 are in range for five records, so their refusal comes from --chunked
    // and not from the numbers.
    for (const char* selection : {"--skip 9", "--skip 1", "--limit 2", "--record 0"}) {
      const std::string args = std::string(command) + " --chunked " + selection;
      const ToolResult run = box_.Qarnmsg(args);
      EXPECT_EQ(run.status, 2) << args;
      EXPECT_EQ(run.err, "qarnmsg: --skip, --limit and --record need --delimited\n") << args;
      EXPECT_EQ(run.out, "") << args;
      EXPECT_EQ(box_.Files(), files) << args;
    }
  }
}

// Several rows sit just outside a bound: 18446744073709551616 is 2^64, one more than 64 bits hold,
// and 2G is 2 * 2^30 = 2147483648, one more than the largest chunk size. That message quotes the
// number with its suffix already worked out.
TEST_F(Selection, NumbersOutOfRangeAreUsageErrorsNamingTheOption) {
  // CLI11 alone reads "-1" into an unsigned option as its largest value.
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"check Revision five.bin --delimited --skip -1", "--skip: expects a whole number from 0 to "},
      {"decode Revision five.bin --delimited --skip 18446744073709551616 -o out",
       "--skip: expects a whole number from 0 to "},
      {"check Revision five.bin --delimited --limit -1", "--limit: expects a whole number from 1 to "},
      {"decode Revision five.bin --delimited --limit 0 -o out", "--limit: expects a whole number from 1 to "},
      {"encode Revision five.txt --delimited --record -1 -o out", "--record: expects a whole number from 0 to "},
      {"identify five.bin --delimited --records 0", "--records: expects a whole number from 1 to "},
      {"identify five.bin --delimited --records -3", "--records: expects a whole number from 1 to "},
      {"diff Revision five.bin five.bin --max-diffs -1", "--max-diffs: expects a whole number from 0 to "},
      {"chunk Revision five.bin --chunk-size 0 -o out", "--chunk-size: expects a whole number from 1 to 2147483647, not '0'"},
      {"chunk Revision five.bin --chunk-size -1 -o out", "--chunk-size: expects a whole number from 1 to 2147483647, not '-1'"},
      {"encode Revision five.txt --chunked --chunk-size 2G -o out",
       "--chunk-size: expects a whole number from 1 to 2147483647, not '2147483648'"},
  };
  const std::vector<std::string> files = box_.Files();
  for (const auto& c : cases) {
    const ToolResult run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err.rfind(std::string("qarnmsg: ") + c.error, 0), 0u) << c.args << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(box_.Files(), files) << c.args;
  }
  // The bounds themselves are taken.
  box_.Write("rev.bin", Hex("08 07"));
  // rev.bin is a bare two-byte record without a prefix. It fits in one chunk, which comes out as a
  // stream of one record with the prefix 02 added.
  const ToolResult largest = box_.Qarnmsg("chunk Revision rev.bin --chunk-size 2147483647");
  EXPECT_EQ(largest.status, 0) << largest.err;
  EXPECT_EQ(largest.out, Hex("02 08 07"));
  EXPECT_EQ(box_.Qarnmsg("check Revision five.bin --delimited --skip 0 --limit 1").status, 0);
}

}  // namespace
