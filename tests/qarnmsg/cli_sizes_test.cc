// Inputs at the runtime's 2 GiB limit and past it, through every subcommand
// that reads a whole record or a line: each is refused or read right, never
// taken as a shorter input. The files are sparse and take no disk, but for
// one text of 2 GiB that a pipe carries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

constexpr uint64_t kLimit = (uint64_t{1} << 31) - 1;

// `head` at the start, zeros, and `last` as the final byte of `size` bytes.
void WriteSparse(const std::string& path, uint64_t size, const std::string& head, char last) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, &last, 1, static_cast<off_t>(size - 1)), 1);
  ::close(fd);
}

// Each file holds `name: "abc"` of a Vector64 at its start: as a record
// (record.bin, and b.bin with another last byte), as the one record of a
// stream (stream.bin, its length prefix added) and as text (text.txt).
struct Case {
  const char* args;
  int status;
  // In the one error line: below the limit, and past it.
  const char* error_within;
  const char* error_past;
};

const Case kCases[] = {
    {"decode Vector64 record.bin -o out", 1, "offset 5", "2 GiB"},
    {"decode Vector64 record.bin --json -o out", 1, "offset 5", "2 GiB"},
    {"decode --raw record.bin -o out", 1, "offset 5", "2 GiB"},
    {"check Vector64 record.bin", 1, "offset 5", "2 GiB"},
    {"stats Vector64 record.bin", 1, "offset 5", "2 GiB"},
    {"identify record.bin", 1, "no type reads it", "2 GiB"},
    // 2, as diff(1): an input that cannot be read.
    {"diff Vector64 record.bin b.bin", 2, "offset 5", "2 GiB"},
    {"chunk Vector64 record.bin -o out", 1, "offset 5", "2 GiB"},
    {"cat Vector64 record.bin -o out", 1, "offset 5", "2 GiB"},
    {"encode Vector64 text.txt -o out", 1, "line 1", "2 GiB"},
    {"encode Vector64 text.txt --json -o out", 1, "Vector64 in JSON", "2 GiB"},
    {"encode Vector64 text.txt --delimited -o out", 1, "record 0 (line 1)", "2 GiB"},
    {"encode Vector64 text.txt --chunked -o out", 1, "line 1", "2 GiB"},
    {"check Vector64 stream.bin --delimited", 1, "record 0", "2 GiB"},
    {"decode Vector64 stream.bin --delimited -o out", 1, "record 0", "2 GiB"},
    {"split Vector64 stream.bin -o parts", 1, "record 0", "2 GiB"},
    {"unchunk Vector64 stream.bin -o out", 1, "chunk 0", "2 GiB"},
    {"count stream.bin", 1, nullptr, "2 GiB"},
};

class Sizes : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Sizes, EveryReaderRefusesOrReadsTheWholeInput) {
  const uint64_t size = GetParam();
  ToolSandbox box;
  const std::string name = "\x0a\x03" "abc";
  WriteSparse(box.Path("record.bin"), size, name, '\0');
  WriteSparse(box.Path("b.bin"), size, name, '\1');
  const std::string prefix = qarn::test::Varint(size);
  WriteSparse(box.Path("stream.bin"), prefix.size() + size, prefix + name, '\0');
  WriteSparse(box.Path("text.txt"), size, "name: \"abc\"", '\0');
  const std::vector<std::string> files = box.Files();
  for (const Case& c : kCases) {
    const ToolResult run = box.Qarnmsg(c.args);
    const char* error = size > kLimit ? c.error_past : c.error_within;
    if (error == nullptr) {
      // count reads the framing alone.
      EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
      EXPECT_EQ(run.out, "stream.bin: 1 record, " + std::to_string(prefix.size() + size) + " bytes\n") << c.args;
      continue;
    }
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << c.args << ": " << run.err;
    // One error line, and at most one hint after it.
    const size_t hint = run.err.find("\nqarnmsg: hint: ");
    const std::string error_lines = hint == std::string::npos ? run.err : run.err.substr(0, hint + 1);
    EXPECT_EQ(std::count(error_lines.begin(), error_lines.end(), '\n'), 1) << c.args << ": " << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << c.args << ": " << run.err;
    EXPECT_EQ(box.Files(), files) << c.args;
  }
}

// A stream read whole goes to a temporary file past 64 MiB: text from a pipe
// is not refused at 2 GiB, which says nothing of the record it describes
// (here a line of `name`, 2 GiB of blanks, and one value), while a record
// past the limit still is, once the limit is read.
TEST(PipedSizes, TextPastTheLimitEncodesAsFromTheFileAndARecordPastItIsRefused) {
  ToolSandbox box;
  {
    std::ofstream text(box.Path("text.txt"), std::ios::binary);
    text << "name: \"abc\"\n";
    const std::string blanks(std::string(1 << 20, ' ') + "\n");
    for (uint64_t written = 0; written <= kLimit; written += blanks.size()) text << blanks;
    text << "values: 1\n";
    ASSERT_TRUE(text.good());
  }
  WriteSparse(box.Path("record.bin"), kLimit + 1, "\x0a\x03" "abc", '\0');
  ASSERT_EQ(::mkdir(box.Path("spool").c_str(), 0700), 0);
  const ToolResult by_name = box.Qarnmsg("encode Vector64 text.txt -o by_name.bin");
  const ToolResult piped = box.Shell("cat text.txt | TMPDIR=spool \"$Q\" encode Vector64 - -o piped.bin");
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(box.Read("piped.bin"), box.Read("by_name.bin"));
  const ToolResult record = box.Shell("cat record.bin | TMPDIR=spool \"$Q\" check Vector64 -");
  EXPECT_EQ(record.status, 1);
  EXPECT_EQ(record.err, "qarnmsg: <stdin>: more than " + std::to_string(kLimit) +
                            " bytes, beyond the protobuf runtime's 2 GiB limit\n");
  EXPECT_EQ(box.Shell("ls -A spool").out, "");
}

INSTANTIATE_TEST_SUITE_P(AroundTheLimit, Sizes,
                         ::testing::Values(kLimit, kLimit + 1, kLimit + 1 + 7, (uint64_t{1} << 32) + 5),
                         [](const ::testing::TestParamInfo<uint64_t>& size) {
                           return "bytes_" + std::to_string(size.param);
                         });

}  // namespace
