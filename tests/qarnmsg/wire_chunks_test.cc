// Chunks cut from a record's bytes against the chunked writer's, which cuts
// the message: the same bytes, chunk count and refusals at every chunk size.
#include "engines/wire_chunks.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "records.h"
#include "engines/type_lookup.h"
#include "qarnmessages/chunked.h"
#include "wire/wire_fields.h"

namespace qarnmsg {
namespace {

using google::protobuf::Message;

// Runs two chunked writers over one record and compares what they report and write. One helper
// hands over a descriptor and the serialized bytes, the other the message itself, and each
// collects status and output in a Written of its own. ExpectSameChunks takes both through the size
// table, and the tests feed it golden and generated records. A last test gives the byte-based
// writer an output with too little room.
struct Written {
  qarn::ChunkedStatus status;
  std::string bytes;
};

Written FromBytes(const Message& message, uint64_t chunk_bytes) {
  Written written;
  google::protobuf::io::StringOutputStream out(&written.bytes);
  // The serialized temporary lives until the end of this full expression, so its bytes outlast the
  // call that reads them.
  written.status = WriteWireChunks(message.GetDescriptor(), message.SerializeAsString(), &out, chunk_bytes);
  return written;
}

Written FromMessage(const Message& message, uint64_t chunk_bytes) {
  Written written;
  google::protobuf::io::StringOutputStream out(&written.bytes);
  qarn::ChunkedOptions options;
  options.chunk_bytes = chunk_bytes;
  written.status = qarn::WriteChunked(message, &out, options);
  return written;
}

// Both ends of the range are compared along with ordinary cuts: 0, qarn::kMaxChunkBytes and one
// past it.
constexpr uint64_t kChunkSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 11, 16, 30, 64, 100, 257, 1000, 2048, 4096, 8192, 20000, 65536,
                                    1 << 20, qarn::kMaxChunkBytes, qarn::kMaxChunkBytes + 1,
                                    // Narrowed to 32 bits this would be a chunk size of 5.
                                    (uint64_t{1} << 32) + 5};

// Returns how many sizes cut the record into more than one chunk.
int ExpectSameChunks(const Message& message, const std::string& what) {
  int cut = 0;
  for (const uint64_t chunk_bytes : kChunkSizes) {
    const Written bytes = FromBytes(message, chunk_bytes);
    const Written expected = FromMessage(message, chunk_bytes);
    // EXPECT lets the remaining sizes run after a mismatch; ASSERT needs a void function and would
    // not compile here.
    EXPECT_EQ(bytes.status.error, expected.status.error) << what << " in chunks of " << chunk_bytes;
    EXPECT_EQ(bytes.status.chunk, expected.status.chunk) << what << " in chunks of " << chunk_bytes;
    EXPECT_EQ(bytes.status.offset, expected.status.offset) << what << " in chunks of " << chunk_bytes;
    EXPECT_EQ(qarn::test::HexFromBytes(bytes.bytes), qarn::test::HexFromBytes(expected.bytes))
        << what << " in chunks of " << chunk_bytes;
    // Adds 1 or 0. A size at which the writer fails is not counted, nor is one that leaves the
    // record in a single chunk.
    cut += expected.status.ok() && expected.status.chunk > 1;
  }
  return cut;
}

TEST(WireChunks, GoldenVectorsAsTheWriterCutsThem) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    if (!DirectlyWritable(record.type)) {
      record.passed_over = true;
      return;
    }
    std::unique_ptr<Message> message = NewMessage(record.type);
    ASSERT_TRUE(message->ParseFromString(record.wire));
    // The fast encoders write no unknown fields.
    message->DiscardUnknownFields();
    // The returned count is dropped: no golden record is required to be cut at all.
    ExpectSameChunks(*message, record.golden.name());
  });
}

// The minimum counts keep the comparison from passing on uncut records alone. "More than 5" asks
// that at least 6 of the 24 sizes split the record.
TEST(WireChunks, GeneratedRecordsAsTheWriterCutsThem) {
  EXPECT_GT(ExpectSameChunks(qarn::bench::MakeBulkRecord(1000), "doubles"), 5);
  EXPECT_GT(ExpectSameChunks(qarn::bench::MakeMeshRecord(1000), "mesh"), 5);
  EXPECT_GT(ExpectSameChunks(qarn::bench::MakeTreeRecord(100), "tree"), 2);
  EXPECT_GT(ExpectSameChunks(testing::TypicalSystem(), "typical system"), 1);
}

TEST(WireChunks, FailingOutputIsReported) {
  const Messages::Topology mesh = qarn::bench::MakeMeshRecord(1000);
  const std::string wire = mesh.SerializeAsString();
  for (const uint64_t chunk_bytes : {uint64_t{100}, uint64_t{1} << 20}) {
    char room[64];
    // A fresh stream for each size, since a failed run uses up the room. The 64 bytes are fewer
    // than even the smaller chunk size, 100.
    google::protobuf::io::ArrayOutputStream out(room, sizeof room);
    const qarn::ChunkedStatus status = WriteWireChunks(mesh.GetDescriptor(), wire, &out, chunk_bytes);
    EXPECT_TRUE(status.output_failed) << chunk_bytes;
    EXPECT_FALSE(status.ok()) << chunk_bytes;
  }
}

}  // namespace
}  // namespace qarnmsg
