/*
 * Counts the elements of repeated fields straight from the wire, and uses the counts to reserve
 * lists or to refuse a merge. CountLists goes through a stream chunk by chunk, adding to one tree
 * of counts that mirrors the nesting of singular sub-messages; ReserveLists then walks that tree
 * beside the message. WouldOverflow instead counts a single chunk and adds what the message
 * already holds. Both checks end in FindOverflow and have to come before the merge they guard.
 */
#include "list_reservation.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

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

constexpr uint64_t kMaxElements = INT_MAX;

// Elements of a packed varint list end in a byte below 0x80: they are
// counted without being decoded.
bool CountVarints(CodedInputStream* in, uint32_t length, uint64_t* count) {
  // The list may span several buffers of the stream. Bytes 05 AC 02 raise the count by 2, as AC
  // has its high bit set and only 05 and 02 end an element. What was counted before the input runs
  // out stays in *count.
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
  // Packable elements that are not varints take 4 or 8 bytes: 12 bytes of fixed32 count as 3
  // elements, 13 are refused.
  const uint32_t width = element == WireFormatLite::WIRETYPE_FIXED32 ? 4 : 8;
  // Counted once the bytes are there: a cut chunk may claim any length.
  if (length % width != 0 || !in->Skip(static_cast<int>(length))) return false;
  *count += length / width;
  return true;
}

bool CountMessage(CodedInputStream* in, const Descriptor* type, ListCounts* counts);

// Counts one occurrence of a singular sub-message. Further occurrences of the field, in this chunk
// or a later one, add to the same node, because the runtime merges them into one message and
// appends their lists.
bool CountSubMessage(CodedInputStream* in, const FieldDescriptor* field, ListCounts* counts) {
  int length = 0;
  if (!in->ReadVarintSizeAsInt(&length) || !in->IncrementRecursionDepth()) return false;
  const CodedInputStream::Limit limit = in->PushLimit(length);
  ListCounts& inner = counts->messages[field];
  const bool walked = CountMessage(in, field->message_type(), &inner);
  in->PopLimit(limit);
  in->DecrementRecursionDepth();
  // An empty node is dropped, or ReserveLists would call MutableMessage for a sub-message with
  // nothing to reserve.
  if (inner.lists.empty() && inner.messages.empty()) counts->messages.erase(field);
  return walked;
}

// Reads the fields of one message up to the current limit and returns whether it ended exactly
// there. Fields that hold nothing to count are skipped by their wire type, and counts made before
// a fault are kept.
bool CountMessage(CodedInputStream* in, const Descriptor* type, ListCounts* counts) {
  while (const uint32_t tag = in->ReadTag()) {
    const FieldDescriptor* field = type->FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    const WireFormatLite::WireType wire = WireFormatLite::GetTagWireType(tag);
    if (field != nullptr && field->is_packable()) {
      // The wire type of a single element, not of the packed list: it tells how to count a packed
      // run and recognizes an element written on its own.
      const WireFormatLite::WireType element = WireFormat::WireTypeForFieldType(field->type());
      if (wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
        if (!CountPacked(in, element, &counts->lists[field])) return false;
        continue;
      }
      // The runtime also accepts a list's elements one by one.
      if (wire == element) ++counts->lists[field];
    } else if (field != nullptr && field->is_repeated() && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      // An element of a string, bytes or message list.
      ++counts->lists[field];
    } else if (field != nullptr && field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
               wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!CountSubMessage(in, field, counts)) return false;
      continue;
    }
    if (!WireFormatLite::SkipField(in, tag)) return false;
  }
  // A tag of 0 and the end of the input also stop ReadTag.
  return in->BytesUntilLimit() == 0;
}

// The maps are keyed by descriptor pointer, whose order can vary between runs; sorting by field
// number makes the reported list the same each time. The result points into the map, which must
// outlive it.
template <typename Map>
std::vector<typename Map::const_pointer> ByFieldNumber(const Map& map) {
  std::vector<typename Map::const_pointer> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first->number() < b->first->number(); });
  return entries;
}

// The first list, in field-number order, whose count and the elements that
// `message` (null: none) holds already pass the limit.
bool FindOverflow(const ListCounts& counts, const Message* message, const std::string& path, std::string* what) {
  for (const auto* entry : ByFieldNumber(counts.lists)) {
    const FieldDescriptor* field = entry->first;
    const uint64_t held = message == nullptr ? 0 : static_cast<uint64_t>(message->GetReflection()->FieldSize(*message, field));
    // With 2147483000 elements held, 647 more reach the limit exactly and pass, while 648 are
    // refused. The sum is taken in 64 bits and so can go past the int range.
    if (held + entry->second > kMaxElements) {
      *what = path + "." + field->name() + " would hold " + std::to_string(held + entry->second) +
              " elements, more than the " + std::to_string(kMaxElements) +
              " a repeated field of the protobuf runtime holds";
      return true;
    }
  }
  for (const auto* entry : ByFieldNumber(counts.messages)) {
    const FieldDescriptor* field = entry->first;
    const Message* inner = message != nullptr && message->GetReflection()->HasField(*message, field)
                               ? &message->GetReflection()->GetMessage(*message, field)
                               : nullptr;
    if (FindOverflow(entry->second, inner, path + "." + field->name(), what)) return true;
  }
  return false;
}

// The longest list of `message` and of its singular sub-messages.
uint64_t LongestList(const Message& message) {
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives only the fields that are set, so empty lists and absent sub-messages are not
  // visited.
  message.GetReflection()->ListFields(message, &fields);
  uint64_t longest = 0;
  for (const FieldDescriptor* field : fields) {
    if (field->is_repeated()) {
      longest = std::max(longest, static_cast<uint64_t>(message.GetReflection()->FieldSize(message, field)));
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      longest = std::max(longest, LongestList(message.GetReflection()->GetMessage(message, field)));
    }
  }
  return longest;
}

// The runtime's container is the only way to reserve a list through
// reflection; RepeatedFieldRef cannot.
template <typename T>
void Reserve(Message* message, const FieldDescriptor* field, int count) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Reserve takes the total capacity, not room on top of the present size, so the count is enough
  // only for a list that starts empty.
  message->GetReflection()->MutableRepeatedField<T>(message, field)->Reserve(count);
#pragma GCC diagnostic pop
}

}  // namespace

bool CountLists(google::protobuf::io::ZeroCopyInputStream* in, const Descriptor* type, ListCounts* counts,
                ListOverflow* overflow) {
  uint64_t offset = 0;
  for (int64_t chunk = 0;; ++chunk) {
    // One stream per chunk, as its byte count is an int.
    CodedInputStream coded(in);
    const void* data = nullptr;
    int size = 0;
    // No byte before a prefix is the regular end; input cut inside the prefix fails at the read
    // below.
    if (!coded.GetDirectBufferPointer(&data, &size)) return true;
    int length = 0;
    if (!coded.ReadVarintSizeAsInt(&length)) return false;
    // Positions are relative to this chunk's stream: a chunk at offset 1000 with a two-byte prefix
    // has its record at 1002.
    const uint64_t record_offset = offset + static_cast<uint64_t>(coded.CurrentPosition());
    const CodedInputStream::Limit limit = coded.PushLimit(length);
    const bool walked = CountMessage(&coded, type, counts);
    // Even a chunk that does not walk refuses what it counted: the merge
    // of its good start would already write past the list.
    if (FindOverflow(*counts, nullptr, type->full_name(), &overflow->what)) {
      overflow->chunk = chunk;
      overflow->offset = offset;
      overflow->record_offset = record_offset;
      return false;
    }
    if (!walked) return false;
    coded.PopLimit(limit);
    // On leaving the scope `coded` backs its unread bytes up into `in`, so the next chunk's stream
    // starts at the next prefix.
    offset += static_cast<uint64_t>(coded.CurrentPosition());
  }
}

void ReserveLists(const ListCounts& counts, Message* message) {
  for (const auto& [field, count] : counts.lists) {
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
      // String, bytes and message lists are counted for the limit only and get no reservation.
      default:
        break;
    }
  }
  for (const auto& [field, inner] : counts.messages) {
    // Creates the sub-message if it is absent.
    ReserveLists(inner, message->GetReflection()->MutableMessage(message, field));
  }
}

// With a longest list of 1000000 elements, a chunk of 5000000 bytes is passed without a walk, as
// the sum of 6000000 is below the limit. Only beyond that bound are the elements counted exactly.
bool WouldOverflow(const Message& message, std::string_view chunk, std::string* what) {
  if (chunk.size() > kMaxElements) return false;  // no record of the runtime: the merge refuses it
  // Every element takes at least one byte of the chunk.
  if (LongestList(message) + chunk.size() <= kMaxElements) return false;
  CodedInputStream coded(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<int>(chunk.size()));
  ListCounts counts;
  // The result is not needed: a faulty chunk is judged by the elements counted before its fault,
  // and if those fit, the merge finds the fault.
  CountMessage(&coded, message.GetDescriptor(), &counts);
  return FindOverflow(counts, &message, message.GetDescriptor()->full_name(), what);
}

}  // namespace qarn::chunked_internal
