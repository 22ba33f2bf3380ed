// A packed list is cut after the longest run that fits: one more element
// would overflow the chunk. Other writers (the Python module) cut the same
// way, so a cut one element early is a different stream, though it merges
// back into the same record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "chunk_fixtures.h"
#include "concept.pb.h"

namespace qarn::test {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

struct ListCase {
  const char* type;
  const char* field;
};

void PrintTo(const ListCase& list, std::ostream* out) { *out << list.type << "." << list.field; }

const ListCase kLists[] = {
    {"Messages.Elements", "node_indices"},     // uint32
    {"Messages.Elements", "element_ids"},      // int32, negatives take ten bytes
    {"Messages.Meta", "children"},             // int64
    {"Messages.Elements", "element_centers"},  // double
    {"Messages.GridControl", "symmetries"},    // bool
};

// Copies element `index` of `field` from `from` to the end of `to`.
void AddElement(const Message& from, const FieldDescriptor* field, int index, Message* to) {
  const Reflection* r = from.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return r->AddInt32(to, field, r->GetRepeatedInt32(from, field, index));
    case FieldDescriptor::CPPTYPE_UINT32:
      return r->AddUInt32(to, field, r->GetRepeatedUInt32(from, field, index));
    case FieldDescriptor::CPPTYPE_INT64:
      return r->AddInt64(to, field, r->GetRepeatedInt64(from, field, index));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return r->AddDouble(to, field, r->GetRepeatedDouble(from, field, index));
    case FieldDescriptor::CPPTYPE_BOOL:
      return r->AddBool(to, field, r->GetRepeatedBool(from, field, index));
    default:
      FAIL() << field->full_name() << " has a type this test does not fill";
  }
}

// 70,000 values: a first half of every varint width, a second half of one
// byte each, so that runs of many thousands of elements fit into a chunk.
void Fill(const FieldDescriptor* field, Message* message) {
  std::mt19937_64 random(7);
  const Reflection* r = message->GetReflection();
  constexpr int kCount = 70000;
  for (int i = 0; i < kCount; ++i) {
    const uint64_t bits = random();
    const uint64_t value = i < kCount / 2 ? bits >> (bits % 64) : bits % 100;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        r->AddInt32(message, field, static_cast<int32_t>(value));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        r->AddUInt32(message, field, static_cast<uint32_t>(value));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        r->AddInt64(message, field, static_cast<int64_t>(value));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        r->AddDouble(message, field, static_cast<double>(value));
        break;
      default:
        r->AddBool(message, field, value % 2 == 0);
        break;
    }
  }
}

class LongestCut : public ::testing::TestWithParam<std::tuple<ListCase, size_t>> {};

TEST_P(LongestCut, OneMoreElementWouldNotFit) {
  const auto& [list, chunk_bytes] = GetParam();
  const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(list.type);
  ASSERT_NE(descriptor, nullptr);
  const FieldDescriptor* field = descriptor->FindFieldByName(list.field);
  ASSERT_NE(field, nullptr);
  const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
  std::unique_ptr<Message> original(prototype->New());
  Fill(field, original.get());
  ASSERT_GT(CheckRoundTrip(*original, chunk_bytes), 1);

  ChunkedStatus status;
  const std::string stream = ChunkedBytes(*original, chunk_bytes, &status);
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  ChunkReader reader(&in);
  std::unique_ptr<Message> piece(prototype->New());
  const Reflection* r = original->GetReflection();
  const int count = r->FieldSize(*original, field);
  int begin = 0;
  while (begin < count) {
    ASSERT_EQ(reader.Next(piece.get()), ChunkReader::Result::kChunk);
    const int end = begin + r->FieldSize(*piece, field);
    ASSERT_GT(end, begin);
    if (end < count) {
      AddElement(*original, field, end, piece.get());
      EXPECT_GT(piece->ByteSizeLong(), chunk_bytes) << "chunk " << reader.status().chunk << " ends at element " << end;
    }
    begin = end;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, LongestCut,
                         ::testing::Combine(::testing::ValuesIn(kLists),
                                            ::testing::Values(size_t{300}, size_t{4099}, size_t{20000}, size_t{65537})),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).field) + "_" +
                                  std::to_string(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace qarn::test
