// Chunked streams merge back into exactly the record written: golden
// vectors, the benchmark records and a record of every kind of item, at
// chunk sizes from one that cuts every list to one that holds the record.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format.h>
#include <gtest/gtest.h>

#include "chunk_fixtures.h"
#include "concept.pb.h"
#include "golden_file.h"
#include "hex.h"
#include "records.h"

namespace qarn::test {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Cuts records into chunked streams at many chunk sizes and checks that they merge back unchanged.
// The records come from the golden cases, the benchmark makers and RichTopology. ChunkedBytes
// shows through its status whether a size is refused, and CheckRoundTrip returns the number of
// chunks, which the tests hold against lower bounds so that a writer that never cuts would not
// pass. The last test reads the chunks one at a time and compares the pieces of each packed list
// with the whole list.
std::unique_ptr<Message> NewMessage(const std::string& type) {
  const auto* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("Messages." + type);
  // A type name that is not linked into the test gives null, which the caller asserts on.
  if (descriptor == nullptr) return nullptr;
  return std::unique_ptr<Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

class GoldenChunked : public ::testing::TestWithParam<size_t> {};

// Small sizes refuse some cases (a string longer than the chunk); every
// case that is accepted must round-trip, and many must be cut.
TEST_P(GoldenChunked, RoundTripsEveryCase) {
  const auto& golden = golden::ProjectGoldenCases();
  ASSERT_EQ(golden.error, "");
  int cut = 0;
  for (const auto& golden_case : golden.cases) {
    if (golden_case.fails()) continue;
    SCOPED_TRACE(golden_case.name());
    // A case's input, where it has one, is parsed in place of its bytes.
    const auto wire = BytesFromHex(golden_case.has_input() ? golden_case.input() : golden_case.bytes());
    ASSERT_TRUE(wire.has_value());
    std::unique_ptr<Message> message = NewMessage(golden_case.type());
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->ParseFromString(*wire));
    ChunkedStatus status;
    const std::string stream = ChunkedBytes(*message, GetParam(), &status);
    // A refusal is accepted only for a record larger than the chunk: one that fits whole has to be
    // written at every size.
    if (!status.ok()) {
      EXPECT_EQ(stream, "") << "a refused record writes nothing";
      EXPECT_GT(message->ByteSizeLong(), GetParam());
      continue;
    }
    if (CheckRoundTrip(*message, GetParam()) > 1) ++cut;
  }
  // Larger chunks may hold most cases whole, so only sizes 4, 8 and 16 have to show cuts.
  if (GetParam() <= 16) {
    EXPECT_GT(cut, 20) << "too few cases were cut to show anything";
  }
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, GoldenChunked, ::testing::Values(4, 8, 16, 64, 1 << 20));

struct BenchmarkRecord {
  const char* name;
  // A function rather than a message, so that a record is built when its test runs and not while
  // the table is initialized.
  std::function<std::unique_ptr<Message>()> make;
};

const BenchmarkRecord kBenchmarkRecords[] = {
    {"bulk", [] { return std::make_unique<Messages::Vector64>(bench::MakeBulkRecord(200)); }},
    {"mesh", [] { return std::make_unique<Messages::Topology>(bench::MakeMeshRecord(200)); }},
    {"tree", [] { return std::make_unique<Messages::System>(bench::MakeTreeRecord(100)); }},
    {"stream_record", [] { return std::make_unique<Messages::Command>(bench::StreamRecord(7)); }},
};

void PrintTo(const BenchmarkRecord& record, std::ostream* out) { *out << record.name; }

class BenchmarkChunked : public ::testing::TestWithParam<std::tuple<BenchmarkRecord, size_t>> {};

TEST_P(BenchmarkChunked, RoundTrips) {
  const auto& [record, chunk_bytes] = GetParam();
  const std::unique_ptr<Message> message = record.make();
  const int64_t chunks = CheckRoundTrip(*message, chunk_bytes);
  // The division rounds down: 10,000 bytes at 4096 ask for at least 2 chunks, and a record smaller
  // than one chunk asks for none.
  EXPECT_GE(chunks, static_cast<int64_t>(message->ByteSizeLong() / chunk_bytes));
}

INSTANTIATE_TEST_SUITE_P(Records, BenchmarkChunked,
                         ::testing::Combine(::testing::ValuesIn(kBenchmarkRecords),
                                            ::testing::Values(size_t{2048}, size_t{4096}, size_t{1} << 16,
                                                              kDefaultChunkBytes)),
                         [](const auto& test) {
                           // GoogleTest needs unique names, so the sizes in the list must all
                           // differ.
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::to_string(std::get<1>(test.param));
                         });

// Every chunk size up to past the first varint boundary of the length
// prefixes, then a sample to the whole: refused below some size, round trip
// from there on.
TEST(RichChunked, RoundTripsAtEverySizeOnceAccepted) {
  const Messages::Topology mesh = RichTopology();
  const size_t whole = mesh.ByteSizeLong();
  bool accepted = false;
  // Steps by 1 up to 300, then by 37: 299, 300, 337, 374.
  for (size_t chunk_bytes = 1; chunk_bytes <= whole + 1; chunk_bytes += chunk_bytes < 300 ? 1 : 37) {
    ChunkedStatus status;
    ChunkedBytes(mesh, chunk_bytes, &status);
    // Once a size has been accepted, each larger one tried must be too; the flag is never cleared.
    if (accepted) {
      ASSERT_TRUE(status.ok()) << chunk_bytes << ": refused after a smaller size was accepted: " << status.error;
    }
    if (!status.ok()) continue;
    accepted = true;
    ASSERT_GT(CheckRoundTrip(mesh, chunk_bytes), 0) << chunk_bytes;
  }
  // Without this, a writer that refused every size would pass, since the loop skips refusals.
  EXPECT_TRUE(accepted);
}

// Adds, for every packed list reached through singular sub-messages, the
// bytes of it that `message` holds.
void AddListBytes(const Message& message, const std::string& path, std::map<std::string, std::vector<size_t>>* lists) {
  std::vector<const FieldDescriptor*> fields;
  // ListFields leaves out empty lists, so a chunk without a part of some list adds no entry for
  // it.
  message.GetReflection()->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const std::string name = path + "." + field->name();
    // The size includes the field's key and length, so each piece of a cut list counts its own
    // header.
    if (field->is_packed()) (*lists)[name].push_back(google::protobuf::internal::WireFormat::FieldByteSize(field, message));
    // Repeated sub-messages are not entered: their elements would share one path, and the number
    // of entries would no longer be the number of pieces.
    if (!field->is_repeated() && field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      AddListBytes(message.GetReflection()->GetMessage(message, field), name, lists);
    }
  }
}

TEST(RichChunked, SmallChunksCutInsideEveryListLargerThanAChunk) {
  const Messages::Topology mesh = RichTopology();
  constexpr size_t kChunkBytes = 96;
  ASSERT_GT(CheckRoundTrip(mesh, kChunkBytes), 0);
  ChunkedStatus status;
  const std::string stream = ChunkedBytes(mesh, kChunkBytes, &status);
  std::map<std::string, std::vector<size_t>> pieces;
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  ChunkReader reader(&in);
  // Reused for every chunk; the counts rely on Next leaving only the latest chunk's fields in it.
  Messages::Topology piece;
  while (reader.Next(&piece) == ChunkReader::Result::kChunk) AddListBytes(piece, "", &pieces);
  std::map<std::string, std::vector<size_t>> whole;
  AddListBytes(mesh, "", &whole);
  int large = 0;
  for (const auto& [list, bytes] : whole) {
    // The whole record gives one entry per path, so the first is the full size of the list.
    if (bytes[0] <= kChunkBytes) continue;
    ++large;
    // A list of 1000 bytes gives 1000 / 96 = 10 and so needs at least 11 pieces. A list absent
    // from the chunks gets an empty entry here and fails the check.
    EXPECT_GT(pieces[list].size(), bytes[0] / kChunkBytes) << list;
  }
  // Keeps the loop from passing because the record has too few lists larger than a chunk.
  EXPECT_GE(large, 5);
}

}  // namespace
}  // namespace qarn::test
