// One scalar value from the wire, written as text format or JSON writes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/number_format.h"
#include "io/stream_writer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

// `raw` as wire::ReadScalar gives it, at `at`, which has kMaxNumberChars
// bytes of room; returns the end. Not for strings, bytes or messages.
template <bool kJson>
inline char* PutScalar(ValueKind kind, uint64_t raw, char* at) {
  // JSON puts 64-bit integers in quotes, since a reader that keeps numbers as doubles loses digits
  // past 2^53. The quotes take two of the kMaxNumberChars bytes.
  const bool quoted = kJson && (kind == ValueKind::kInt64 || kind == ValueKind::kUInt64 ||
                                kind == ValueKind::kSInt64 || kind == ValueKind::kFixed64 ||
                                kind == ValueKind::kSFixed64);
  if (quoted) *at++ = '"';
  switch (kind) {
    case ValueKind::kInt32:
    case ValueKind::kSFixed32:
      // A negative int32 travels as a sign-extended 64-bit varint, so only the low half counts:
      // 0xFFFFFFFFFFFFFFFF gives -1.
      at = FormatInteger(static_cast<int32_t>(static_cast<uint32_t>(raw)), at);
      break;
    case ValueKind::kUInt32:
    case ValueKind::kFixed32:
      at = FormatInteger(static_cast<uint32_t>(raw), at);
      break;
    case ValueKind::kInt64:
    case ValueKind::kSFixed64:
      at = FormatInteger(static_cast<int64_t>(raw), at);
      break;
    case ValueKind::kUInt64:
    case ValueKind::kFixed64:
      at = FormatInteger(raw, at);
      break;
    case ValueKind::kSInt32: {
      const uint32_t n = static_cast<uint32_t>(raw);
      // Undoes zigzag in unsigned arithmetic. For n = 3, 1 ^ 0xFFFFFFFF is 0xFFFFFFFE, or -2; for
      // n = 4, 2 ^ 0 is 2.
      at = FormatInteger(static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1)), at);
      break;
    }
    case ValueKind::kSInt64:
      at = FormatInteger(static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1)), at);
      break;
    case ValueKind::kBool:
      // Two fixed-size copies rather than one of either size.
      if (raw != 0) {
        std::memcpy(at, "true", 4);
        at += 4;
      } else {
        std::memcpy(at, "false", 5);
        at += 5;
      }
      break;
    case ValueKind::kFloat: {
      float value;
      const uint32_t bits = static_cast<uint32_t>(raw);
      // The wire holds the float's bits, so they are copied, not converted as a number.
      std::memcpy(&value, &bits, sizeof value);
      at = kJson ? FormatJsonFloat(value, at) : FormatTextFloat(value, at);
      break;
    }
    case ValueKind::kDouble: {
      double value;
      std::memcpy(&value, &raw, sizeof value);
      at = kJson ? FormatJsonDouble(value, at) : FormatTextDouble(value, at);
      break;
    }
    // Strings, bytes and messages add nothing, so the caller gets a length of zero.
    default:
      break;
  }
  if (quoted) *at++ = '"';
  return at;
}

// Formats straight into the stream's buffer when Room grants space for the longest value, then
// advances by the bytes really used. When Room gives null, the value is built in `scratch` and
// Write copies it out.
template <bool kJson>
inline void WriteScalar(ValueKind kind, uint64_t raw, StreamWriter* out) {
  char scratch[kMaxNumberChars];
  char* const room = out->Room(kMaxNumberChars);
  char* const begin = room != nullptr ? room : scratch;
  const size_t size = static_cast<size_t>(PutScalar<kJson>(kind, raw, begin) - begin);
  if (room != nullptr) {
    out->Advance(size);
  } else {
    out->Write(std::string_view(scratch, size));
  }
}

}  // namespace qarnmsg
