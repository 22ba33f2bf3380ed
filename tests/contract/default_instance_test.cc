// Default instances: every sub-message absent, nothing written, shared
// default sub-messages.
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Runs once for each message type, with the type's descriptor as parameter; the tests reach the
// default instance through Prototype().
class DefaultInstanceTest : public testing::TestWithParam<const Descriptor*> {};

TEST_P(DefaultInstanceTest, EverySubMessageIsAbsentAndIsTheFieldTypesDefault) {
  const Message& prototype = Prototype(GetParam());
  const google::protobuf::Reflection* reflection = prototype.GetReflection();
  for (int i = 0; i < GetParam()->field_count(); ++i) {
    const FieldDescriptor* field = GetParam()->field(i);
    // Repeated fields have no presence, and reflection's HasField accepts singular fields only, so
    // they are checked by size and skipped.
    if (field->is_repeated()) {
      EXPECT_EQ(reflection->FieldSize(prototype, field), 0) << field->full_name();
      continue;
    }
    EXPECT_FALSE(reflection->HasField(prototype, field)) << field->full_name();
    if (field->message_type() != nullptr) {
      // The addresses are compared, not the contents: an absent sub-message reads as the one
      // default instance of its type, so no copy per parent exists.
      EXPECT_EQ(&reflection->GetMessage(prototype, field), &Prototype(field->message_type()))
          << field->full_name();
    }
  }
}

TEST_P(DefaultInstanceTest, WritesZeroBytes) {
  const Message& prototype = Prototype(GetParam());
  // The size and the written bytes come from separate generated code, so both are checked.
  EXPECT_EQ(prototype.ByteSizeLong(), 0u);
  EXPECT_EQ(prototype.SerializeAsString(), "");
  EXPECT_TRUE(prototype.IsInitialized());
}

TEST_P(DefaultInstanceTest, ZeroBytesReadIntoAnEmptyMessage) {
  // New() without an arena makes a heap message that the caller owns, hence the unique_ptr.
  std::unique_ptr<Message> message(Prototype(GetParam()).New());
  // Zero bytes are a valid encoding of a message without required fields, so parsing must succeed
  // and not report missing input.
  ASSERT_TRUE(message->ParseFromString(""));
  EXPECT_EQ(message->ByteSizeLong(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, DefaultInstanceTest, testing::ValuesIn(AllMessageTypes()),
                         [](const testing::TestParamInfo<const Descriptor*>& param_info) {
                           return TypeTestName(param_info.param);
                         });

// Reflection and generated code must agree on one object for each type; otherwise the address
// comparisons in this suite would depend on which way the default was obtained.
TEST(DefaultInstance, FactoryPrototypesAreTheTypedDefaults) {
  EXPECT_EQ(&Prototype(Messages::Extrema::descriptor()), &Messages::Extrema::default_instance());
  EXPECT_EQ(&Prototype(Messages::Topology::descriptor()), &Messages::Topology::default_instance());
  EXPECT_EQ(&Prototype(Messages::Meta::descriptor()), &Messages::Meta::default_instance());
  EXPECT_EQ(&Prototype(Messages::System::descriptor()), &Messages::System::default_instance());
}

// Checks through the typed accessors what the parameterized test checks through reflection: has_
// reports absence, while the getter still returns a valid reference.
TEST(DefaultInstance, CommandFunctionIsTheVeryDefaultFunction) {
  const Messages::Command& command = Messages::Command::default_instance();
  EXPECT_FALSE(command.has_function());
  EXPECT_EQ(&command.function(), &Messages::Function::default_instance());
  EXPECT_FALSE(command.has_data());
  EXPECT_EQ(&command.data(), &Messages::Record64::default_instance());
}

// Uses a message that isn't const, since its getter could create the sub-message without the
// compiler objecting; creation is left to the mutable_ accessors.
TEST(DefaultInstance, ReadingAnAbsentSubMessageCreatesNothing) {
  Messages::Command command;
  EXPECT_EQ(&command.function(), &Messages::Function::default_instance());
  EXPECT_FALSE(command.has_function());
  EXPECT_EQ(command.ByteSizeLong(), 0u);
}

// One expected field number, with the two sources it's compared to: the constant from the
// generated header, and the descriptor in which the field is looked up by name.
struct FieldNumberCase {
  const char* field;
  int constant;
  int number;
  const Descriptor* type;
};

// Field names are looked up in the spelling of the schema, so "Sequence" keeps its capital letter.
// The name target_n appears twice, with 9 in one type and 1 in the other, because numbers belong
// to their type.
TEST(FieldNumberConstants, MatchTheDescriptor) {
  const FieldNumberCase cases[] = {
      {"n_kernel", Messages::Command::kNKernelFieldNumber, 8, Messages::Command::descriptor()},
      {"Sequence", Messages::Script::kSequenceFieldNumber, 12, Messages::Script::descriptor()},
      {"target_n", Messages::GridControl::kTargetNFieldNumber, 9,
       Messages::GridControl::descriptor()},
      {"target_n", Messages::MeshControl::kTargetNFieldNumber, 1,
       Messages::MeshControl::descriptor()},
      {"exec_count", Messages::Command::kExecCountFieldNumber, 4, Messages::Command::descriptor()},
      {"symbol_transform", Messages::Meta::kSymbolTransformFieldNumber, 33,
       Messages::Meta::descriptor()},
  };
  for (const FieldNumberCase& c : cases) {
    const FieldDescriptor* field = c.type->FindFieldByName(c.field);
    // Stops at an unknown name, because the lines below dereference the field.
    ASSERT_NE(field, nullptr) << c.type->full_name() << "." << c.field;
    // Both sources are compared with the literal number, so a change that shifts the constant and
    // the descriptor together still fails.
    EXPECT_EQ(c.constant, c.number) << field->full_name();
    EXPECT_EQ(field->number(), c.number) << field->full_name();
  }
}

}  // namespace
}  // namespace qarn::contract
