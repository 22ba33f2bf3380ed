// A list that chunks would merge past the 2^31-1 elements a repeated field
// holds is refused before it is merged, naming the chunk and the field; the
// first pass over a file finds it without merging anything.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "qarnmessages/chunked.h"
#include "sparse_chunks.h"

namespace qarn::test {
namespace {


std::string ScratchPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/list_limit_" + std::to_string(getpid());
}

// The chunk that takes a list of `per_chunk` elements a chunk past the limit,
// and what the list would hold after it.
std::string Refusal(uint64_t elements, uint64_t per_chunk) {
  const uint64_t chunk = kMaxRepeatedElements / per_chunk;
  const uint64_t held = std::min(elements, (chunk + 1) * per_chunk);
  // Each chunk: a 4-byte prefix, the key, a 4-byte list length and its zeros.
  const uint64_t offset = chunk * (4 + 1 + 4 + per_chunk);
  return "chunk " + std::to_string(chunk) + " at byte " + std::to_string(offset) +
         ": Messages.Variables.bool_values would hold " + std::to_string(held) +
         " elements, more than the 2147483647 a repeated field of the protobuf runtime holds";
}

class ListLimit : public ::testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override { WriteSparseBoolChunks(path_, GetParam(), kBoolsPerChunk); }
  void TearDown() override { std::remove(path_.c_str()); }
  const std::string path_ = ScratchPath();
};

TEST_P(ListLimit, FileReaderRefusesAfterItsFirstPass) {
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Messages::Variables variables;
  const ChunkedStatus status = ReadChunked(fd, &variables);
  close(fd);
  EXPECT_EQ(status.error, Refusal(GetParam(), kBoolsPerChunk));
  EXPECT_EQ(variables.bool_values_size(), 0);
  EXPECT_EQ(variables.bool_values().Capacity(), 0) << "nothing is reserved for a refused stream";
}

TEST_P(ListLimit, ReservationRefusesWithNothingReserved) {
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  google::protobuf::io::FileInputStream in(fd, 1 << 20);
  Messages::Variables variables;
  ChunkMerger merger(&variables);
  EXPECT_EQ(merger.ReserveLists(&in), ChunkMerger::Result::kRefused);
  EXPECT_EQ(merger.refused_chunk(), static_cast<int64_t>(kMaxRepeatedElements / kBoolsPerChunk));
  EXPECT_EQ(variables.bool_values().Capacity(), 0);
  close(fd);
}

// Without a first pass, each chunk is counted before it is merged once the
// record could hold such a list. Each merges 2 GiB first: one case is enough.
class ListLimitWithoutFirstPass : public ListLimit {};

TEST_P(ListLimitWithoutFirstPass, StreamReaderRefusesTheChunkThatPassesTheLimit) {
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  google::protobuf::io::FileInputStream in(fd, 1 << 20);
  Messages::Variables variables;
  const ChunkedStatus status = ReadChunked(&in, &variables);
  close(fd);
  EXPECT_EQ(status.error, Refusal(GetParam(), kBoolsPerChunk));
  EXPECT_EQ(variables.bool_values_size(), 0);
}

TEST_P(ListLimitWithoutFirstPass, ChunkReaderRefusesTheChunkThatPassesTheLimit) {
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  google::protobuf::io::FileInputStream in(fd, 1 << 20);
  Messages::Variables variables;
  ChunkReader reader(&in);
  ChunkReader::Result result;
  while ((result = reader.MergeNext(&variables)) == ChunkReader::Result::kChunk) {
  }
  close(fd);
  EXPECT_EQ(result, ChunkReader::Result::kError);
  EXPECT_EQ(reader.status().error, Refusal(GetParam(), kBoolsPerChunk));
  EXPECT_EQ(variables.bool_values_size(), static_cast<int>(kMaxRepeatedElements / kBoolsPerChunk * kBoolsPerChunk))
      << "the chunks before the refused one are merged, and it is not";
}

// One beyond the limit, a thousand beyond, and a whole chunk beyond.
INSTANTIATE_TEST_SUITE_P(Elements, ListLimit,
                         ::testing::Values(kMaxRepeatedElements + 1, kMaxRepeatedElements + 1000,
                                           kMaxRepeatedElements + kBoolsPerChunk));
INSTANTIATE_TEST_SUITE_P(Elements, ListLimitWithoutFirstPass, ::testing::Values(kMaxRepeatedElements + 1000));

// The limit itself is a list the runtime holds.
TEST(ListAtTheLimit, ReadsWhole) {
  const std::string path = ScratchPath();
  WriteSparseBoolChunks(path, kMaxRepeatedElements, kBoolsPerChunk);
  const int fd = open(path.c_str(), O_RDONLY);
  std::remove(path.c_str());
  ASSERT_GE(fd, 0);
  Messages::Variables variables;
  const ChunkedStatus status = ReadChunked(fd, &variables);
  close(fd);
  EXPECT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(static_cast<uint64_t>(variables.bool_values_size()), kMaxRepeatedElements);
}

}  // namespace
}  // namespace qarn::test
