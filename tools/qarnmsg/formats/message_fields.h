// The fields of one message written to the wire as an encoder meets them:
// in number order, each once (a repeated field in one run), packed lists
// closed when the next field starts, values without presence left out
// when they hold the default, as the runtime serializes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <google/protobuf/stubs/common.h>

#include "base/limits.h"
#include "formats/named_fields.h"
#include "formats/wire_buffer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

inline uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// An integer within the range of `kind` as its wire form: the varint, or
// the bits of a fixed value.
inline uint64_t RawInteger(ValueKind kind, int64_t value) {
  switch (kind) {
    case ValueKind::kSInt32:
      return ZigZag(value) & 0xFFFFFFFFu;
    case ValueKind::kSInt64:
      return ZigZag(value);
    case ValueKind::kSFixed32:
    case ValueKind::kFixed32:
    case ValueKind::kUInt32:
      return static_cast<uint32_t>(value);
    default:
      // int32 too: a negative one takes ten bytes, as the runtime writes it.
      return static_cast<uint64_t>(value);
  }
}

class MessageFields {
 public:
  explicit MessageFields(WireBuffer* out) : out_(out) {}

  // Starts `field`, or goes on with the repeated field of the last call;
  // false when it comes out of number order or again.
  bool Start(const NamedField* field) {
    if (field == last_) return field->wire->repeated;
    if (last_ != nullptr && field->number < last_->number) return false;
    Finish();
    last_ = field;
    if (field->packed) {
      packed_start_ = out_->size();
      out_->Varint(field->tag);
      packed_body_ = out_->Open();
    }
    return true;
  }

  // After the last field.
  void Finish() {
    if (last_ != nullptr && last_->packed) {
      // An empty list is not written at all.
      if (out_->size() == packed_body_) {
        out_->Truncate(packed_start_);
      } else {
        out_->Close(packed_body_);
      }
    }
    last_ = nullptr;
  }

  void Scalar(const NamedField* field, uint64_t raw) {
    const WireField& wire = *field->wire;
    if (!wire.repeated && !wire.presence && wire::IsDefault(wire.kind, raw)) return;
    if (!field->packed) out_->Varint(field->tag);
    if (wire.wire_type == 0) {
      out_->Varint(raw);
    } else if (wire.wire_type == 5) {
      out_->Fixed32(static_cast<uint32_t>(raw));
    } else {
      out_->Fixed64(raw);
    }
  }

  // A string or bytes value at hand; false where the runtime's parser must
  // decide: a value beyond what a field holds, or a string field's value
  // that is not UTF-8.
  bool String(const NamedField* field, std::string_view value) {
    const WireField& wire = *field->wire;
    if (!Acceptable(wire, value)) return false;
    if (value.empty() && !wire.repeated && !wire.presence) return true;
    out_->Varint(field->tag);
    out_->Varint(value.size());
    out_->Bytes(value);
    return true;
  }

  // A value written as it is read, for one that may be most of the input
  // and is not gathered elsewhere first: OpenString, its bytes appended to
  // the record, then CloseString, false as String is.
  struct OpenValue {
    size_t key;   // where the field's key starts
    size_t body;  // where the value starts, for WireBuffer::Close
  };
  OpenValue OpenString(const NamedField* field) {
    const size_t key = out_->size();
    out_->Varint(field->tag);
    return {key, out_->Open()};
  }
  bool CloseString(const NamedField* field, OpenValue value) {
    const WireField& wire = *field->wire;
    const size_t length = out_->size() - value.body;
    if (!Acceptable(wire, out_->view().substr(value.body, length))) return false;
    if (length == 0 && !wire.repeated && !wire.presence) {
      out_->Truncate(value.key);
    } else {
      out_->Close(value.body);
    }
    return true;
  }

  // A sub-message's body follows; returns where, for WireBuffer::Close.
  size_t OpenMessage(const NamedField* field) {
    out_->Varint(field->tag);
    return out_->Open();
  }

 private:
  static bool Acceptable(const WireField& wire, std::string_view value) {
    return value.size() <= kMaxRecordBytes &&
           (wire.kind != ValueKind::kString ||
            google::protobuf::internal::IsStructurallyValidUTF8(value.data(), static_cast<int>(value.size())));
  }

  WireBuffer* const out_;
  const NamedField* last_ = nullptr;
  size_t packed_start_ = 0;
  size_t packed_body_ = 0;
};

}  // namespace qarnmsg
