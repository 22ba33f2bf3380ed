// Parses arbitrary bytes as one of the 29 message types (picked by the
// first byte) and checks what a successful parse must guarantee: sizes agree
// with the bytes written, writing is stable after one round, copies and
// merges reproduce the message, and heap and arena parses agree. Failed
// parses must merely be safe; the sanitizers watch for that.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <google/protobuf/arena.h>

#include "fuzz_check.h"
#include "message_equality.h"
#include "message_types.h"

namespace {

using google::protobuf::Message;

std::string Serialize(const Message& message) {
  std::string bytes;
  QARN_FUZZ_REQUIRE(message.SerializeToString(&bytes), "serializing never fails");
  QARN_FUZZ_REQUIRE(bytes.size() == message.ByteSizeLong(), "written size equals ByteSizeLong()");
  return bytes;
}

void CheckSuccessfulParse(const Message& prototype, const Message& parsed) {
  const std::string bytes = Serialize(parsed);

  std::unique_ptr<Message> reparsed(prototype.New());
  QARN_FUZZ_REQUIRE(reparsed->ParseFromString(bytes), "bytes we wrote parse again");
  QARN_FUZZ_REQUIRE(Serialize(*reparsed) == bytes, "writing is stable after one round");

  std::unique_ptr<Message> copy(prototype.New());
  copy->CopyFrom(parsed);
  QARN_FUZZ_REQUIRE(qarn_fuzz::EqualTreatingNanAsEqual(parsed, *copy), "a copy compares equal");
  QARN_FUZZ_REQUIRE(Serialize(*copy) == bytes, "a copy writes the same bytes");

  std::unique_ptr<Message> merged(prototype.New());
  merged->MergeFrom(parsed);
  QARN_FUZZ_REQUIRE(Serialize(*merged) == bytes, "merging into an empty message writes the same bytes");
}

// Arena messages keep their strings and sub-messages on the arena: a
// different code path that must accept and reject exactly the same inputs.
void CheckArenaParseAgrees(const Message& prototype, const std::uint8_t* wire, int size,
                           bool heap_ok, const Message& heap_parsed) {
  google::protobuf::Arena arena;
  Message* on_arena = prototype.New(&arena);
  const bool arena_ok = on_arena->ParseFromArray(wire, size);
  QARN_FUZZ_REQUIRE(arena_ok == heap_ok, "heap and arena parses agree");
  if (arena_ok) {
    QARN_FUZZ_REQUIRE(Serialize(*on_arena) == Serialize(heap_parsed), "heap and arena parses write the same bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size - 1 > static_cast<std::size_t>(INT32_MAX)) {
    return 0;
  }
  const Message& prototype = qarn_fuzz::Prototype(qarn_fuzz::TypeFor(data[0]));
  const std::uint8_t* wire = data + 1;
  const int wire_size = static_cast<int>(size - 1);

  std::unique_ptr<Message> parsed(prototype.New());
  const bool ok = parsed->ParseFromArray(wire, wire_size);
  CheckArenaParseAgrees(prototype, wire, wire_size, ok, *parsed);
  if (ok) {
    CheckSuccessfulParse(prototype, *parsed);
  } else {
    // What was read before the failure stays in the message; it must still
    // be sized and written consistently.
    Serialize(*parsed);
  }
  return 0;
}
