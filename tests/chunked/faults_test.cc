// What cannot be cut is refused before anything is written; a damaged
// stream fails at the chunk at fault, names it, and leaves the target empty.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "chunk_fixtures.h"
#include "concept.pb.h"

namespace qarn::test {
namespace {

// One record that cannot be cut to the given chunk size. The record is in protobuf text format,
// and the refusal is a part of the expected error, not all of it.
struct RefusalCase {
  const char* name;
  const char* type;
  const char* text;
  size_t chunk_bytes;
  const char* refusal;
};

// gtest finds this overload by argument type and uses it to show the case by name.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

// Sizes count tag and length as well as content: a ten-character string takes 1 + 1 + 10 = 12
// bytes, and a packed -1 takes 10 + 2 = 12. Enclosing messages use up room too: with a limit of
// 11, the tag and length of bounds leave 9, one too few for a double with its own tag and length.
// The last case, 2^31, is one more than the largest int.
const RefusalCase kRefusals[] = {
    {"String", "Messages.File", "name: 'abcdefghij' is_local: true", 8, "Messages.File.name takes 12 bytes"},
    {"Bytes", "Messages.File", "payload: '0123456789' is_local: true", 8, "Messages.File.payload takes 12"},
    {"RepeatedMessageElement", "Messages.Record64",
     "name: 'r' requirements { pk: 'a' } requirements { pk: 'abcdefghijklmnop' }", 16,
     "Messages.Record64.requirements[1] takes 20 bytes"},
    {"StringDeepInside", "Messages.Topology", "name: 'n' cells { element_ids: [1, 2, 3, 4, 5, 6] } data { name: 'abcdefghijklmnop' }", 16,
     "Messages.Topology.data.name"},
    {"PackedElementWithItsTagAndLength", "Messages.Elements", "element_ids: [-1, 2]", 11,
     "an element of Messages.Elements.element_ids takes 12 bytes"},
    {"FixedElementInsideSubMessage", "Messages.SparseMatrix", "bounds { min: [1, 2, 3] }", 11,
     "an element of Messages.SparseMatrix.bounds.min takes 10 bytes, more than the 9"},
    {"EmptySubMessage", "Messages.Topology", "data {}", 1, "Messages.Topology.data takes 2 bytes, more than the 1"},
    {"EmptySubMessageDeepInside", "Messages.Topology", "data { revision {} }", 3,
     "Messages.Topology.data.revision takes 2 bytes, more than the 1"},
    {"ChunkSizeZero", "Messages.Revision", "major_rev: 1", 0, "chunk size 0 is not between 1 and"},
    {"ChunkSizeBeyondTheRuntime", "Messages.Revision", "major_rev: 1", size_t{1} << 31, "is not between 1 and"},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, WritesNothingAndSaysWhat) {
  const RefusalCase& refusal = GetParam();
  // The generated pool knows just the message types linked into this binary, hence the check for
  // null.
  const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(refusal.type);
  ASSERT_NE(descriptor, nullptr);
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(refusal.text, message.get()));
  ChunkedStatus status;
  const std::string stream = ChunkedBytes(*message, refusal.chunk_bytes, &status);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error.find(refusal.refusal), std::string::npos) << status.error;
  // Nothing may be written even when earlier parts would fit, as requirements[0] does in the
  // RepeatedMessageElement case.
  EXPECT_EQ(stream, "");
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// The same record with one more byte of room is accepted: the refusal is
// at the exact limit, not a margin.
TEST(RefusalLimit, OneMoreByteIsAccepted) {
  Messages::File file;
  file.set_name("abcdefghij");
  file.set_is_local(true);
  ChunkedStatus status;
  ChunkedBytes(file, 11, &status);
  EXPECT_FALSE(status.ok());
  // The name fills a 12-byte chunk by itself, so is_local needs another one and the count exceeds
  // 1.
  EXPECT_GT(CheckRoundTrip(file, 12), 1);
}

std::string TemporaryPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/chunked_fd_XXXXXX";
  // mkstemp replaces the X characters in place and creates the file, so the path names an existing
  // empty file that the caller has to remove.
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

ChunkedStatus ReadThroughFile(const std::string& stream, google::protobuf::Message* message) {
  const std::string path = TemporaryPath();
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << stream;
  const int fd = open(path.c_str(), O_RDONLY);
  // The open descriptor keeps the contents readable after the name is gone, so no later return
  // leaves a file behind.
  std::remove(path.c_str());
  if (fd < 0) {
    ChunkedStatus status;
    status.error = "cannot open " + path;
    return status;
  }
  const ChunkedStatus status = ReadChunked(fd, message);
  close(fd);
  return status;
}

// A multi-chunk stream and the place of each chunk in it.
class DamagedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = RichTopology();
    ChunkedStatus status;
    stream_ = ChunkedBytes(original_, 200, &status);
    ASSERT_TRUE(status.ok()) << status.error;
    spans_ = ChunkSpans(stream_, original_);
    // The tests index chunks up to 4 as well as the last one. A failed assertion here keeps the
    // test body from running.
    ASSERT_GE(spans_.size(), 10u);
  }

  // Reads `stream` into a message that held something before, from memory
  // or, when `from_file`, from a file, which is walked once more first.
  ChunkedStatus Read(const std::string& stream, Messages::Topology* message, bool from_file = false) {
    *message = original_;
    if (from_file) return ReadThroughFile(stream, message);
    // Blocks of 64 bytes make a chunk of up to 200 bytes span several buffers, so the reader
    // cannot count on seeing it in one piece.
    google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()), 64);
    return ReadChunked(&in, message);
  }

  // Checks that both ways of reading blame the same chunk. The index counts from 0, and the offset
  // is that of the chunk's length prefix, even when the damage lies further inside.
  void ExpectFailsAt(const std::string& stream, size_t chunk, const std::string& what) {
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "from a file" : "from memory");
      Messages::Topology message;
      const ChunkedStatus status = Read(stream, &message, from_file);
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(status.chunk, static_cast<int64_t>(chunk));
      EXPECT_EQ(status.offset, spans_[chunk].offset);
      const std::string where = "chunk " + std::to_string(chunk) + " at byte " + std::to_string(spans_[chunk].offset);
      // rfind with position 0 matches only at the start, so the error must begin with the place.
      EXPECT_EQ(status.error.rfind(where, 0), 0u) << status.error;
      EXPECT_NE(status.error.find(what), std::string::npos) << status.error;
      EXPECT_EQ(message.ByteSizeLong(), 0u) << "a half-merged record was left behind";
    }
  }

  Messages::Topology original_;
  std::string stream_;
  std::vector<ChunkSpan> spans_;
};

TEST_F(DamagedStream, TruncatedInsideAChunkFailsThere) {
  ASSERT_GT(spans_[0].bytes, 127u) << "the first chunk needs a prefix of two bytes";
  // One byte of a two-byte prefix remains, with its continuation bit set.
  ExpectFailsAt(stream_.substr(0, 1), 0, "input ends inside the length prefix");
  for (const size_t chunk : {size_t{0}, size_t{4}, spans_.size() - 1}) {
    SCOPED_TRACE(chunk);
    const ChunkSpan& span = spans_[chunk];
    // A varint length takes one byte up to 127 and two up to 16383, which covers chunks of at most
    // 200 bytes.
    const size_t body = span.offset + (span.bytes > 127 ? 2 : 1);
    // Cuts off the last body byte and all that follows. A 180-byte chunk at offset 0 has its body
    // at 2, so 181 bytes remain and the error must say the input ends after 179.
    ExpectFailsAt(stream_.substr(0, body + span.bytes - 1), chunk,
                  "announces " + std::to_string(span.bytes) + " bytes but the input ends after " +
                      std::to_string(span.bytes - 1));
    // Here the prefix is whole and the body is missing entirely.
    ExpectFailsAt(stream_.substr(0, body), chunk, "but the input ends after 0");
  }
}

TEST_F(DamagedStream, CorruptChunkFailsThere) {
  for (const size_t chunk : {size_t{0}, size_t{3}, spans_.size() - 1}) {
    SCOPED_TRACE(chunk);
    // Each round damages a fresh copy. Only the first body byte changes, whose low three bits hold
    // the wire type, so the length prefix stays right and the fault shows up in parsing.
    std::string damaged = stream_;
    // Wire type 7 does not exist.
    damaged[spans_[chunk].offset + (spans_[chunk].bytes > 127 ? 2 : 1)] = '\x0F';
    ExpectFailsAt(damaged, chunk, "do not parse as Messages.Topology");
  }
}

TEST_F(DamagedStream, LengthPrefixBeyondTheRuntimeFailsThere) {
  const size_t chunk = 2;
  // Chunks 0 and 1 stay intact. The prefix carries 4 x 7 bits plus 4 more, all ones, which makes
  // 2^32 - 1 = 4294967295.
  const std::string damaged = stream_.substr(0, spans_[chunk].offset) + "\xFF\xFF\xFF\xFF\x0F";
  ExpectFailsAt(damaged, chunk, "length prefix of 4294967295 bytes is beyond the protobuf runtime's 2 GiB limit for a record");
}

TEST_F(DamagedStream, EmptyInputHoldsNoChunk) {
  Messages::Topology message;
  // Read fills the message first, so its being empty below shows that it was cleared. No input at
  // all is an error, not an empty record.
  const ChunkedStatus status = Read("", &message);
  EXPECT_EQ(status.error, "chunk 0 at byte 0: the input holds no chunk");
  EXPECT_EQ(message.ByteSizeLong(), 0u);
}

// One reader leaves the rest of the stream to the next reader.
TEST_F(DamagedStream, ReaderGivesBackWhatItDidNotRead) {
  google::protobuf::io::ArrayInputStream in(stream_.data(), static_cast<int>(stream_.size()));
  Messages::Topology piece;
  {
    // The reader must be destroyed before the position is checked. The array stream hands out its
    // whole buffer at once, so the count equals the start of chunk 1 only if the unread rest was
    // given back.
    ChunkReader reader(&in);
    ASSERT_EQ(reader.Next(&piece), ChunkReader::Result::kChunk);
  }
  EXPECT_EQ(static_cast<uint64_t>(in.ByteCount()), spans_[1].offset);
}

TEST(ChunkedFiles, WriteAndReadThroughDescriptors) {
  const Messages::Topology original = RichTopology();
  const std::string path = TemporaryPath();
  // TemporaryPath has already created the file, so O_CREAT is not needed.
  const int out = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(out, 0);
  const ChunkedStatus written = WriteChunked(original, out, ChunkedOptions{300});
  close(out);
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_GT(written.chunk, 10);

  const int in = open(path.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  Messages::Topology read_back;
  const ChunkedStatus read = ReadChunked(in, &read_back);
  close(in);
  std::remove(path.c_str());
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.chunk, written.chunk);
  EXPECT_EQ(read.offset, written.offset);
  // Serialized bytes are compared because the record holds NaNs, which are unequal to themselves.
  EXPECT_EQ(read_back.SerializeAsString(), original.SerializeAsString());
}

TEST(ChunkedFiles, FullDiskFails) {
  // On Linux this device opens normally but fails every write with ENOSPC, so the error has to
  // come from writing and reach the status with the system's text.
  const int out = open("/dev/full", O_WRONLY);
  ASSERT_GE(out, 0);
  const ChunkedStatus status = WriteChunked(RichTopology(), out, ChunkedOptions{300});
  close(out);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error.find("No space left on device"), std::string::npos) << status.error;
}

}  // namespace
}  // namespace qarn::test
