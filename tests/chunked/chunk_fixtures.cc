/*
 * Builds a varied test record, cuts it into chunk streams in memory and checks that they read back
 * unchanged. CheckRoundTrip writes through ChunkedBytes, then reads the stream twice: chunk by
 * chunk with ChunkReader, merging by hand, and in one call with ReadChunked. Both results must
 * match the original bit for bit.
 */
#include "chunk_fixtures.h"

#include <cmath>
#include <limits>
#include <memory>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "bitwise_equal.h"
#include "wire_bytes.h"

namespace qarn::test {

Messages::Topology RichTopology() {
  Messages::Topology mesh;
  mesh.set_name("rich");
  mesh.set_ndim(3);
  mesh.mutable_revision()->set_major_rev(7);
  mesh.set_info(std::string(40, 'i'));
  Messages::Elements* cells = mesh.mutable_cells();
  for (int i = 0; i < 300; ++i) {
    cells->add_element_indices(static_cast<uint32_t>(i * 4));
    // A negative varint takes ten bytes and a small positive one far fewer, so element sizes in
    // this list vary widely: i = 3 gives -3, i = 4 gives 400000.
    cells->add_element_ids(i % 3 == 0 ? -i : i * 100000);
    // The shift is done on an unsigned value, so high bits that fall off are dropped without
    // undefined behaviour.
    cells->add_node_indices(static_cast<uint32_t>(i) << (i % 29));
    cells->add_element_centers(i % 7 == 0 ? -0.0 : 0.5 * i);
  }
  // These two NaNs differ in the sign bit, which only a bitwise comparison notices.
  cells->add_element_measures(std::numeric_limits<double>::quiet_NaN());
  cells->add_element_measures(-std::numeric_limits<double>::quiet_NaN());
  cells->GetReflection()->MutableUnknownFields(cells)->AddLengthDelimited(77, "unknown");
  mesh.mutable_edges()->add_element_types(2);
  Messages::Record64* data = mesh.mutable_data();
  data->set_name("fields");
  for (int i = 0; i < 4; ++i) {
    Messages::Rule* rule = data->add_requirements();
    rule->set_pk("rule" + std::to_string(i));
    rule->set_value(i == 0 ? -0.0 : 1.0 / (i + 1));
    rule->add_algorithms("a");
    rule->add_failed_values(std::nan("1"));
    Messages::Vector64* vector = data->add_data();
    vector->set_name("v" + std::to_string(i));
    for (int j = 0; j < 5; ++j) vector->add_values(j * 0.25);
  }
  Messages::GridControl* grid = mesh.mutable_grid_control();
  for (int i = 0; i < 40; ++i) {
    grid->add_symmetries(i % 2 == 0);
    grid->add_spacing(i);
  }
  grid->mutable_bounds()->add_min(-1);
  mesh.add_sparse_data()->set_name("sparse");
  mesh.mutable_mesh_control()->set_size_ratio(-0.0);
  mesh.GetReflection()->MutableUnknownFields(&mesh)->AddVarint(99, 5);
  return mesh;
}

std::string ChunkedBytes(const google::protobuf::Message& message, size_t chunk_bytes, ChunkedStatus* status) {
  std::string bytes;
  {
    // The stream writes through a pointer to the string, so it is gone before the string is
    // returned.
    google::protobuf::io::StringOutputStream out(&bytes);
    *status = WriteChunked(message, &out, ChunkedOptions{chunk_bytes});
  }
  return bytes;
}

std::vector<ChunkSpan> ChunkSpans(const std::string& stream, const google::protobuf::Message& prototype) {
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  ChunkReader reader(&in);
  std::unique_ptr<google::protobuf::Message> piece(prototype.New());
  std::vector<ChunkSpan> spans;
  // An error ends this loop just as the end of input does, so a damaged stream would yield only
  // the spans before the damage.
  while (reader.Next(piece.get()) == ChunkReader::Result::kChunk) {
    // The offset is where the length prefix starts, while the size counts the body without its
    // prefix.
    spans.push_back({reader.status().offset, reader.chunk_bytes()});
  }
  return spans;
}

int64_t CheckRoundTrip(const google::protobuf::Message& original, size_t chunk_bytes) {
  SCOPED_TRACE("chunks of " + std::to_string(chunk_bytes) + " bytes");
  const std::string plain = original.SerializeAsString();
  ChunkedStatus written;
  const std::string stream = ChunkedBytes(original, chunk_bytes, &written);
  EXPECT_TRUE(written.ok()) << written.error;
  // Without a complete stream the checks below would only add noise.
  if (!written.ok()) return 0;
  EXPECT_EQ(written.offset, stream.size());

  if (plain.size() <= chunk_bytes) {
    EXPECT_EQ(stream, qarn::test::LengthPrefixed(plain)) << "a record that fits is one chunk of its own bytes";
  }

  std::unique_ptr<google::protobuf::Message> piece(original.New());
  std::unique_ptr<google::protobuf::Message> merged(original.New());
  google::protobuf::io::ArrayInputStream pieces(stream.data(), static_cast<int>(stream.size()));
  ChunkReader reader(&pieces);
  int64_t chunks = 0;
  ChunkReader::Result result;
  // The result outlives the loop so that a proper end can be told from an error afterwards.
  while ((result = reader.Next(piece.get())) == ChunkReader::Result::kChunk) {
    ++chunks;
    EXPECT_LE(reader.chunk_bytes(), chunk_bytes) << "chunk " << reader.status().chunk;
    // Equal sizes show that the reused piece holds this chunk alone, with nothing left from the
    // one before.
    EXPECT_EQ(piece->ByteSizeLong(), reader.chunk_bytes()) << "chunk " << reader.status().chunk;
    merged->MergeFrom(*piece);
  }
  EXPECT_EQ(result, ChunkReader::Result::kEnd) << reader.status().error;
  EXPECT_EQ(chunks, written.chunk);
  // Splitting happens exactly when the record is too big: 100 bytes with a limit of 100 stay one
  // chunk, 101 do not.
  EXPECT_EQ(chunks > 1, plain.size() > chunk_bytes);
  EXPECT_EQ(BitwiseDifferences(*merged, original), "") << "chunks merged one by one";

  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  // The target still holds the record merged above. If reading added to it instead of replacing
  // it, the lists would double and the comparison below would fail.
  const ChunkedStatus read = ReadChunked(&in, merged.get());
  EXPECT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.chunk, written.chunk);
  EXPECT_EQ(read.offset, stream.size());
  EXPECT_EQ(BitwiseDifferences(*merged, original), "");
  // EXPECT_TRUE on the comparison keeps two long binary strings out of a failure message.
  EXPECT_TRUE(merged->SerializeAsString() == plain) << "the merged record serializes to other bytes";
  return chunks;
}

}  // namespace qarn::test
