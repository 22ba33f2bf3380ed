// CopyFrom replaces the whole content; a copy of itself changes nothing.
#include <memory>
#include <string>
#include <tuple>

#include <google/protobuf/arena.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_filler.h"
#include "message_tree.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Arena;
using google::protobuf::Descriptor;
using google::protobuf::Message;

// A field number no type of the library uses, to carry an unknown field.
constexpr int kUnknownFieldNumber = 1000;

// (type, on an arena)
class CopyTest : public testing::TestWithParam<std::tuple<const Descriptor*, bool>> {
 protected:
  // Makes a message of the parameter's type in the parameter's place, fills it to the given depth
  // and adds one unknown field, so that copies are tested on both kinds of content.
  Message* Filled(int depth, const std::string& text) {
    Message* message = placer_.Make(std::get<0>(GetParam()), "", std::get<1>(GetParam()));
    FillEveryField(message, depth, text);
    message->GetReflection()->MutableUnknownFields(message)->AddVarint(kUnknownFieldNumber, 1);
    return message;
  }

  MessagePlacer placer_;
};

TEST_P(CopyTest, CopyOfItselfChangesNothing) {
  Message* message = Filled(2, "s");
  const std::string before = message->SerializeAsString();
  // A copy that cleared its target first would empty its source too, as both are the same object
  // here; the bytes and the unknown field must survive.
  message->CopyFrom(*message);
  EXPECT_EQ(message->SerializeAsString(), before);
  EXPECT_EQ(message->GetReflection()->GetUnknownFields(*message).field_count(), 1);
}

TEST_P(CopyTest, CopyReplacesEverything) {
  // The target is filled to another depth and with another text than the source, so anything left
  // over from the old content shows up as a difference.
  Message* target = Filled(1, "target");
  const Message* source = Filled(2, "source");
  target->CopyFrom(*source);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*target, *source));
  EXPECT_EQ(target->SerializeAsString(), source->SerializeAsString());
  // Compares the bytes above, and here the placement: sub-messages copied into an arena target
  // must live on that arena, those of a heap target on none.
  EXPECT_EQ(MessagesOffArena(*target, std::get<1>(GetParam()) ? placer_.arena() : nullptr),
            std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CopyTest,
                         testing::Combine(testing::ValuesIn(AllMessageTypes()), testing::Bool()),
                         [](const testing::TestParamInfo<CopyTest::ParamType>& param_info) {
                           return TypeTestName(std::get<0>(param_info.param)) +
                                  (std::get<1>(param_info.param) ? "_Arena" : "_Heap");
                         });

// The static type is T here, so the call picks the generated CopyFrom(const T&), while the
// parameterized tests above go through the one that takes a Message.
template <class T>
void ExpectTypedSelfCopyChangesNothing() {
  Arena arena;
  T* message = Arena::CreateMessage<T>(&arena);
  FillEveryField(message, 2);
  const std::string before = message->SerializeAsString();
  message->CopyFrom(*message);
  EXPECT_EQ(message->SerializeAsString(), before) << T::descriptor()->full_name();
}

TEST(TypedCopy, SelfCopyChangesNothing) {
  ExpectTypedSelfCopyChangesNothing<Messages::Extrema>();
  ExpectTypedSelfCopyChangesNothing<Messages::Zone>();
  ExpectTypedSelfCopyChangesNothing<Messages::System>();
}

TEST(TypedCopy, CopyConstructorOfAnArenaMessageIsOnTheHeap) {
  Arena arena;
  auto* zone = Arena::CreateMessage<Messages::Zone>(&arena);
  FillEveryField(zone, 1);
  // The copy constructor takes no arena, so the copy mustn't keep a pointer into the source's
  // arena; with such a pointer the copy would depend on the lifetime of that arena.
  const Messages::Zone copy(*zone);
  EXPECT_EQ(copy.GetArena(), nullptr);
  // A null arena asks for the opposite of the arena tests: every message of the copy's tree must
  // be on the heap.
  EXPECT_EQ(MessagesOffArena(copy, nullptr), std::vector<std::string>());
  EXPECT_EQ(copy.SerializeAsString(), zone->SerializeAsString());
}

}  // namespace
}  // namespace qarn::contract
