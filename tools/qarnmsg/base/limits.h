// Limits of the protobuf runtime that the tool enforces up front, and the
// tool's own bound on what it holds of an input in memory.
#pragma once

#include <cstdint>
#include <string>

#include "qarnmessages/length_prefixed.h"

namespace qarnmsg {

// The runtime keeps sizes in signed 32-bit integers: no record may be larger.
inline constexpr uint64_t kMaxRecordBytes = qarn::kMaxRecordBytes;

// Why a record of `bytes` (more than kMaxRecordBytes) is refused.
inline std::string RecordTooLarge(uint64_t bytes) {
  return "record of " + std::to_string(bytes) + " bytes is beyond the protobuf runtime's 2 GiB limit";
}

// A stream that cannot be mapped (a pipe, a terminal) and is read whole is
// held in memory up to this size; past it, in a temporary file that is
// then mapped, whose pages are given back as those of a mapped file.
inline constexpr uint64_t kHeldStreamBytes = uint64_t{64} << 20;

// Nested sub-messages the runtime's default parse entry points accept.
inline constexpr int kRecursionLimit = 100;

}  // namespace qarnmsg
