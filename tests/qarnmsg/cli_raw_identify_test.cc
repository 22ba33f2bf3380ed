// decode --raw and identify through the command line.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using qarnmsg::testing::Hex;
using Result = qarnmsg::testing::ToolResult;

class CliRawIdentify : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Write("small.bin", Hex("08 96 01 12 02 08 01"));
    box_.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  }

  qarnmsg::testing::ToolSandbox box_;
};

constexpr char kSmallRaw[] =
    "1: 150  # @0 varint\n"
    "2 {  # @3 len 2, message\n"
    "  1: 1  # @5 varint\n"
    "}\n";

TEST_F(CliRawIdentify, RawDecodeReadsAFileStandardInputOrWritesOutput) {
  Result run = box_.Qarnmsg("decode --raw small.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSmallRaw);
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
  EXPECT_THAT(run.out, StartsWith("Messages.System: ok, "));
  EXPECT_THAT(run.out, HasSubstr(": fails: offset "));

  box_.Write("bad.bin", Hex("0f"));
  run = box_.Qarnmsg("identify", "bad.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, StartsWith("Messages."));
  EXPECT_THAT(run.out, Not(HasSubstr(": ok, ")));
  EXPECT_THAT(run.err, HasSubstr("no type reads it cleanly"));
}

TEST_F(CliRawIdentify, IdentifyDelimitedReadsTheFirstRecords) {
  const std::string record = box_.Read("system.bin");
  ASSERT_LT(record.size(), 0x80u);
  const std::string framed = qarn::test::LengthPrefixed(record);
  box_.Write("stream.bin", framed + framed + framed);
  Result run = box_.Qarnmsg("identify --delimited --records 2 stream.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("stream.bin: 2 records\nMessages.System: ok, "));
  run = box_.Qarnmsg("identify --delimited --records 0 stream.bin");
  EXPECT_EQ(run.status, 2);
}

}  // namespace
