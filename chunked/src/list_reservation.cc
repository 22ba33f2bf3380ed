#include "list_reservation.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

namespace qarn::chunked_internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::internal::WireFormat;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// Elements of a packed varint list end in a byte below 0x80: they are
// counted without being decoded.
bool CountVarints(CodedInputStream* in, uint32_t length, uint64_t* count) {
  while (length > 0) {
    const void* data = nullptr;
    int size = 0;
    if (!in->GetDirectBufferPointer(&data, &size)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int take = static_cast<int>(std::min<uint32_t>(length, static_cast<uint32_t>(size)));
    *count += static_cast<uint64_t>(std::count_if(bytes, bytes + take, [](uint8_t byte) { return byte < 0x80; }));
    in->Skip(take);
    length -= static_cast<uint32_t>(take);
  }
  return true;
}

bool CountPacked(CodedInputStream* in, WireFormatLite::WireType element, uint64_t* count) {
  uint32_t length = 0;
  if (!in->ReadVarint32(&length) || length > INT_MAX) return false;
  if (element == WireFormatLite::WIRETYPE_VARINT) return CountVarints(in, length, count);
  const uint32_t width = element == WireFormatLite::WIRETYPE_FIXED32 ? 4 : 8;
  if (length % width != 0) return false;
  *count += length / width;
  return in->Skip(static_cast<int>(length));
}

bool CountMessage(CodedInputStream* in, const Descriptor* type, ListCounts* counts);

bool CountSubMessage(CodedInputStream* in, const FieldDescriptor* field, ListCounts* counts) {
  int length = 0;
  if (!in->ReadVarintSizeAsInt(&length) || !in->IncrementRecursionDepth()) return false;
  const CodedInputStream::Limit limit = in->PushLimit(length);
  ListCounts& inner = counts->messages[field];
  const bool walked = CountMessage(in, field->message_type(), &inner);
  in->PopLimit(limit);
  in->DecrementRecursionDepth();
  if (inner.lists.empty() && inner.messages.empty()) counts->messages.erase(field);
  return walked;
}

bool CountMessage(CodedInputStream* in, const Descriptor* type, ListCounts* counts) {
  while (const uint32_t tag = in->ReadTag()) {
    const FieldDescriptor* field = type->FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    const WireFormatLite::WireType wire = WireFormatLite::GetTagWireType(tag);
    if (field != nullptr && field->is_packable()) {
      const WireFormatLite::WireType element = WireFormat::WireTypeForFieldType(field->type());
      if (wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
        if (!CountPacked(in, element, &counts->lists[field])) return false;
        continue;
      }
      // The runtime also accepts a list's elements one by one.
      if (wire == element) ++counts->lists[field];
    } else if (field != nullptr && !field->is_repeated() && field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
               wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!CountSubMessage(in, field, counts)) return false;
      continue;
    }
    if (!WireFormatLite::SkipField(in, tag)) return false;
  }
  // A tag of 0 and the end of the input also stop ReadTag.
  return in->BytesUntilLimit() == 0;
}

// The runtime's container is the only way to reserve a list through
// reflection; RepeatedFieldRef cannot.
template <typename T>
void Reserve(Message* message, const FieldDescriptor* field, int count) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  message->GetReflection()->MutableRepeatedField<T>(message, field)->Reserve(count);
#pragma GCC diagnostic pop
}

}  // namespace

bool CountLists(google::protobuf::io::ZeroCopyInputStream* in, const Descriptor* type, ListCounts* counts) {
  for (;;) {
    // One stream per chunk, as its byte count is an int.
    CodedInputStream coded(in);
    const void* data = nullptr;
    int size = 0;
    if (!coded.GetDirectBufferPointer(&data, &size)) return true;
    int length = 0;
    if (!coded.ReadVarintSizeAsInt(&length)) return false;
    const CodedInputStream::Limit limit = coded.PushLimit(length);
    if (!CountMessage(&coded, type, counts)) return false;
    coded.PopLimit(limit);
  }
}

void ReserveLists(const ListCounts& counts, Message* message) {
  for (const auto& [field, count] : counts.lists) {
    // The merge refuses a longer list.
    if (count > INT_MAX) continue;
    const int n = static_cast<int>(count);
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
      case FieldDescriptor::CPPTYPE_ENUM:
        Reserve<int32_t>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        Reserve<int64_t>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        Reserve<uint32_t>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        Reserve<uint64_t>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        Reserve<double>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        Reserve<float>(message, field, n);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        Reserve<bool>(message, field, n);
        break;
      default:
        break;
    }
  }
  for (const auto& [field, inner] : counts.messages) {
    ReserveLists(inner, message->GetReflection()->MutableMessage(message, field));
  }
}

}  // namespace qarn::chunked_internal
