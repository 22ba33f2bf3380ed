/*
 * Measures and writes a packed list through a raw pointer to the runtime's own array. The
 * constructor picks the array by the field's C++ type; the other methods pick the encoding, fixed
 * width or varint, by its declared type. LongestRun finds how many elements fit a given room and
 * returns the content size that WriteRun puts in the length prefix, so the two must agree on the
 * size of each element. The data is not owned: the message must outlive the object and its list
 * must not change meanwhile.
 */
#include "packed_list.h"

#include <algorithm>
#include <cstdint>

#include <google/protobuf/repeated_field.h>
#include <google/protobuf/wire_format_lite.h>

namespace qarn::chunked_internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// T must be the type the runtime stores the field as, since later casts of the untyped pointer
// rely on it.
template <typename T>
const void* ListData(const Message& message, const FieldDescriptor* field, int* size) {
  // The runtime's container is the only view of a list that reflection gives
  // without a virtual call per element; GetRepeatedFieldRef reads one at a
  // time, several times slower than the wire.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const auto& list = message.GetReflection()->GetRepeatedField<T>(message, field);
#pragma GCC diagnostic pop
  *size = list.size();
  return list.data();
}

// Bytes per element on the wire, or 0 for varint types, whose size depends on the value; callers
// take 0 as the sign for the varint path. A bool counts as fixed because its varint is one byte.
size_t FixedWidth(FieldDescriptor::Type type) {
  switch (type) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return 8;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return 4;
    case FieldDescriptor::TYPE_BOOL:
      return 1;
    default:
      return 0;
  }
}

// The prefix grows with the content: with a one-byte tag, 127 bytes of content make 129 in all,
// and 128 make 131.
size_t RunBytes(size_t tag, size_t content) {
  return tag + CodedOutputStream::VarintSize64(content) + content;
}

// Varint sizes by comparison rather than the runtime's log2: without a
// branch or a bit scan, a loop over many of them vectorizes.
size_t VarintBytes32(uint32_t value) {
  // Each bound passed adds a byte: 300 exceeds only 0x7F and takes 2 bytes, 0xFFFFFFFF exceeds all
  // four and takes 5.
  return 1 + size_t{value > 0x7F} + size_t{value > 0x3FFF} + size_t{value > 0x1FFFFF} + size_t{value > 0xFFFFFFF};
}

size_t VarintBytes64(uint64_t value) {
  size_t bytes = 1;
  // The shifts run from 7 to 63 in nine steps, so a value with its top bit set reaches the maximum
  // of 10 bytes.
  for (int shift = 7; shift < 64; shift += 7) bytes += size_t{(value >> shift) != 0};
  return bytes;
}

// The sizes and writers are passed as lambdas: through a function pointer
// the compiler calls an out-of-line copy for every element.
template <typename T, typename Bytes>
int LongestVarintRun(const void* data, int begin, int size, size_t tag, size_t room, size_t* content, Bytes bytes) {
  // Whole blocks are summed without a test per element; only the block the
  // cut falls into is walked element by element. Sizes only grow with the
  // run, so a block that fits leaves no shorter cut behind it.
  constexpr int kBlock = 4096;
  const T* values = static_cast<const T*>(data);
  size_t total = 0;
  int end = begin;
  while (size - end >= kBlock) {
    // At most 4096 * 10 = 40960, so 32 bits hold the sum of a block.
    uint32_t block = 0;
    for (int i = end; i < end + kBlock; ++i) block += static_cast<uint32_t>(bytes(values[i]));
    // The sum of this block is dropped; the loop below goes over the same elements again, up to
    // the cut.
    if (RunBytes(tag, total + block) > room) break;
    total += block;
    end += kBlock;
  }
  // Also takes a tail shorter than a block. If not even the first element fits, `end` stays at
  // `begin` and the content is 0.
  for (; end < size; ++end) {
    const size_t next = total + bytes(values[end]);
    if (RunBytes(tag, next) > room) break;
    total = next;
  }
  *content = total;
  return end;
}

template <typename T, typename Bytes>
size_t WidestVarint(const void* data, int size, Bytes bytes) {
  const T* values = static_cast<const T*>(data);
  size_t widest = 0;
  for (int i = 0; i < size; ++i) widest = std::max(widest, bytes(values[i]));
  return widest;
}

// Straight into the output's buffer: CodedOutputStream's own writers store
// its position back after every element.
template <typename T, typename Write>
void WriteVarints(const void* data, int begin, int end, CodedOutputStream* out, Write write) {
  const T* values = static_cast<const T*>(data);
  google::protobuf::io::EpsCopyOutputStream* buffer = out->EpsCopy();
  uint8_t* cursor = out->Cur();
  // EnsureSpace may move on to another buffer and return a new position, so each write starts from
  // its result. The space it ensures is enough for the 10 bytes of the longest varint.
  for (int i = begin; i < end; ++i) cursor = write(values[i], buffer->EnsureSpace(cursor));
  // Until the cursor is handed back the output does not know of these bytes, and a later write
  // would land on them.
  out->SetCur(cursor);
}

uint8_t* WriteVarint32(uint32_t value, uint8_t* target) {
  return CodedOutputStream::WriteVarint32ToArray(value, target);
}

uint8_t* WriteVarint64(uint64_t value, uint8_t* target) {
  return CodedOutputStream::WriteVarint64ToArray(value, target);
}

}  // namespace

// A packed run is length-delimited whatever its elements are, so the tag is sized as for bytes:
// field 15 takes 1 byte, field 16 takes 2.
PackedList::PackedList(const Message& message, const FieldDescriptor* field)
    : field_(field),
      tag_bytes_(WireFormatLite::TagSize(field->number(), WireFormatLite::TYPE_BYTES)) {
  // Storage decides here: int32, sint32 and sfixed32 all lie in an int32_t array, though they
  // differ on the wire.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      data_ = ListData<int32_t>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      data_ = ListData<int64_t>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      data_ = ListData<uint32_t>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      data_ = ListData<uint64_t>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      data_ = ListData<double>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      data_ = ListData<float>(message, field, &size_);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      data_ = ListData<bool>(message, field, &size_);
      break;
    // Strings and messages have no such array; the size stays 0.
    default:
      break;
  }
}

// Fixed types answer without reading the data, even for an empty list. Varint types scan the whole
// list, and an empty one gives 0.
size_t PackedList::WidestElement() const {
  if (size_t width = FixedWidth(field_->type())) return width;
  switch (field_->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      // A negative int32 is sign-extended to 64 bits on the wire, so -1 takes 10 bytes; as a
      // sint32 it is zigzagged to 1 and takes one.
      return WidestVarint<int32_t>(data_, size_, [](int32_t v) { return VarintBytes64(static_cast<uint64_t>(int64_t{v})); });
    case FieldDescriptor::TYPE_SINT32:
      return WidestVarint<int32_t>(data_, size_, [](int32_t v) { return VarintBytes32(WireFormatLite::ZigZagEncode32(v)); });
    case FieldDescriptor::TYPE_UINT32:
      return WidestVarint<uint32_t>(data_, size_, [](uint32_t v) { return VarintBytes32(v); });
    case FieldDescriptor::TYPE_INT64:
      return WidestVarint<int64_t>(data_, size_, [](int64_t v) { return VarintBytes64(static_cast<uint64_t>(v)); });
    case FieldDescriptor::TYPE_SINT64:
      return WidestVarint<int64_t>(data_, size_, [](int64_t v) { return VarintBytes64(WireFormatLite::ZigZagEncode64(v)); });
    default:
      return WidestVarint<uint64_t>(data_, size_, [](uint64_t v) { return VarintBytes64(v); });
  }
}

int PackedList::LongestRun(int begin, size_t room, size_t* content) const {
  if (const size_t width = FixedWidth(field_->type())) {
    // Start from the count that fits with the widest length prefix the room
    // allows; a shorter prefix may leave room for a few more.
    const size_t usable = room > tag_bytes_ ? room - tag_bytes_ : 0;
    // With room 129, a one-byte tag and bools, 128 bytes are usable and their prefix takes 2, so
    // the budget is 126. But 127 elements need only a one-byte prefix, 1 + 1 + 127 = 129, and the
    // loop below adds that one. The minimum keeps the subtraction from wrapping when hardly any
    // room is left.
    const size_t budget = usable - std::min(usable, size_t{CodedOutputStream::VarintSize64(usable)});
    size_t count = std::min<size_t>(budget / width, static_cast<size_t>(size_ - begin));
    while (count < static_cast<size_t>(size_ - begin) && RunBytes(tag_bytes_, (count + 1) * width) <= room) ++count;
    *content = count * width;
    // Equals `begin` when no element fits, so a caller that loops over runs must not count on
    // progress.
    return begin + static_cast<int>(count);
  }
  // These sizes mirror the writers in WriteRun; a pair that differed would put a wrong length on
  // the wire.
  switch (field_->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      return LongestVarintRun<int32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int32_t v) { return VarintBytes64(static_cast<uint64_t>(int64_t{v})); });
    case FieldDescriptor::TYPE_SINT32:
      return LongestVarintRun<int32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int32_t v) { return VarintBytes32(WireFormatLite::ZigZagEncode32(v)); });
    case FieldDescriptor::TYPE_UINT32:
      return LongestVarintRun<uint32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](uint32_t v) { return VarintBytes32(v); });
    case FieldDescriptor::TYPE_INT64:
      return LongestVarintRun<int64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int64_t v) { return VarintBytes64(static_cast<uint64_t>(v)); });
    case FieldDescriptor::TYPE_SINT64:
      return LongestVarintRun<int64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int64_t v) { return VarintBytes64(WireFormatLite::ZigZagEncode64(v)); });
    default:
      return LongestVarintRun<uint64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](uint64_t v) { return VarintBytes64(v); });
  }
}

void PackedList::WriteRun(int begin, int end, size_t content, CodedOutputStream* out) const {
  WireFormatLite::WriteTag(field_->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED, out);
  // The length goes out before the elements and is not checked against them: `content` must be
  // what LongestRun gave for the same range. A uint32 run of 1 and 300 has content 3, the bytes 01
  // AC 02.
  out->WriteVarint32(static_cast<uint32_t>(content));
  const int count = end - begin;
  switch (field_->type()) {
    case FieldDescriptor::TYPE_DOUBLE:
      return WireFormatLite::WriteDoubleArray(static_cast<const double*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_FLOAT:
      return WireFormatLite::WriteFloatArray(static_cast<const float*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_FIXED64:
      return WireFormatLite::WriteFixed64Array(static_cast<const uint64_t*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_SFIXED64:
      return WireFormatLite::WriteSFixed64Array(static_cast<const int64_t*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_FIXED32:
      return WireFormatLite::WriteFixed32Array(static_cast<const uint32_t*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_SFIXED32:
      return WireFormatLite::WriteSFixed32Array(static_cast<const int32_t*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_BOOL:
      return WireFormatLite::WriteBoolArray(static_cast<const bool*>(data_) + begin, count, out);
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      // Written through 64 bits, so that a negative value gets the ten bytes that were counted for
      // it.
      return WriteVarints<int32_t>(data_, begin, end, out, [](int32_t v, uint8_t* t) { return WriteVarint64(static_cast<uint64_t>(int64_t{v}), t); });
    case FieldDescriptor::TYPE_SINT32:
      return WriteVarints<int32_t>(data_, begin, end, out, [](int32_t v, uint8_t* t) { return WriteVarint32(WireFormatLite::ZigZagEncode32(v), t); });
    case FieldDescriptor::TYPE_UINT32:
      return WriteVarints<uint32_t>(data_, begin, end, out, [](uint32_t v, uint8_t* t) { return WriteVarint32(v, t); });
    case FieldDescriptor::TYPE_INT64:
      return WriteVarints<int64_t>(data_, begin, end, out, [](int64_t v, uint8_t* t) { return WriteVarint64(static_cast<uint64_t>(v), t); });
    case FieldDescriptor::TYPE_SINT64:
      return WriteVarints<int64_t>(data_, begin, end, out, [](int64_t v, uint8_t* t) { return WriteVarint64(WireFormatLite::ZigZagEncode64(v), t); });
    default:
      return WriteVarints<uint64_t>(data_, begin, end, out, [](uint64_t v, uint8_t* t) { return WriteVarint64(v, t); });
  }
}

}  // namespace qarn::chunked_internal
