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

size_t RunBytes(size_t tag, size_t content) {
  return tag + CodedOutputStream::VarintSize64(content) + content;
}

// The sizes and writers are passed as lambdas: through a function pointer
// the compiler calls the runtime's out-of-line copy for every element.
template <typename T, typename Bytes>
int LongestVarintRun(const void* data, int begin, int size, size_t tag, size_t room, size_t* content, Bytes bytes) {
  const T* values = static_cast<const T*>(data);
  size_t total = 0;
  int end = begin;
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

template <typename T, typename Write>
void WriteVarints(const void* data, int begin, int end, CodedOutputStream* out, Write write) {
  const T* values = static_cast<const T*>(data);
  for (int i = begin; i < end; ++i) write(values[i], out);
}

}  // namespace

PackedList::PackedList(const Message& message, const FieldDescriptor* field)
    : field_(field),
      tag_bytes_(WireFormatLite::TagSize(field->number(), WireFormatLite::TYPE_BYTES)) {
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
    default:
      break;
  }
}

size_t PackedList::WidestElement() const {
  if (size_t width = FixedWidth(field_->type())) return width;
  switch (field_->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      return WidestVarint<int32_t>(data_, size_, [](int32_t v) { return WireFormatLite::Int32Size(v); });
    case FieldDescriptor::TYPE_SINT32:
      return WidestVarint<int32_t>(data_, size_, [](int32_t v) { return WireFormatLite::SInt32Size(v); });
    case FieldDescriptor::TYPE_UINT32:
      return WidestVarint<uint32_t>(data_, size_, [](uint32_t v) { return WireFormatLite::UInt32Size(v); });
    case FieldDescriptor::TYPE_INT64:
      return WidestVarint<int64_t>(data_, size_, [](int64_t v) { return WireFormatLite::Int64Size(v); });
    case FieldDescriptor::TYPE_SINT64:
      return WidestVarint<int64_t>(data_, size_, [](int64_t v) { return WireFormatLite::SInt64Size(v); });
    default:
      return WidestVarint<uint64_t>(data_, size_, [](uint64_t v) { return WireFormatLite::UInt64Size(v); });
  }
}

int PackedList::LongestRun(int begin, size_t room, size_t* content) const {
  if (const size_t width = FixedWidth(field_->type())) {
    // Start from the count that fits with the widest length prefix the room
    // allows; a shorter prefix may leave room for a few more.
    const size_t usable = room > tag_bytes_ ? room - tag_bytes_ : 0;
    const size_t budget = usable - std::min(usable, size_t{CodedOutputStream::VarintSize64(usable)});
    size_t count = std::min<size_t>(budget / width, static_cast<size_t>(size_ - begin));
    while (count < static_cast<size_t>(size_ - begin) && RunBytes(tag_bytes_, (count + 1) * width) <= room) ++count;
    *content = count * width;
    return begin + static_cast<int>(count);
  }
  switch (field_->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      return LongestVarintRun<int32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int32_t v) { return WireFormatLite::Int32Size(v); });
    case FieldDescriptor::TYPE_SINT32:
      return LongestVarintRun<int32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int32_t v) { return WireFormatLite::SInt32Size(v); });
    case FieldDescriptor::TYPE_UINT32:
      return LongestVarintRun<uint32_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](uint32_t v) { return WireFormatLite::UInt32Size(v); });
    case FieldDescriptor::TYPE_INT64:
      return LongestVarintRun<int64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int64_t v) { return WireFormatLite::Int64Size(v); });
    case FieldDescriptor::TYPE_SINT64:
      return LongestVarintRun<int64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](int64_t v) { return WireFormatLite::SInt64Size(v); });
    default:
      return LongestVarintRun<uint64_t>(data_, begin, size_, tag_bytes_, room, content,
                                       [](uint64_t v) { return WireFormatLite::UInt64Size(v); });
  }
}

void PackedList::WriteRun(int begin, int end, size_t content, CodedOutputStream* out) const {
  WireFormatLite::WriteTag(field_->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED, out);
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
      return WriteVarints<int32_t>(data_, begin, end, out, [](int32_t v, CodedOutputStream* o) { WireFormatLite::WriteInt32NoTag(v, o); });
    case FieldDescriptor::TYPE_SINT32:
      return WriteVarints<int32_t>(data_, begin, end, out, [](int32_t v, CodedOutputStream* o) { WireFormatLite::WriteSInt32NoTag(v, o); });
    case FieldDescriptor::TYPE_UINT32:
      return WriteVarints<uint32_t>(data_, begin, end, out, [](uint32_t v, CodedOutputStream* o) { WireFormatLite::WriteUInt32NoTag(v, o); });
    case FieldDescriptor::TYPE_INT64:
      return WriteVarints<int64_t>(data_, begin, end, out, [](int64_t v, CodedOutputStream* o) { WireFormatLite::WriteInt64NoTag(v, o); });
    case FieldDescriptor::TYPE_SINT64:
      return WriteVarints<int64_t>(data_, begin, end, out, [](int64_t v, CodedOutputStream* o) { WireFormatLite::WriteSInt64NoTag(v, o); });
    default:
      return WriteVarints<uint64_t>(data_, begin, end, out, [](uint64_t v, CodedOutputStream* o) { WireFormatLite::WriteUInt64NoTag(v, o); });
  }
}

}  // namespace qarn::chunked_internal
