// StreamWriter's fixed-size copies of indentation and padded names, across
// every way a stream's blocks can end under them.
#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "io/stream_writer.h"

namespace {

using qarnmsg::StreamWriter;

constexpr size_t kRun = StreamWriter::kCopyRun;

TEST(StreamWriter, SpacesAndPaddedNamesAcrossBlocksOfEverySize) {
  // Names sit in one buffer with a run's slack after the last, as in a
  // WireFieldTable; each is followed by other bytes that must not leak out.
  const std::vector<size_t> sizes = {0, 1, 9, kRun - 1, kRun, kRun + 1, 3 * kRun};
  std::string names;
  for (size_t size : sizes) names += std::string(size, static_cast<char>('a' + size % 26));
  names += std::string(kRun, '#');

  for (int block : {1, 5, 63, 64, 65, 130, 4096}) {
    std::string expected;
    constexpr int kBuffer = 64 * 1024;
    std::string buffer(kBuffer, '\0');
    google::protobuf::io::ArrayOutputStream out(buffer.data(), kBuffer, block);
    {
      StreamWriter writer(&out);
      for (size_t spaces : {size_t{0}, size_t{2}, kRun - 1, kRun, kRun + 1, 2 * kRun + 3}) {
        size_t at = 0;
        for (size_t size : sizes) {
          writer.WriteSpaces(spaces);
          writer.WritePadded(std::string_view(names.data() + at, size));
          writer.Write('\n');
          expected += std::string(spaces, ' ') + names.substr(at, size) + '\n';
          at += size;
        }
      }
      EXPECT_FALSE(writer.failed());
    }
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(out.ByteCount())), expected) << "blocks of " << block;
  }
}

TEST(StreamWriter, AFullStreamFailsTheWriterWithoutWritingPastIt) {
  constexpr int room = int{kRun} + 8;
  const std::string name = "name" + std::string(kRun, '#');
  for (int block : {3, room}) {
    std::string buffer(static_cast<size_t>(room), '\0');
    buffer += "guard";
    google::protobuf::io::ArrayOutputStream out(buffer.data(), room, block);
    StreamWriter writer(&out);
    for (int i = 0; i < 4; ++i) {
      writer.WriteSpaces(kRun);
      writer.WritePadded(std::string_view(name.data(), 4));
    }
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(buffer.substr(static_cast<size_t>(room)), "guard") << "blocks of " << block;
  }
}

}  // namespace
