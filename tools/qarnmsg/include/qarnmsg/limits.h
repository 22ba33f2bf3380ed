// Limits of the protobuf runtime that the tool enforces up front.
#pragma once

#include <cstdint>

#include "qarnmessages/length_prefixed.h"

namespace qarnmsg {

// The runtime keeps sizes in signed 32-bit integers: no record may be larger.
inline constexpr uint64_t kMaxRecordBytes = qarn::kMaxRecordBytes;

// Nested sub-messages the runtime's default parse entry points accept.
inline constexpr int kRecursionLimit = 100;

}  // namespace qarnmsg
