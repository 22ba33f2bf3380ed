// A few bytes that claim a huge string, packed block or sub-message must fail
// at once, without the parser allocating (or touching) what they claim.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "memory_use.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::Message;
using qarn::test::LengthDelimitedKey;
using qarn::test::Varint;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;
// Peak resident memory may grow by this much while one claim is parsed.
constexpr uint64_t kAllowedGrowth = 4 * kMiB;
// Reading a string from a stream whose end it cannot see, the runtime
// reserves up to this much for the claimed length (and touches none of it).
constexpr uint64_t kRuntimeStringReserveCap = 50000000;
constexpr uint64_t kMessageOverhead = 4096;

// AddressSanitizer writes one shadow byte for every 8 bytes allocated, so a
// reservation costs resident memory there.
uint64_t SanitizerShadowOf(uint64_t reserved) {
#if defined(__SANITIZE_ADDRESS__)
  return reserved / 8;
#else
  (void)reserved;
  return 0;
#endif
}

struct Claim {
  const char* label;
  const google::protobuf::Descriptor* (*type)();
  int field_number;
  uint64_t length;
};

std::ostream& operator<<(std::ostream& out, const Claim& claim) { return out << claim.label; }

const Claim kClaims[] = {
    {"string", &Messages::File::descriptor, 1, kGiB},
    {"bytes", &Messages::File::descriptor, 2, kGiB},
    {"string_of_plain_type", &Messages::Command::descriptor, 10, kGiB},
    {"repeated_string", &Messages::DirentNode::descriptor, 2, kGiB},
    {"packed_double", &Messages::Vector64::descriptor, 10, kGiB},
    {"packed_float", &Messages::Vector32::descriptor, 10, kGiB},
    {"packed_varint", &Messages::Elements::descriptor, 3, kGiB},
    {"sub_message", &Messages::System::descriptor, 1, kGiB},
    {"repeated_sub_message", &Messages::Record64::descriptor, 10, kGiB},
    {"self_referring_sub_message", &Messages::DirentNode::descriptor, 3, kGiB},
    {"unknown_field", &Messages::Revision::descriptor, 15, kGiB},
    {"string_past_2_gib", &Messages::File::descriptor, 1, 2 * kGiB},
    {"string_past_4_gib", &Messages::File::descriptor, 1, (uint64_t{1} << 32) + 16},
    {"largest_varint_length", &Messages::System::descriptor, 1, UINT64_MAX},
};

enum class Input { kFlatArray, kChunkedStream, kArenaMessage };

std::string InputName(Input input) {
  switch (input) {
    case Input::kFlatArray:
      return "FlatArray";
    case Input::kChunkedStream:
      return "ChunkedStream";
    case Input::kArenaMessage:
      return "ArenaMessage";
  }
  return "";
}

class LengthClaim : public testing::TestWithParam<std::tuple<Claim, Input>> {};

TEST_P(LengthClaim, FailsWithoutAllocatingTheClaim) {
  const auto& [claim, input] = GetParam();
  const Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(claim.type());
  const std::string wire =
      LengthDelimitedKey(claim.field_number) + Varint(claim.length) + std::string(16, 'x');

  google::protobuf::Arena arena;
  std::unique_ptr<Message> on_heap(prototype->New());
  Message* message = input == Input::kArenaMessage ? prototype->New(&arena) : on_heap.get();

  const qarn_robustness::PeakMemoryProbe probe;
  bool parsed = false;
  if (input == Input::kChunkedStream) {
    // Small chunks keep the parser from seeing where the input ends.
    google::protobuf::io::ArrayInputStream stream(wire.data(), static_cast<int>(wire.size()), 4);
    parsed = message->ParseFromZeroCopyStream(&stream);
  } else {
    parsed = message->ParseFromArray(wire.data(), static_cast<int>(wire.size()));
  }
  const uint64_t peak_growth = probe.GrowthBytes();

  const uint64_t held = message->SpaceUsedLong();
  RecordProperty("peak_growth_bytes", std::to_string(peak_growth));
  RecordProperty("bytes_held_after_failure", std::to_string(held));

  EXPECT_FALSE(parsed);
  EXPECT_LE(peak_growth, kAllowedGrowth + SanitizerShadowOf(held))
      << "peak resident memory grew by " << peak_growth / kMiB << " MiB";
  // Where the parser sees the end of the input, it reserves nothing for the
  // claim; elsewhere the reservation stops at the runtime's cap, whatever
  // the claim.
  EXPECT_LE(held, (input == Input::kChunkedStream ? kRuntimeStringReserveCap : 0) + kMessageOverhead);
}

INSTANTIATE_TEST_SUITE_P(
    AllClaims, LengthClaim,
    testing::Combine(testing::ValuesIn(kClaims),
                     testing::Values(Input::kFlatArray, Input::kChunkedStream, Input::kArenaMessage)),
    [](const testing::TestParamInfo<LengthClaim::ParamType>& case_info) {
      return std::string(std::get<0>(case_info.param).label) + "_" + InputName(std::get<1>(case_info.param));
    });

}  // namespace
