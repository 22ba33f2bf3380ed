// Swap exchanges contents; every message keeps the arena it was made on.
#include <string>

#include <google/protobuf/arena.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_tree.h"

namespace qarn::contract {
namespace {

using google::protobuf::Arena;
using google::protobuf::TextFormat;

// Returns the message to test, filled from text. With an arena the message is created there and
// the arena frees it; on_heap is then ignored, so callers that pass an arena may give nullptr for
// it. Without an arena the caller's own object is filled and returned.
template <class T>
T* Place(Arena* arena, T* on_heap, const char* text) {
  T* message = arena != nullptr ? Arena::CreateMessage<T>(arena) : on_heap;
  EXPECT_TRUE(TextFormat::ParseFromString(text, message)) << text;
  return message;
}

// Gets the expected bytes from a separate message, so the expectation does not depend on the
// objects being swapped.
template <class T>
std::string Bytes(const char* text) {
  T message;
  EXPECT_TRUE(TextFormat::ParseFromString(text, &message)) << text;
  return message.SerializeAsString();
}

// A null arena selects the local heap_first or heap_second, whose GetArena() is null as well, so
// the same checks hold for both kinds of placement.
template <class T>
void ExpectSwapKeepsArenas(Arena* first_arena, Arena* second_arena, const char* first_text,
                           const char* second_text) {
  const std::string first_bytes = Bytes<T>(first_text);
  const std::string second_bytes = Bytes<T>(second_text);
  T heap_first;
  T heap_second;
  T* first = Place(first_arena, &heap_first, first_text);
  T* second = Place(second_arena, &heap_second, second_text);

  first->Swap(second);
  EXPECT_EQ(first->SerializeAsString(), second_bytes);
  EXPECT_EQ(second->SerializeAsString(), first_bytes);
  EXPECT_EQ(first->GetArena(), first_arena);
  EXPECT_EQ(second->GetArena(), second_arena);
  // GetArena() above speaks for the top message only; an empty list is expected here for the arena
  // of each side.
  EXPECT_EQ(MessagesOffArena(*first, first_arena), std::vector<std::string>());
  EXPECT_EQ(MessagesOffArena(*second, second_arena), std::vector<std::string>());

  // Swapping back with the other message as receiver runs the opposite direction, and must restore
  // the first bytes exactly.
  second->Swap(first);
  EXPECT_EQ(first->SerializeAsString(), first_bytes);
  EXPECT_EQ(second->SerializeAsString(), second_bytes);
  EXPECT_EQ(MessagesOffArena(*first, first_arena), std::vector<std::string>());
  EXPECT_EQ(MessagesOffArena(*second, second_arena), std::vector<std::string>());
}

template <class T>
void ExpectSwapsBetweenEveryPlacement(const char* first_text, const char* second_text) {
  // Both arenas serve all the placements below, so their messages pile up until this function
  // returns.
  Arena arena;
  Arena other_arena;
  SCOPED_TRACE(T::descriptor()->full_name());
  {
    SCOPED_TRACE("arena with heap");
    ExpectSwapKeepsArenas<T>(&arena, nullptr, first_text, second_text);
  }
  {
    SCOPED_TRACE("heap with arena");
    ExpectSwapKeepsArenas<T>(nullptr, &arena, first_text, second_text);
  }
  {
    SCOPED_TRACE("two arenas");
    ExpectSwapKeepsArenas<T>(&arena, &other_arena, first_text, second_text);
  }
  {
    // With a shared arena protobuf can exchange internals; between different arenas it has to
    // copy.
    SCOPED_TRACE("one arena");
    ExpectSwapKeepsArenas<T>(&arena, &arena, first_text, second_text);
  }
  {
    SCOPED_TRACE("heap with heap");
    ExpectSwapKeepsArenas<T>(nullptr, nullptr, first_text, second_text);
  }
}

TEST(Swap, ExchangesContentsAndKeepsArenas) {
  // In each pair the two texts set different fields, so a field left behind or merged instead of
  // exchanged changes the bytes.
  ExpectSwapsBetweenEveryPlacement<Messages::Extrema>("dims: 1 min: [1, 2]", "max: 3 is_set: true");
  ExpectSwapsBetweenEveryPlacement<Messages::Record64>(
      "name: 'a' revision { major_rev: 1 } data { values: 1 }",
      "owner: 'b' requirements { pk: 'p' } matrix { bounds { dims: 2 } }");
  ExpectSwapsBetweenEveryPlacement<Messages::Zone>("name: 'z' bounds { min: 1 }",
                                                   "revision { major_rev: 4 } elements: [1, 2]");
  ExpectSwapsBetweenEveryPlacement<Messages::System>(
      "meta { name: 'm' } script { Sequence { function { name: 'f' } } }",
      "models { name: 'x' default_data { name: 'd' } } couplings { source_region { id: 3 } }");
}

TEST(Swap, UnknownFieldsMoveWithTheContent) {
  Arena arena;
  auto* on_arena = Arena::CreateMessage<Messages::Revision>(&arena);
  // 08 01 is field 1 with varint 1; 18 05 is field 3 with varint 5, the unknown one.
  ASSERT_TRUE(on_arena->ParseFromString(std::string("\x08\x01\x18\x05", 4)));
  Messages::Revision on_heap;
  on_arena->Swap(&on_heap);
  EXPECT_EQ(on_arena->SerializeAsString(), "");
  EXPECT_EQ(on_heap.SerializeAsString(), std::string("\x08\x01\x18\x05", 4));
}

TEST(Swap, WithItselfChangesNothing) {
  Arena arena;
  auto* zone = Place<Messages::Zone>(&arena, nullptr, "name: 'z' bounds { min: 1 }");
  const std::string before = zone->SerializeAsString();
  zone->Swap(zone);
  EXPECT_EQ(zone->SerializeAsString(), before);
}

// On one arena the swap exchanges the held sub-messages without copying them.
TEST(Swap, OnOneArenaMovesSubMessagesWithoutCopy) {
  Arena arena;
  auto* first = Place<Messages::Zone>(&arena, nullptr, "bounds { min: 1 }");
  auto* second = Place<Messages::Zone>(&arena, nullptr, "name: 'b'");
  // The address is taken before the swap: finding the same address in second afterwards shows that
  // the object itself moved.
  const Messages::Extrema* bounds = &first->bounds();
  first->Swap(second);
  EXPECT_EQ(&second->bounds(), bounds);
  EXPECT_FALSE(first->has_bounds());
}

}  // namespace
}  // namespace qarn::contract
