/*
 * Decodes one occurrence of a repeated scalar field from protobuf wire bytes into a caller's sink.
 * Decode steps over the key, and the length of a packed block, then copies fixed-width elements in
 * slices or decodes varints one by one. Both loops ask the sink for Room, fill what they were
 * given and report it with Filled, so the sink may hand out its space in parts. The end of the
 * input is not tested here: the element count must already match the bytes.
 */
#include "wire_values.h"

#include <algorithm>
#include <cstring>

#include <google/protobuf/wire_format_lite.h>

namespace qarn::wire_values {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr uint64_t kSliceBytes = uint64_t{4} << 20;

// Moves *p past the varint: the bytes AC 02 give 0x2C + (2 << 7) = 300. From a shift of 64 on,
// bits are dropped, because such a shift is undefined, but the bytes are still consumed.
uint64_t ReadVarint(const uint8_t** p) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *(*p)++;
    if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

// The fixed width of the field's elements, or 0 for varints.
size_t FixedWidth(const FieldDescriptor* field) {
  switch (WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type()))) {
    case WireFormatLite::WIRETYPE_FIXED32: return 4;
    case WireFormatLite::WIRETYPE_FIXED64: return 8;
    default: return 0;
  }
}

// The payload after the key (and the length of a packed block).
const uint8_t* Payload(const char* occurrence, bool* packed) {
  const auto* p = reinterpret_cast<const uint8_t*>(occurrence);
  const uint64_t key = ReadVarint(&p);
  *packed = (key & 7) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
  if (*packed) ReadVarint(&p);
  return p;
}

void CopyFixed(const uint8_t* p, size_t width, uint64_t elements, ValueSink* sink) {
  while (elements > 0) {
    uint64_t room = 0;
    auto* out = static_cast<uint8_t*>(sink->Room(elements, &room));
    // Slices, so that the source can be given back as it is copied.
    const uint64_t take = std::min({room, elements, kSliceBytes / width});
    if constexpr (kLittleEndian) {
      std::memcpy(out, p, take * width);
    } else {
      // Turns round the bytes within each element, as the wire is little-endian; the elements keep
      // their order.
      for (uint64_t i = 0; i < take; ++i) std::reverse_copy(p + i * width, p + (i + 1) * width, out + i * width);
    }
    p += take * width;
    elements -= take;
    sink->Filled(take);
  }
}

template <typename T, typename Convert>
void DecodeVarints(const uint8_t* p, uint64_t elements, ValueSink* sink, Convert convert) {
  while (elements > 0) {
    uint64_t room = 0;
    T* out = static_cast<T*>(sink->Room(elements, &room));
    const uint64_t take = std::min(room, elements);
    for (uint64_t i = 0; i < take; ++i) {
      // Most values of index lists are small: one byte, no loop.
      const uint8_t first = *p;
      if (first < 0x80) {
        ++p;
        out[i] = convert(first);
      } else {
        out[i] = convert(ReadVarint(&p));
      }
    }
    elements -= take;
    sink->Filled(take);
  }
}

}  // namespace

void Decode(const FieldDescriptor* field, const char* occurrence, uint64_t elements, ValueSink* sink) {
  bool packed = false;
  const uint8_t* p = Payload(occurrence, &packed);
  if (const size_t width = FixedWidth(field); width != 0) return CopyFixed(p, width, elements, sink);
  // As the runtime reads them: 32-bit types keep the low 32 bits.
  switch (field->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      // A negative int32 is sent as ten bytes: -1 is read as 2^64 - 1, whose low 32 bits are -1
      // again.
      return DecodeVarints<int32_t>(p, elements, sink, [](uint64_t v) { return static_cast<int32_t>(v); });
    case FieldDescriptor::TYPE_SINT32:
      return DecodeVarints<int32_t>(p, elements, sink, [](uint64_t v) {
        return WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v));
      });
    case FieldDescriptor::TYPE_UINT32:
      return DecodeVarints<uint32_t>(p, elements, sink, [](uint64_t v) { return static_cast<uint32_t>(v); });
    case FieldDescriptor::TYPE_INT64:
      return DecodeVarints<int64_t>(p, elements, sink, [](uint64_t v) { return static_cast<int64_t>(v); });
    case FieldDescriptor::TYPE_SINT64:
      return DecodeVarints<int64_t>(p, elements, sink, [](uint64_t v) { return WireFormatLite::ZigZagDecode64(v); });
    case FieldDescriptor::TYPE_UINT64:
      return DecodeVarints<uint64_t>(p, elements, sink, [](uint64_t v) { return v; });
    case FieldDescriptor::TYPE_BOOL:
      return DecodeVarints<bool>(p, elements, sink, [](uint64_t v) { return v != 0; });
    default: return;
  }
}

const char* FixedWidthBlock(const FieldDescriptor* field, const char* occurrence) {
  // Varints and big-endian machines need a conversion, so they have no block to share.
  if (!kLittleEndian || FixedWidth(field) == 0) return nullptr;
  bool packed = false;
  const uint8_t* payload = Payload(occurrence, &packed);
  // Unpacked elements each have a key in front and do not form an array. The pointer leads into
  // the occurrence itself, so it is valid only as long as those bytes are, and it need not be
  // aligned for the element type.
  return packed ? reinterpret_cast<const char*>(payload) : nullptr;
}

}  // namespace qarn::wire_values
