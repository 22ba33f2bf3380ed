// Reading a chunked stream from a descriptor: a regular file is walked once
// for the length of its lists, which are then reserved exactly, and read
// from where its position was; a pipe is read once, as it comes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "chunk_fixtures.h"

namespace qarn::test {
namespace {

struct Source {
  const char* name;
  bool pipe;
  // Bytes before the stream, read past before ReadChunked.
  const char* before;
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

const Source kSources[] = {
    {"File", false, ""},
    {"FileAfterOtherBytes", false, "not a chunk"},
    {"Pipe", true, ""},
};

// A descriptor positioned at the start of `stream`, or -1.
int Open(const Source& source, const std::string& stream) {
  const std::string bytes = source.before + stream;
  int fd = -1;
  if (source.pipe) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    // The stream fits into the pipe's buffer.
    const bool written = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(ends[1]);
    if (!written) {
      close(ends[0]);
      return -1;
    }
    fd = ends[0];
  } else {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/chunked_read_XXXXXX";
    fd = mkstemp(path.data());
    if (fd < 0) return -1;
    std::remove(path.c_str());
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      close(fd);
      return -1;
    }
    lseek(fd, 0, SEEK_SET);
  }
  std::string skipped(std::char_traits<char>::length(source.before), '\0');
  if (!skipped.empty() && read(fd, skipped.data(), skipped.size()) != static_cast<ssize_t>(skipped.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

class ReadFromDescriptor : public ::testing::TestWithParam<Source> {};

TEST_P(ReadFromDescriptor, ReadsTheRecordWithListsOfTheirExactLength) {
  const Messages::Topology original = RichTopology();
  ChunkedStatus written;
  const std::string stream = ChunkedBytes(original, 96, &written);
  ASSERT_TRUE(written.ok()) << written.error;
  ASSERT_LT(stream.size(), 65536u) << "the pipe case writes the stream before reading it";
  const int fd = Open(GetParam(), stream);
  ASSERT_GE(fd, 0);
  Messages::Topology read_back;
  const ChunkedStatus read = ReadChunked(fd, &read_back);
  close(fd);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.chunk, written.chunk);
  EXPECT_EQ(read.offset, stream.size());
  EXPECT_EQ(read_back.SerializeAsString(), original.SerializeAsString());
  if (!GetParam().pipe) {
    // A copy allocates every list at its length; lists grown chunk by chunk
    // would hold more. (Repeated message fields grow as the runtime does.)
    const Messages::Topology copy = read_back;
    EXPECT_EQ(read_back.cells().SpaceUsedLong(), copy.cells().SpaceUsedLong());
    EXPECT_EQ(read_back.edges().SpaceUsedLong(), copy.edges().SpaceUsedLong());
    EXPECT_EQ(read_back.grid_control().SpaceUsedLong(), copy.grid_control().SpaceUsedLong());
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadFromDescriptor, ::testing::ValuesIn(kSources),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qarn::test
