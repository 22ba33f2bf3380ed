// Clear empties every field and drops the unknown fields, on the heap and on
// an arena.
#include <string>
#include <tuple>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "message_filler.h"
#include "message_tree.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// (type, on an arena)
class ClearTest : public testing::TestWithParam<std::tuple<const Descriptor*, bool>> {
 protected:
  MessagePlacer placer_;
};

// Fills a message, adds an unknown field, clears it and then looks at the result through
// reflection, through the size and through the written bytes.
TEST_P(ClearTest, LeavesNothingBehind) {
  const Descriptor* type = std::get<0>(GetParam());
  Message* message = placer_.Make(type, "", std::get<1>(GetParam()));
  FillEveryField(message, 2);
  // Parsing the message's own bytes restores its known fields, and the three bytes appended to
  // them add one field the type doesn't know.
  ASSERT_TRUE(message->ParseFromString(message->SerializeAsString() + std::string("\xC0\x3E\x01", 3)));
  // Without an unknown field at this point, the check for zero after Clear would prove nothing.
  ASSERT_EQ(message->GetReflection()->GetUnknownFields(*message).field_count(), 1);

  message->Clear();

  const google::protobuf::Reflection* reflection = message->GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_repeated()) {
      EXPECT_EQ(reflection->FieldSize(*message, field), 0) << field->full_name();
    } else {
      EXPECT_FALSE(reflection->HasField(*message, field)) << field->full_name();
    }
    if (!field->is_repeated() && field->message_type() != nullptr) {
      // Compares addresses: a cleared sub-message must read as the shared default instance, not as
      // an emptied object of its own.
      EXPECT_EQ(&reflection->GetMessage(*message, field), &Prototype(field->message_type()))
          << field->full_name();
    }
  }
  EXPECT_EQ(reflection->GetUnknownFields(*message).field_count(), 0);
  EXPECT_EQ(message->ByteSizeLong(), 0u);
  EXPECT_EQ(message->SerializeAsString(), "");
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ClearTest,
                         testing::Combine(testing::ValuesIn(AllMessageTypes()), testing::Bool()),
                         [](const testing::TestParamInfo<ClearTest::ParamType>& param_info) {
                           // Each type runs twice, so the suffix keeps the test names unique, as
                           // GoogleTest requires.
                           return TypeTestName(std::get<0>(param_info.param)) +
                                  (std::get<1>(param_info.param) ? "_Arena" : "_Heap");
                         });

}  // namespace
}  // namespace qarn::contract
