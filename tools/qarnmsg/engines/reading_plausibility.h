// How plausible a type's reading of a record is, from the values it reads:
// the evidence identify weighs when several types read the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "wire/wire_walk.h"

namespace qarnmsg {

struct Plausibility {
  uint64_t known_fields = 0;   // keys of known fields, each packed block one
  uint64_t unknown_bytes = 0;  // bytes of fields the schema does not know
  // Bytes its writers would hardly write: a floating-point value that is
  // NaN, infinite, subnormal or beyond 1e20 in magnitude, an integer beyond
  // its field's range, a string with control characters, a singular field
  // given twice, a repeated number not packed as proto3 writes it.
  uint64_t odd_bytes = 0;
  // Bytes of string fields holding text: valid UTF-8 without control
  // characters. A bytes or number field over the same bytes tells less.
  uint64_t text_bytes = 0;
  // Significant digits of the numbers: a float read of double bytes, or
  // the reverse, or floats read as integers, take many more than the
  // values written. A bytes field's value counts 3 a byte: opaque bytes
  // are not the better reading of numbers.
  uint64_t digits = 0;

  // The bytes that speak against the reading.
  uint64_t implausible_bytes() const { return unknown_bytes + odd_bytes; }
  void Add(const Plausibility& other);
};

// Whether `a` is the more plausible reading: fewer implausible bytes, then
// more text, then fewer digits, then more known fields. Neither is when the
// bytes cannot tell them apart.
bool MorePlausible(const Plausibility& a, const Plausibility& b);
bool SamePlausibility(const Plausibility& a, const Plausibility& b);

// Weighs one record as the walk reads it. Floating-point lists are judged by
// their first kJudgedBlockBytes, the same bytes for every type.
class PlausibilityVisitor : public WireVisitor {
 public:
  static constexpr uint64_t kJudgedBlockBytes = 64 * 1024;

  // `record` is the walked record, whose first byte is at `base_offset`.
  PlausibilityVisitor(std::string_view record, uint64_t base_offset) : record_(record), base_(base_offset) {}

  void OnField(const WirePath& path, const google::protobuf::FieldDescriptor* field, uint64_t offset,
               uint64_t bytes, uint64_t elements) override;
  void OnEnterMessage(const WirePath& path) override;
  void OnLeaveMessage(const WirePath& path) override;
  void OnUnknownField(const WirePath& path, uint32_t number, int wire_type, uint64_t offset,
                      uint64_t bytes) override;

  const Plausibility& plausibility() const { return plausibility_; }

 private:
  void JudgeValues(const google::protobuf::FieldDescriptor* field, std::string_view payload, bool packed);

  std::string_view record_;
  uint64_t base_;
  Plausibility plausibility_;
  // For each message being read, which of its singular fields were seen.
  std::vector<std::vector<bool>> seen_;
  size_t depth_ = 0;
};

}  // namespace qarnmsg
