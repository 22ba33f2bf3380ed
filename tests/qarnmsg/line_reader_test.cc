// LineReader: lines across the stream's blocks, and lines past its limit
// read to their end without being kept.
#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "io/line_reader.h"

namespace {

using qarnmsg::LineReader;

// Runs a LineReader over text in memory, served in blocks of a chosen size, and checks the status,
// text and length it gives for each line. Results are copied out as they are read, so that whole
// runs can be compared across block sizes.
struct Line {
  LineReader::Status status;
  std::string text;
  uint64_t bytes;
};

std::vector<Line> ReadAll(const std::string& input, int block, uint64_t max_bytes) {
  // The block size caps what the stream hands over at a time; at 1, every line longer than a byte
  // spans several blocks.
  google::protobuf::io::ArrayInputStream in(input.data(), static_cast<int>(input.size()), block);
  LineReader reader(&in, max_bytes);
  std::vector<Line> lines;
  std::string_view line;
  LineReader::Status status;
  while ((status = reader.Next(&line)) != LineReader::Status::kEnd) {
    lines.push_back({status, std::string(line), reader.line_bytes()});
  }
  // Newlines and the bytes of lines too long to keep count towards the position as well.
  EXPECT_EQ(reader.position(), input.size());
  return lines;
}

TEST(LineReader, KeepsLinesUpToItsLimitInEveryBlockSize) {
  // With a limit of 4, "abcd" just fits because its newline isn't counted.
  const std::string input = "abcd\nabcdefgh\n\nabcde";
  for (int block : {1, 2, 3, 5, 64}) {
    const std::vector<Line> lines = ReadAll(input, block, 4);
    // Stops here on a wrong count, since the indexing below would run out of range.
    ASSERT_EQ(lines.size(), 4u) << block;
    EXPECT_EQ(lines[0].status, LineReader::Status::kLine);
    EXPECT_EQ(lines[0].text, "abcd");
    EXPECT_EQ(lines[1].status, LineReader::Status::kTooLong) << block;
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[1].bytes, 8u);
    EXPECT_EQ(lines[2].status, LineReader::Status::kLine);
    EXPECT_EQ(lines[2].text, "");
    // The last line, without its newline, is past the limit too.
    EXPECT_EQ(lines[3].status, LineReader::Status::kTooLong) << block;
    EXPECT_EQ(lines[3].bytes, 5u);
  }
}

TEST(LineReader, ALineLeftOutIsCountedNotKept) {
  const std::string input = "abcdef\nxy\n";
  google::protobuf::io::ArrayInputStream in(input.data(), static_cast<int>(input.size()), 2);
  LineReader reader(&in, 100);
  std::string_view line = "unchanged";
  // Passing false still gives kLine, but the view is emptied.
  EXPECT_EQ(reader.Next(&line, false), LineReader::Status::kLine);
  EXPECT_EQ(line, "");
  EXPECT_EQ(reader.line_bytes(), 6u);
  EXPECT_EQ(reader.Next(&line), LineReader::Status::kLine);
  EXPECT_EQ(line, "xy");
  // The final newline doesn't start another, empty line.
  EXPECT_EQ(reader.Next(&line), LineReader::Status::kEnd);
}

}  // namespace
