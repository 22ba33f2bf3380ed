// Limits of the protobuf runtime that the tool enforces up front.
#pragma once

#include <cstdint>
#include <limits>

namespace qarnmsg {

// The runtime keeps sizes in signed 32-bit integers: no record may be larger.
inline constexpr uint64_t kMaxRecordBytes = std::numeric_limits<int32_t>::max();

// Nested sub-messages the runtime's default parse entry points accept.
inline constexpr int kRecursionLimit = 100;

}  // namespace qarnmsg
