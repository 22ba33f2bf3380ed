// Reading the wire of a record that has already been checked: fields by
// number and values by kind, with no bounds checks left to make.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "io/stream_writer.h"

namespace qarnmsg {

enum class ValueKind {
  kInt32, kInt64, kUInt32, kUInt64, kSInt32, kSInt64, kFixed32, kFixed64,
  kSFixed32, kSFixed64, kBool, kFloat, kDouble, kString, kBytes, kMessage,
};

struct WireField {
  const google::protobuf::FieldDescriptor* field;
  // The field's name, padded for StreamWriter::WritePadded.
  std::string_view name;
  ValueKind kind;
  int wire_type;       // of one element
  bool repeated;
  bool packable;
  bool presence;       // printed even when it holds the default
  bool quoted_in_json; // 64-bit integers
  // A sub-message field's table, once WireFieldTables::OfMessage built it:
  // a walk enters sub-messages far more often than it meets new types.
  mutable const class WireFieldTable* message_table = nullptr;
};

// A message's fields by number, built once per type.
class WireFieldTable {
 public:
  explicit WireFieldTable(const google::protobuf::Descriptor* type);
  WireFieldTable(const WireFieldTable&) = delete;
  WireFieldTable& operator=(const WireFieldTable&) = delete;

  // Null when the number is not a field, or when `wire_type` is not one the
  // runtime reads into the field (it keeps those as unknown fields).
  const WireField* Find(uint32_t number, int wire_type) const {
    const WireField* field = number < direct_.size() ? direct_[number] : FindBeyond(number);
    if (field == nullptr) return nullptr;
    if (wire_type == field->wire_type || (field->packable && wire_type == 2)) return field;
    return nullptr;
  }

 private:
  const WireField* FindBeyond(uint32_t number) const;

  // The fields' names one after another, then StreamWriter::kCopyRun bytes
  // more, so that so many can be read from the start of any of them.
  std::string names_;
  std::vector<WireField> fields_;
  std::vector<const WireField*> direct_;
};

class WireFieldTables {
 public:
  const WireFieldTable& Of(const google::protobuf::Descriptor* type);
  // The table of a sub-message field's type.
  const WireFieldTable& OfMessage(const WireField& field) {
    if (field.message_table == nullptr) field.message_table = &Of(field.field->message_type());
    return *field.message_table;
  }

 private:
  std::unordered_map<const google::protobuf::Descriptor*, WireFieldTable> tables_;
};

// True when the direct writers handle every field of `type` and of the
// types below it: no enums, maps, groups, oneofs or extensions.
bool DirectlyWritable(const google::protobuf::Descriptor* type);

namespace wire {

inline uint64_t ReadVarint(const uint8_t** p) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *(*p)++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

inline uint32_t ReadFixed32(const uint8_t** p) {
  uint32_t value = 0;
  std::memcpy(&value, *p, sizeof value);
  *p += sizeof value;
  return value;
}

inline uint64_t ReadFixed64(const uint8_t** p) {
  uint64_t value = 0;
  std::memcpy(&value, *p, sizeof value);
  *p += sizeof value;
  return value;
}

// One element of a scalar field as its raw 64 bits: varints as read,
// fixed values as their bits.
inline uint64_t ReadScalar(int wire_type, const uint8_t** p) {
  if (wire_type == 0) return ReadVarint(p);
  if (wire_type == 5) return ReadFixed32(p);
  return ReadFixed64(p);
}

// Whether the raw value is what the runtime treats as unset in a field
// without presence: zero bits (so -0.0 counts as set).
inline bool IsDefault(ValueKind kind, uint64_t raw) {
  switch (kind) {
    case ValueKind::kInt32:
    case ValueKind::kUInt32:
    case ValueKind::kSInt32:
    case ValueKind::kFixed32:
    case ValueKind::kSFixed32:
    case ValueKind::kFloat:
      return static_cast<uint32_t>(raw) == 0;
    default:
      return raw == 0;
  }
}

// Past the value of an unknown field whose key was just read.
const uint8_t* SkipValue(uint32_t tag, const uint8_t* p);

}  // namespace wire

}  // namespace qarnmsg
