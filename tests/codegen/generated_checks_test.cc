// The plugin's checks in classes with descriptors: every message type of the
// codegen schemas stops on a merge into itself and on deleting it from an
// arena, and ordinary work on the heap and on arenas runs no check.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "code_size.pb.h"
#include "constructs.pb.h"
#include "log_capture.h"

namespace qarn::codegen_test {
namespace {

using google::protobuf::Arena;
using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::util::MessageDifferencer;

constexpr char kSelfMerge[] = "CHECK failed: \\(&from\\) != \\(this\\): ";
// The runtime's own checks: CODE_SIZE classes merge through reflection, and
// classes without fields through ZeroFieldsBase.
constexpr char kReflectionSelfMerge[] = "CHECK failed: \\(&from\\) != \\(to\\): ";
constexpr char kZeroFieldsSelfMerge[] = "CHECK failed: \\(from\\) != \\(to\\): ";
constexpr char kArenaDelete[] = "CHECK failed: GetArenaNoVirtual\\(\\) == nullptr: ";

struct Case {
  const char* name;
  const char* type;
  const char* text;
  // What a merge into itself dies with.
  const char* self_merge;
};

const Case kCases[] = {
    {"Leaf", "Leaf", "value: 1 list: [1, 2] label: 'x'", kSelfMerge},
    {"Nothing", "Nothing", "", kZeroFieldsSelfMerge},
    {"Tagged", "Tagged",
     "counts { key: 'a' value: 1 } leaves { key: 2 value { value: 3 list: [4, 5] } } "
     "marks { key: 'm' value {} }",
     kSelfMerge},
    {"ChoiceOfText", "Choice", "text: 'word'", kSelfMerge},
    {"ChoiceOfLeaf", "Choice", "leaf { value: 7 list: [1] }", kSelfMerge},
    {"ChoiceOfEnum", "Choice", "colour: COLOUR_GREEN", kSelfMerge},
    {"MaybeOfZeros", "Maybe", "count: 0 label: '' leaf {} colour: COLOUR_NONE", kSelfMerge},
    {"MaybeOfValues", "Maybe", "count: 3 label: 'l' leaf { value: 1 } colour: COLOUR_RED", kSelfMerge},
    {"Outer", "Outer",
     "middle { inner { samples: [1.5] } by_name { key: 'k' value { samples: [2] } } "
     "side: SIDE_LEFT blank {} } middles { side: SIDE_LEFT } middles { blank {} }",
     kSelfMerge},
    {"Middle", "Outer.Middle", "inner { samples: [3] } blank {}", kSelfMerge},
    {"Inner", "Outer.Middle.Inner", "samples: [1, 2]", kSelfMerge},
    {"Blank", "Outer.Middle.Blank", "", kZeroFieldsSelfMerge},
    {"Compact", "Compact", "list: [1, 2] names { key: 'a' value: 'b' } label: 'l'",
     kReflectionSelfMerge},
    {"CompactNothing", "CompactNothing", "", kReflectionSelfMerge},
};

// Naming a class of each file links it into the test and so registers it.
std::vector<const google::protobuf::FileDescriptor*> SchemaFiles() {
  return {Leaf::descriptor()->file(), Compact::descriptor()->file()};
}

const Descriptor* TypeOf(const Case& c) {
  return Leaf::descriptor()->file()->pool()->FindMessageTypeByName(
      std::string("qarn.codegen_test.") + c.type);
}

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// A heap instance of the case's type holding its text.
std::unique_ptr<Message> Parsed(const Case& c) {
  const Descriptor* type = TypeOf(c);
  if (type == nullptr) {
    ADD_FAILURE() << "no generated type " << c.type;
    return nullptr;
  }
  std::unique_ptr<Message> message(MessageFactory::generated_factory()->GetPrototype(type)->New());
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, message.get())) << c.text;
  return message;
}

// A FATAL log throws FatalException; GoogleTest would trap it as a failure,
// so the operation runs where no exception can leave.
void Uncaught(const std::function<void()>& operation) noexcept { operation(); }

class GeneratedChecksTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(GeneratedChecksTest, MergeOfItselfDies) {
  std::unique_ptr<Message> message = Parsed(GetParam());
  ASSERT_NE(message, nullptr);
  EXPECT_DEATH(Uncaught([&] { message->MergeFrom(*message); }), GetParam().self_merge);
}


TEST_P(GeneratedChecksTest, DeletingAnArenaMessageDies) {
  std::unique_ptr<Message> filled = Parsed(GetParam());
  ASSERT_NE(filled, nullptr);
  Arena arena;
  Message* message = filled->New(&arena);
  message->CopyFrom(*filled);
  EXPECT_DEATH(Uncaught([&] { delete message; }), kArenaDelete);
}

// Parsing, copying, merging, swapping across arenas and clearing, on the
// heap and on an arena, then destroying both: no check may fire.
TEST_P(GeneratedChecksTest, OrdinaryUseRunsNoCheck) {
  qarn::test::LogCapture log;
  std::unique_ptr<Message> heap = Parsed(GetParam());
  ASSERT_NE(heap, nullptr);
  const std::string bytes = heap->SerializeAsString();
  {
    Arena arena;
    Message* on_arena = heap->New(&arena);
    ASSERT_TRUE(on_arena->ParseFromString(bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(*on_arena, *heap));

    // A merge of an equal message is what parsing the bytes twice gives.
    Message* twice = heap->New(&arena);
    ASSERT_TRUE(twice->ParseFromString(bytes + bytes));
    on_arena->MergeFrom(*heap);
    EXPECT_TRUE(MessageDifferencer::Equals(*on_arena, *twice));

    std::unique_ptr<Message> copy(heap->New());
    copy->CopyFrom(*on_arena);
    copy->GetReflection()->Swap(copy.get(), twice);
    EXPECT_TRUE(MessageDifferencer::Equals(*copy, *on_arena));
    twice->Clear();
    EXPECT_EQ(twice->ByteSizeLong(), 0u);
  }
  heap.reset();
  EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryConstruct, GeneratedChecksTest, testing::ValuesIn(kCases), CaseName);

void CollectTypes(const Descriptor* type, std::set<std::string>* names) {
  if (type->options().map_entry()) return;
  names->insert(type->full_name());
  for (int i = 0; i < type->nested_type_count(); ++i) CollectTypes(type->nested_type(i), names);
}

// The table above has to follow the schema: a type added there without a
// case would go untested.
TEST(GeneratedChecksCoverage, EveryMessageTypeHasACase) {
  std::set<std::string> in_schema;
  for (const google::protobuf::FileDescriptor* descriptor : SchemaFiles()) {
    for (int i = 0; i < descriptor->message_type_count(); ++i) {
      CollectTypes(descriptor->message_type(i), &in_schema);
    }
  }
  std::set<std::string> in_cases;
  for (const Case& c : kCases) in_cases.insert(std::string("qarn.codegen_test.") + c.type);
  EXPECT_EQ(in_cases, in_schema);
}

}  // namespace
}  // namespace qarn::codegen_test
