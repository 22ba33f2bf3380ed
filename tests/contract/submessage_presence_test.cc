// mutable_<field>() makes a present sub-message, written as its key and a
// zero length even when empty; clear_<field>() makes it absent.
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_tree.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Repeated message fields are left out, since they have a size and no presence.
std::vector<const FieldDescriptor*> SingularMessageFields() {
  std::vector<const FieldDescriptor*> fields;
  for (const FieldDescriptor* field : AllFields()) {
    if (!field->is_repeated() && field->message_type() != nullptr) fields.push_back(field);
  }
  return fields;
}

// Computes the expected key independently of the runtime: the field number shifted left by three,
// plus wire type 2, as a varint. Field 24 gives 194, or 0xC2, which needs two bytes: 0xC2 for the
// low seven bits with the continuation bit, then 0x01.
std::string LengthDelimitedKey(int number) {
  std::string key;
  uint32_t value = static_cast<uint32_t>(number) << 3 | 2;
  while (value >= 0x80) {
    key.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  key.push_back(static_cast<char>(value));
  return key;
}

// (field, holder on an arena)
class SubMessagePresenceTest
    : public testing::TestWithParam<std::tuple<const FieldDescriptor*, bool>> {
 protected:
  const FieldDescriptor* Field() const { return std::get<0>(GetParam()); }
  MessagePlacer placer_;
};

TEST_P(SubMessagePresenceTest, MutableMakesPresentEmptyAndClearMakesAbsent) {
  // An empty text parses to a message with no field set, so the field under test is the only
  // content.
  Message* holder = placer_.Make(Field()->containing_type(), "", std::get<1>(GetParam()));
  const google::protobuf::Reflection* reflection = holder->GetReflection();
  const Message* sub = reflection->MutableMessage(holder, Field());
  EXPECT_EQ(sub->GetArena(), holder->GetArena());
  // For an absent field the getter returns the shared default instance; the mutable call must hand
  // out an object of the holder's own.
  EXPECT_NE(sub, &Prototype(Field()->message_type()));
  EXPECT_TRUE(reflection->HasField(*holder, Field()));
  const std::string bytes = holder->SerializeAsString();
  // The zero length is built by count, because a "\0" literal would convert to an empty string.
  EXPECT_EQ(bytes, LengthDelimitedKey(Field()->number()) + std::string(1, '\0'));

  std::unique_ptr<Message> read(Prototype(Field()->containing_type()).New());
  ASSERT_TRUE(read->ParseFromString(bytes));
  // Presence has to survive the round trip although the sub-message carries no content.
  EXPECT_TRUE(read->GetReflection()->HasField(*read, Field()));

  // Clearing may free the sub-message, so `sub` must not be used from here on.
  reflection->ClearField(holder, Field());
  EXPECT_FALSE(reflection->HasField(*holder, Field()));
  EXPECT_EQ(holder->SerializeAsString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    AllSingularMessageFields, SubMessagePresenceTest,
    testing::Combine(testing::ValuesIn(SingularMessageFields()), testing::Bool()),
    [](const testing::TestParamInfo<SubMessagePresenceTest::ParamType>& param_info) {
      return FieldTestName(std::get<0>(param_info.param)) +
             (std::get<1>(param_info.param) ? "_Arena" : "_Heap");
    });

TEST(SubMessagePresence, TypedAccessors) {
  Messages::Zone zone;
  zone.mutable_revision();
  EXPECT_TRUE(zone.has_revision());
  // The explicit length keeps the trailing zero byte in the string. 0x22 is field 4 with wire type
  // 2.
  EXPECT_EQ(zone.SerializeAsString(), std::string("\x22\x00", 2));
  zone.clear_revision();
  EXPECT_FALSE(zone.has_revision());
  EXPECT_EQ(zone.SerializeAsString(), "");

  Messages::Meta meta;
  meta.mutable_appearance();
  // The field number is 24, so the key takes two bytes ahead of the zero length.
  EXPECT_EQ(meta.SerializeAsString(), std::string("\xC2\x01\x00", 3));
}

}  // namespace
}  // namespace qarn::contract
