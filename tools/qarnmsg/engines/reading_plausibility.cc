#include "engines/reading_plausibility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

namespace qarnmsg {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

// Just more than a byte's 2.41 decimal digits, rounded up.
constexpr uint64_t kDigitsPerOpaqueByte = 3;

bool OrdinaryMagnitude(double value) {
  if (value == 0) return true;
  const double magnitude = std::fabs(value);
  return std::isfinite(value) && magnitude >= 1e-20 && magnitude <= 1e20;
}

// Digits of a number's text without the zeros that only place the point:
// what it takes to write the value down.
uint64_t SignificantDigits(const char* text, const char* end) {
  uint64_t digits = 0;
  uint64_t zeros = 0;  // trailing, so far
  for (const char* c = text; c != end && *c != 'e'; ++c) {
    if (*c < '0' || *c > '9') continue;
    if (*c == '0') {
      if (digits > 0) ++zeros;
      continue;
    }
    digits += zeros + 1;
    zeros = 0;
  }
  return digits;
}

// Of the shortest text that reads back as the same value.
template <typename Number>
uint64_t SignificantDigits(Number value) {
  char text[64];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  return SignificantDigits(text, end);
}

// An integer's digits, as few as either reading of its bits takes: a
// varint of all ones is -1 or the largest uint64, and the bytes cannot tell.
uint64_t IntegerDigits(const FieldDescriptor* field, uint64_t value) {
  if (field->type() == FieldDescriptor::TYPE_SINT32 || field->type() == FieldDescriptor::TYPE_SINT64) {
    return SignificantDigits(WireFormatLite::ZigZagDecode64(value));
  }
  return std::min(SignificantDigits(value), SignificantDigits(static_cast<int64_t>(value)));
}

bool InRange(const FieldDescriptor* field, uint64_t value) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      return value <= 1;
    case FieldDescriptor::CPPTYPE_UINT32:
      return value <= std::numeric_limits<uint32_t>::max();
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM: {
      if (field->type() == FieldDescriptor::TYPE_SINT32) return value <= std::numeric_limits<uint32_t>::max();
      const auto as_signed = static_cast<int64_t>(value);
      return as_signed >= std::numeric_limits<int32_t>::min() && as_signed <= std::numeric_limits<int32_t>::max();
    }
    default:
      return true;
  }
}

bool IsText(std::string_view payload) {
  for (const char c : payload) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

void Plausibility::Add(const Plausibility& other) {
  known_fields += other.known_fields;
  unknown_bytes += other.unknown_bytes;
  odd_bytes += other.odd_bytes;
  text_bytes += other.text_bytes;
  digits += other.digits;
}

bool MorePlausible(const Plausibility& a, const Plausibility& b) {
  if (a.implausible_bytes() != b.implausible_bytes()) return a.implausible_bytes() < b.implausible_bytes();
  if (a.text_bytes != b.text_bytes) return a.text_bytes > b.text_bytes;
  if (a.digits != b.digits) return a.digits < b.digits;
  return a.known_fields > b.known_fields;
}

bool SamePlausibility(const Plausibility& a, const Plausibility& b) {
  return !MorePlausible(a, b) && !MorePlausible(b, a);
}

void PlausibilityVisitor::OnEnterMessage(const WirePath& path) {
  // The tables of the levels left stay for the next message at that depth.
  if (depth_ == seen_.size()) seen_.emplace_back();
  seen_[depth_++].assign(static_cast<size_t>(path.type()->field_count()), false);
}

void PlausibilityVisitor::OnLeaveMessage(const WirePath&) { --depth_; }

void PlausibilityVisitor::OnUnknownField(const WirePath&, uint32_t, int, uint64_t, uint64_t bytes) {
  plausibility_.unknown_bytes += bytes;
}

void PlausibilityVisitor::OnField(const WirePath&, const FieldDescriptor* field, uint64_t offset, uint64_t bytes,
                                  uint64_t) {
  ++plausibility_.known_fields;
  if (!field->is_repeated() && depth_ > 0) {
    std::vector<bool>& seen = seen_[depth_ - 1];
    const auto index = static_cast<size_t>(field->index());
    if (seen[index]) plausibility_.odd_bytes += bytes;
    seen[index] = true;
  }
  // The walk has read this occurrence: its key and length are sound. No
  // record the walk accepts is larger than an int counts.
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int>::max())) return;
  const std::string_view occurrence = record_.substr(offset - base_, bytes);
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(occurrence.data()),
                                            static_cast<int>(occurrence.size()));
  const uint32_t tag = in.ReadTag();
  uint32_t length = 0;
  const bool delimited = WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
  if (delimited) in.ReadVarint32(&length);
  const std::string_view payload = occurrence.substr(static_cast<size_t>(in.CurrentPosition()));
  if (!delimited) {
    if (field->is_packable()) plausibility_.odd_bytes += bytes;  // proto3 writes them packed
    JudgeValues(field, payload, false);
  } else if (field->is_packable()) {
    JudgeValues(field, payload.substr(0, kJudgedBlockBytes), true);
  } else if (field->type() == FieldDescriptor::TYPE_BYTES) {
    // Opaque bytes take as many digits as any number read from them.
    plausibility_.digits += payload.size() * kDigitsPerOpaqueByte;
  } else if (field->type() == FieldDescriptor::TYPE_STRING) {
    // Control characters are what a sub-message read as a string shows.
    if (IsText(payload.substr(0, kJudgedBlockBytes))) {
      plausibility_.text_bytes += payload.size();
    } else {
      plausibility_.odd_bytes += payload.size();
    }
  }
}

void PlausibilityVisitor::JudgeValues(const FieldDescriptor* field, std::string_view payload, bool packed) {
  switch (field->type()) {
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return;  // any bits are a sound value
    default:
      break;
  }
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(payload.data()),
                                            static_cast<int>(payload.size()));
  do {
    const int before = in.CurrentPosition();
    bool odd = false;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_FLOAT: {
        uint32_t bits = 0;
        if (!in.ReadLittleEndian32(&bits)) return;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        odd = !OrdinaryMagnitude(value);
        if (!odd) plausibility_.digits += SignificantDigits(value);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        uint64_t bits = 0;
        if (!in.ReadLittleEndian64(&bits)) return;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        odd = !OrdinaryMagnitude(value);
        if (!odd) plausibility_.digits += SignificantDigits(value);
        break;
      }
      default: {
        uint64_t value = 0;
        if (!in.ReadVarint64(&value)) return;
        odd = !InRange(field, value);
        if (!odd) plausibility_.digits += IntegerDigits(field, value);
      }
    }
    if (odd) plausibility_.odd_bytes += static_cast<uint64_t>(in.CurrentPosition() - before);
  } while (packed && in.CurrentPosition() < static_cast<int>(payload.size()));
}

}  // namespace qarnmsg
