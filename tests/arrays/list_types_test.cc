// The arrays library on the numeric types the library's schema does not
// use (zigzag, fixed-width integers, enums), in a schema built here, packed
// and unpacked, read and written, plain and chunked.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "qarnmessages/arrays.h"
#include "qarnmessages/chunked.h"
#include "io/input_file.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// A FileDescriptorProto in text format. Under proto3 the repeated numeric fields are packed by
// default, so `loose` switches that off to get one tag per value. `inner` refers back to Lists,
// which gives paths a nested list to reach, and `name` is a field that is no list.
constexpr char kSchema[] = R"pb(
  name: "list_types.proto" package: "test" syntax: "proto3"
  enum_type { name: "Kind" value { name: "ZERO" number: 0 } value { name: "ONE" number: 1 } }
  message_type {
    name: "Lists"
    field { name: "sint32s" number: 1 label: LABEL_REPEATED type: TYPE_SINT32 }
    field { name: "sint64s" number: 2 label: LABEL_REPEATED type: TYPE_SINT64 }
    field { name: "fixed32s" number: 3 label: LABEL_REPEATED type: TYPE_FIXED32 }
    field { name: "fixed64s" number: 4 label: LABEL_REPEATED type: TYPE_FIXED64 }
    field { name: "sfixed32s" number: 5 label: LABEL_REPEATED type: TYPE_SFIXED32 }
    field { name: "sfixed64s" number: 6 label: LABEL_REPEATED type: TYPE_SFIXED64 }
    field { name: "kinds" number: 7 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".test.Kind" }
    field { name: "uint64s" number: 8 label: LABEL_REPEATED type: TYPE_UINT64 }
    field { name: "loose" number: 9 label: LABEL_REPEATED type: TYPE_SINT32 options { packed: false } }
    field { name: "inner" number: 10 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".test.Lists" }
    field { name: "name" number: 11 label: LABEL_OPTIONAL type: TYPE_STRING }
  }
)pb";

// Builds the schema at run time and works on dynamic messages, so every test reaches fields
// through descriptors and reflection. The helpers turn a field's sample values into a message,
// into the raw array expected from it, and into what ListReader makes of its bytes.
class ListTypes : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal, so the test body does not run with a null `type_`. The
  // descriptor stays owned by `pool_`.
  void SetUp() override {
    google::protobuf::FileDescriptorProto file;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kSchema, &file));
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    type_ = pool_.FindMessageTypeByName("test.Lists");
  }

  // The caller owns the new message, while the prototype belongs to `factory_`; messages must
  // therefore be gone before the fixture is.
  std::unique_ptr<Message> New() { return std::unique_ptr<Message>(factory_.GetPrototype(type_)->New()); }

  // Edge values of each type, set through reflection as 64-bit numbers.
  static std::vector<int64_t> Samples(const FieldDescriptor* field) {
    // The C++ type decides, not the wire type: sint32 and sfixed32 share the first case. 0x80 is
    // the first value whose varint needs two bytes.
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return {0, -1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
      case FieldDescriptor::CPPTYPE_UINT32: return {0, 1, 0xFFFFFFFF, 0x80};
      // Kind declares neither -5 nor 7. Proto3 enums are open, so the runtime keeps such numbers,
      // and -5 takes ten bytes as a sign-extended varint.
      case FieldDescriptor::CPPTYPE_ENUM: return {0, 1, -5, 7};
      // Serves signed and unsigned 64-bit fields alike: Add casts -1 to the largest uint64.
      default: return {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 300};
    }
  }

  static void Add(Message* message, const FieldDescriptor* field, int64_t value) {
    const google::protobuf::Reflection* r = message->GetReflection();
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(message, field, static_cast<int32_t>(value)); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(message, field, static_cast<uint32_t>(value)); break;
      case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(message, field, value); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(message, field, static_cast<uint64_t>(value)); break;
      case FieldDescriptor::CPPTYPE_ENUM: r->AddEnumValue(message, field, static_cast<int>(value)); break;
      // FAIL() returns from the function it stands in, which must return void; the calling test
      // goes on.
      default: FAIL() << field->name();
    }
  }

  // The list as the array holds it, read by reflection.
  static std::string Expected(const Message& message, const FieldDescriptor* field) {
    const google::protobuf::Reflection* r = message.GetReflection();
    std::string bytes;
    // Copies each value in its in-memory form, so the result compares byte for byte with an array
    // filled by ArraySink.
    auto append = [&bytes](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
    for (int i = 0; i < r->FieldSize(message, field); ++i) {
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: append(r->GetRepeatedInt32(message, field, i)); break;
        case FieldDescriptor::CPPTYPE_UINT32: append(r->GetRepeatedUInt32(message, field, i)); break;
        case FieldDescriptor::CPPTYPE_INT64: append(r->GetRepeatedInt64(message, field, i)); break;
        case FieldDescriptor::CPPTYPE_UINT64: append(r->GetRepeatedUInt64(message, field, i)); break;
        // Enums are held as four-byte integers; the explicit int32_t fixes the width that `append`
        // takes from the value's type.
        case FieldDescriptor::CPPTYPE_ENUM: append(int32_t{r->GetRepeatedEnumValue(message, field, i)}); break;
        default: break;
      }
    }
    return bytes;
  }

  // Both passes over `bytes`; the values' bytes, or the error.
  static std::string Read(const qarn::ListPath& path, std::string_view bytes, qarn::RecordLocation location = {}) {
    qarn::ListReader reader(path, location);
    // The first pass only counts, so that the buffer can be sized before the second pass fills it.
    // Each pass gets its own stream because reading uses one up.
    const qarn::ListSurvey survey = reader.Survey(qarnmsg::MemoryInputStream(bytes).get());
    if (!survey.error.empty()) return "error: " + survey.error;
    std::string values(survey.count * qarn::ElementBytes(path.element_type()), '\0');
    // The sink writes through a raw pointer into `values`, so the string must not be resized until
    // decoding ends.
    qarn::ArraySink sink(values.data(), path.element_type(), survey.count);
    const std::string error = reader.Decode(qarnmsg::MemoryInputStream(bytes).get(), &sink);
    if (!error.empty()) return "error: " + error;
    EXPECT_EQ(sink.filled(), survey.count);
    return values;
  }

  // Declared before `factory_` and so destroyed after it: the factory's prototypes refer to
  // descriptors that the pool owns.
  google::protobuf::DescriptorPool pool_;
  google::protobuf::DynamicMessageFactory factory_;
  const google::protobuf::Descriptor* type_ = nullptr;
};

TEST_F(ListTypes, EveryTypeReadsAsTheRuntimeParsesIt) {
  for (int i = 0; i < type_->field_count(); ++i) {
    const FieldDescriptor* field = type_->field(i);
    if (!field->is_repeated()) continue;
    SCOPED_TRACE(field->name());
    std::unique_ptr<Message> message = New();
    for (int64_t value : Samples(field)) Add(message.get(), field, value);
    const std::string once = message->SerializeAsString();
    const qarn::ListPath path(type_, field->name(), false);
    EXPECT_EQ(Read(path, once), Expected(*message, field));
    // Twice the record: two blocks (or runs) concatenate.
    std::unique_ptr<Message> twice = New();
    // Parsing concatenated records merges them, and repeated fields append: the four `kinds`
    // samples become eight, in order.
    ASSERT_TRUE(twice->ParseFromString(once + once));
    EXPECT_EQ(Read(path, once + once), Expected(*twice, field));
  }
}

TEST_F(ListTypes, WritesTheRuntimesBytesAndChunksThatMergeBack) {
  for (int i = 0; i < type_->field_count(); ++i) {
    const FieldDescriptor* field = type_->field(i);
    if (!field->is_repeated()) continue;
    SCOPED_TRACE(field->name());
    std::unique_ptr<Message> expected = New();
    expected->GetReflection()->SetString(expected.get(), type_->FindFieldByName("name"), "n");
    // `rest` carries everything but the list, whose values reach the writer only as a raw array.
    std::unique_ptr<Message> rest(expected->New());
    rest->CopyFrom(*expected);
    for (int64_t value : Samples(field)) Add(expected.get(), field, value);
    const std::string values = Expected(*expected, field);
    const qarn::ListPath path(type_, field->name(), false);
    // Elements, not bytes: five sint32 samples fill 20 bytes, and 20 / 4 gives 5.
    const uint64_t count = values.size() / qarn::ElementBytes(path.element_type());
    // The entry holds pointers to `path` and `values`, so both must outlive `lists`.
    const std::vector<qarn::ListValues> lists = {{&path, values.data(), count}};
    // The runtime writes fields by number, so the list has to land ahead of `name`, number 11, for
    // the bytes to match.
    EXPECT_EQ(qarn::WriteLists(*rest, lists), expected->SerializeAsString());

    std::string chunks;
    {
      google::protobuf::io::StringOutputStream out(&chunks);
      qarn::ChunkedOptions options;
      // Less than the payload of even the shortest sample list: the sint32 values take 1 + 1 + 1 +
      // 5 + 5 = 13 bytes, so a list has to be split.
      options.chunk_bytes = 12;
      const qarn::ChunkedStatus status = qarn::WriteListsChunked(*rest, lists, &out, options);
      ASSERT_TRUE(status.ok()) << status.error;
      EXPECT_GT(status.chunk, 2);
    }
    google::protobuf::io::ArrayInputStream in(chunks.data(), static_cast<int>(chunks.size()));
    std::unique_ptr<Message> merged = New();
    ASSERT_TRUE(qarn::ReadChunked(&in, merged.get()).ok());
    EXPECT_EQ(merged->SerializeAsString(), expected->SerializeAsString());
    // The list reader must also collect the values straight from the chunks, without a merged
    // message.
    EXPECT_EQ(Read(path, chunks, {qarn::RecordForm::kChunked, 0}), values);
  }
}

TEST_F(ListTypes, NestedListsMergeAcrossOccurrencesAndChunks) {
  std::unique_ptr<Message> first = New();
  std::unique_ptr<Message> second = New();
  const FieldDescriptor* inner = type_->FindFieldByName("inner");
  const FieldDescriptor* sint32s = type_->FindFieldByName("sint32s");
  Add(first->GetReflection()->MutableMessage(first.get(), inner), sint32s, -3);
  Add(second->GetReflection()->MutableMessage(second.get(), inner), sint32s, 4);
  // Field `inner` now occurs twice: 52 03 0A 01 05, then 52 03 0A 01 08, where zigzag turns -3
  // into 5 and 4 into 8. Occurrences of a singular sub-message merge, so their lists join up.
  const std::string bytes = first->SerializeAsString() + second->SerializeAsString();
  const qarn::ListPath path(type_, "inner.sint32s", false);
  const int32_t both[] = {-3, 4};
  EXPECT_EQ(Read(path, bytes), std::string(reinterpret_cast<const char*>(both), sizeof(both)));
  // Each record as a chunk of a chunked record.
  std::string chunked;
  // An initializer list copies its elements and a unique_ptr cannot be copied, hence the reference
  // wrappers.
  for (const std::unique_ptr<Message>& piece : {std::cref(first), std::cref(second)}) {
    const std::string record = piece->SerializeAsString();
    chunked += qarn::test::LengthPrefixed(record);
  }
  EXPECT_EQ(Read(path, chunked, {qarn::RecordForm::kChunked, 0}), std::string(reinterpret_cast<const char*>(both), sizeof(both)));
}

TEST_F(ListTypes, ARefusedRecordGivesNoValues) {
  const qarn::ListPath path(type_, "fixed64s", false);
  // A packed block of fixed64 that is not a multiple of 8.
  EXPECT_EQ(Read(path, std::string("\x22\x03\x00\x00\x00", 5)),
            "error: not a valid test.Lists: offset 1: test.Lists.fixed64s: packed block length 3 is not a multiple "
            "of 8");
}

TEST_F(ListTypes, PathsThatNameNoListAreRefused) {
  // In turn: a singular string, a singular message, an unknown field, an index into a list, and a
  // wildcard on a field that is not repeated.
  for (const char* path : {"name", "inner", "inner.nothing", "sint32s[0]", "inner[*].sint32s"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(qarn::ListPath(type_, path, true), std::invalid_argument);
  }
}

}  // namespace
