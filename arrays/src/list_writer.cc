/*
 * Serializes a protobuf message together with lists whose values lie in the caller's arrays, each
 * placed by a path from the root message. WriteLists splices a single packed top-level list
 * straight into the serialized rest; other input is set into a copy of the message by reflection
 * and serialized from there. WriteListsChunked writes the message without the lists first, then
 * streams each list as runs in length-delimited records. Splice and runs share PackedValues, whose
 * sizes must match what it writes, because they go out as length prefixes ahead of the values.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/wire_format_lite.h>

#include "base/limits.h"
#include "qarnmessages/arrays.h"

namespace qarn {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// The size of a record as the runtime's int, refused beyond its 2 GiB.
int RecordSize(uint64_t size) {
  if (size > qarnmsg::kMaxRecordBytes) {
    throw std::invalid_argument("the record of " + std::to_string(size) +
                                " bytes is beyond the protobuf runtime's 2 GiB limit: write it chunked");
  }
  return static_cast<int>(size);
}

// The number of values as the runtime's int, refused beyond a list's 2^31-1.
int ListSize(const ListValues& values) {
  if (values.count > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument(values.path->Render() + ": " + std::to_string(values.count) +
                                " values are beyond the runtime's 2^31-1 elements of a list: write it chunked");
  }
  return static_cast<int>(values.count);
}

// The message that holds the list, made where `create`, else null when a
// sub-message on the way is not set.
Message* Holder(Message* root, const ListPath& path, bool create) {
  // Stops one step short of the end, as the last step is the list field itself; a path of one step
  // returns `root`.
  Message* holder = root;
  const std::vector<ListPath::Step>& steps = path.steps();
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const google::protobuf::Reflection* reflection = holder->GetReflection();
    const FieldDescriptor* field = steps[i].field;
    if (!field->is_repeated()) {
      // MutableMessage creates an unset sub-message, so this test has to come first. Without it,
      // clearing a list would add an empty sub-message to the record.
      if (!create && !reflection->HasField(*holder, field)) return nullptr;
      holder = reflection->MutableMessage(holder, field);
      continue;
    }
    const int size = reflection->FieldSize(*holder, field);
    // Elements are not added here, whatever `create` says: with 3 elements only the indexes 0 to 2
    // pass. The check also keeps the cast to int below in range.
    if (steps[i].index < 0 || steps[i].index >= size) {
      throw std::invalid_argument(path.Render() + ": " + field->name() + "[" + std::to_string(steps[i].index) +
                                  "] is past the end: " + field->name() + " has " + std::to_string(size) +
                                  (size == 1 ? " element" : " elements"));
    }
    holder = reflection->MutableRepeatedMessage(holder, field, static_cast<int>(steps[i].index));
  }
  return holder;
}

template <typename T>
void Assign(Message* holder, const FieldDescriptor* field, const void* data, int count) {
  // Reflection's references copy one element per virtual call; the list
  // itself takes the block at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  google::protobuf::RepeatedField<T>* list = holder->GetReflection()->MutableRepeatedField<T>(holder, field);
#pragma GCC diagnostic pop
  // Add appends, so without this the values already in the message would stay in front of the new
  // ones. With a count of 0 the list just ends up empty, and `data` may be null.
  list->Clear();
  const T* values = static_cast<const T*>(data);
  list->Add(values, values + count);
}

void SetList(Message* root, const ListValues& values) {
  const ListPath& path = *values.path;
  const int count = ListSize(values);
  // With no values there is no reason to make a holder: if a sub-message on the way is unset, the
  // list is already empty and the message stays as it was.
  Message* holder = Holder(root, path, count > 0);
  if (holder == nullptr) return;
  const FieldDescriptor* field = path.list();
  // The type picked here is the one Assign reads the caller's array through, so it has to be the
  // array's element type.
  switch (path.element_type()) {
    case ElementType::kFloat64: return Assign<double>(holder, field, values.data, count);
    case ElementType::kFloat32: return Assign<float>(holder, field, values.data, count);
    case ElementType::kInt32: return Assign<int32_t>(holder, field, values.data, count);
    case ElementType::kInt64: return Assign<int64_t>(holder, field, values.data, count);
    case ElementType::kUInt32: return Assign<uint32_t>(holder, field, values.data, count);
    case ElementType::kUInt64: return Assign<uint64_t>(holder, field, values.data, count);
    case ElementType::kBool: return Assign<bool>(holder, field, values.data, count);
  }
}

// The values of a list as a packed block: their sizes and their bytes.
class PackedValues {
 public:
  // Keeps the caller's pointer and copies nothing, so the array must outlive this object.
  explicit PackedValues(const ListValues& values)
      : field_(values.path->list()), data_(static_cast<const uint8_t*>(values.data)),
        width_(ElementBytes(values.path->element_type())) {}

  // Encoded bytes of value i, without a tag. Varint sizes depend on the value: int32 300 takes 2
  // bytes, but -1 takes 10, because negatives are sign-extended to 64 bits; as sint32, -1 zigzags
  // to 1 and takes 1 byte. A change here needs the same change in Write, or a length prefix would
  // disagree with its block.
  uint64_t Size(uint64_t i) const {
    switch (field_->type()) {
      case FieldDescriptor::TYPE_DOUBLE:
      case FieldDescriptor::TYPE_FIXED64:
      case FieldDescriptor::TYPE_SFIXED64: return 8;
      case FieldDescriptor::TYPE_FLOAT:
      case FieldDescriptor::TYPE_FIXED32:
      case FieldDescriptor::TYPE_SFIXED32: return 4;
      case FieldDescriptor::TYPE_BOOL: return 1;
      case FieldDescriptor::TYPE_INT32:
      case FieldDescriptor::TYPE_ENUM: return WireFormatLite::Int32Size(At<int32_t>(i));
      case FieldDescriptor::TYPE_SINT32: return WireFormatLite::SInt32Size(At<int32_t>(i));
      case FieldDescriptor::TYPE_UINT32: return WireFormatLite::UInt32Size(At<uint32_t>(i));
      case FieldDescriptor::TYPE_INT64: return WireFormatLite::Int64Size(At<int64_t>(i));
      case FieldDescriptor::TYPE_SINT64: return WireFormatLite::SInt64Size(At<int64_t>(i));
      case FieldDescriptor::TYPE_UINT64: return WireFormatLite::UInt64Size(At<uint64_t>(i));
      default: return 0;
    }
  }

  // Bytes of values [first, first + count).
  uint64_t Size(uint64_t first, uint64_t count) const {
    // Fixed-width fields need no walk over the values. Varint fields cost one pass here and
    // another in Write.
    if (fixed()) return count * width_;
    uint64_t bytes = 0;
    for (uint64_t i = first; i < first + count; ++i) bytes += Size(i);
    return bytes;
  }

  void Write(uint64_t first, uint64_t count, CodedOutputStream* out) const {
    if (fixed()) return WriteFixed(first, count, out);
    for (uint64_t i = first; i < first + count; ++i) {
      switch (field_->type()) {
        case FieldDescriptor::TYPE_BOOL: out->WriteVarint32(At<bool>(i) ? 1 : 0); break;
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_ENUM: out->WriteVarint32SignExtended(At<int32_t>(i)); break;
        case FieldDescriptor::TYPE_SINT32: out->WriteVarint32(WireFormatLite::ZigZagEncode32(At<int32_t>(i))); break;
        case FieldDescriptor::TYPE_UINT32: out->WriteVarint32(At<uint32_t>(i)); break;
        case FieldDescriptor::TYPE_INT64: out->WriteVarint64(static_cast<uint64_t>(At<int64_t>(i))); break;
        case FieldDescriptor::TYPE_SINT64: out->WriteVarint64(WireFormatLite::ZigZagEncode64(At<int64_t>(i))); break;
        case FieldDescriptor::TYPE_UINT64: out->WriteVarint64(At<uint64_t>(i)); break;
        default: break;
      }
    }
  }

 private:
  // Decided by the wire type, not the type in memory: int32 and sfixed32 are both 32-bit integers
  // in the array, but only sfixed32 has the same bytes on the wire. Bool is a varint and goes
  // value by value.
  bool fixed() const {
    const auto wire = WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field_->type()));
    return wire == WireFormatLite::WIRETYPE_FIXED32 || wire == WireFormatLite::WIRETYPE_FIXED64;
  }

  template <typename T>
  T At(uint64_t i) const {
    // memcpy instead of a dereference, so the array need not be aligned for T.
    T value;
    std::memcpy(&value, data_ + i * sizeof(T), sizeof(T));
    return value;
  }

  // On a little-endian machine the array is the packed block. WriteRaw
  // takes an int: a run is below 2 GiB, but taken in pieces all the same.
  void WriteFixed(uint64_t first, uint64_t count, CodedOutputStream* out) const {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      constexpr uint64_t kPiece = uint64_t{1} << 30;
      static_assert(kPiece <= std::numeric_limits<int>::max(), "a piece is one WriteRaw");
      const uint8_t* data = data_ + first * width_;
      const uint64_t bytes = count * width_;
      // A block of 1.5 GiB, for example, goes out as one piece of 1 GiB and one of 0.5 GiB.
      for (uint64_t done = 0; done < bytes; done += kPiece) {
        out->WriteRaw(data + done, static_cast<int>(std::min(kPiece, bytes - done)));
      }
    } else {
      for (uint64_t i = first; i < first + count; ++i) {
        // Reads the bit pattern as an unsigned integer, which serves floats and signed values
        // alike.
        if (width_ == 8) out->WriteLittleEndian64(At<uint64_t>(i));
        if (width_ == 4) out->WriteLittleEndian32(At<uint32_t>(i));
      }
    }
  }

  const FieldDescriptor* field_;
  const uint8_t* data_;
  size_t width_;
};

// Bytes of a length-delimited tag: 1 for field numbers up to 15, 2 from 16 to 2047. Sub-messages
// and packed blocks share this wire type, so one function serves every step of a path.
uint64_t TagSize(const FieldDescriptor* field) {
  return CodedOutputStream::VarintSize32(
      WireFormatLite::MakeTag(field->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
}

void WriteTag(const FieldDescriptor* field, CodedOutputStream* out) {
  out->WriteTag(WireFormatLite::MakeTag(field->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
}

// Writes one list as runs of its values, each run a chunk that holds the
// list under its path's sub-message tags.
class ListChunks {
 public:
  ListChunks(const ListValues& values, size_t chunk_bytes, CodedOutputStream* out)
      : values_(values), packed_(values), out_(out) {
    // The tags and lengths around a payload grow with it: sized for a
    // payload of the whole chunk, they leave room enough for any run.
    const uint64_t around = Overhead(chunk_bytes);
    // For a top-level list with field number 3 and chunks of 1000 bytes, the tag takes 1 byte and
    // the length 2, which leaves 997: a run holds 124 doubles, 992 bytes. A chunk no larger than
    // its overhead gives 0 instead of wrapping around, and then no value fits.
    budget_ = chunk_bytes > around ? chunk_bytes - around : 0;
  }

  // False when not even one value fits a chunk.
  bool Write(int64_t* chunks) {
    // Takes values until the next one would exceed the budget, then writes the headers and the
    // run. The sizing has to come first because the headers carry the payload's length. An empty
    // list writes no chunk and returns true.
    uint64_t done = 0;
    while (done < values_.count) {
      uint64_t payload = 0;
      uint64_t take = 0;
      while (done + take < values_.count) {
        const uint64_t size = packed_.Size(done + take);
        if (payload + size > budget_) break;
        payload += size;
        ++take;
      }
      // Going on would loop forever, since `done` would not move. Varint sizes differ, so this can
      // also happen after earlier runs of the list have been written.
      if (take == 0) return false;
      WriteHeaders(payload);
      packed_.Write(done, take, out_);
      done += take;
      ++*chunks;
    }
    return true;
  }

 private:
  // Bytes of a chunk's record around a payload of `payload` bytes.
  uint64_t Overhead(uint64_t payload) const {
    // Built from the inside out, as each outer length covers the tags and lengths within it. For a
    // sub-message field 2, list field 3 and a payload of 200: 1 + 2 + 200 = 203, then 203 + 1 + 2
    // = 206, so the overhead is 6. The length in front of the whole record is not counted.
    const std::vector<ListPath::Step>& steps = values_.path->steps();
    uint64_t inner = TagSize(steps.back().field) + CodedOutputStream::VarintSize64(payload) + payload;
    for (size_t i = steps.size() - 1; i-- > 0;) {
      inner += TagSize(steps[i].field) + CodedOutputStream::VarintSize64(inner);
    }
    return inner - payload;
  }

  // Writes what precedes a run: the record's length, then a tag and a length for each step,
  // outermost first. lengths[i] is the size of what step i contains, so it is filled backwards
  // from the payload. With sub-message field 2, list field 3 and 200 bytes of payload, lengths is
  // {203, 200} and the record's length 206.
  void WriteHeaders(uint64_t payload) {
    const std::vector<ListPath::Step>& steps = values_.path->steps();
    std::vector<uint64_t> lengths(steps.size());
    lengths.back() = payload;
    for (size_t i = steps.size() - 1; i-- > 0;) {
      lengths[i] = TagSize(steps[i + 1].field) + CodedOutputStream::VarintSize64(lengths[i + 1]) + lengths[i + 1];
    }
    out_->WriteVarint64(TagSize(steps[0].field) + CodedOutputStream::VarintSize64(lengths[0]) + lengths[0]);
    for (size_t i = 0; i < steps.size(); ++i) {
      WriteTag(steps[i].field, out_);
      out_->WriteVarint64(lengths[i]);
    }
  }

  // A reference, so the ListValues must outlive this object.
  const ListValues& values_;
  PackedValues packed_;
  CodedOutputStream* out_;
  uint64_t budget_ = 0;
};

// Where a list of the top level goes in the runtime's bytes of a record
// without it: after the known fields of lower numbers, before those of
// higher numbers and the unknown fields, which the runtime writes last.
size_t ListPlace(std::string_view rest, const google::protobuf::Descriptor* type, int number) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(rest.data()), RecordSize(rest.size()));
  for (;;) {
    // Taken before the tag is read, so that the place returned is where the field starts and not
    // where its content does.
    const int at = in.CurrentPosition();
    const uint32_t tag = in.ReadTag();
    // ReadTag gives 0 at the end of the input: no field has to follow the list, so it goes last.
    if (tag == 0) return rest.size();
    const FieldDescriptor* field = type->FindFieldByNumber(static_cast<int>(WireFormatLite::GetTagFieldNumber(tag)));
    const auto wire = WireFormatLite::GetTagWireType(tag);
    // A number the type declares can still sit among the unknown fields, when its wire type does
    // not fit the field. Packable fields count as known in either form, packed or not.
    const bool known = field != nullptr &&
                       (wire == WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type())) ||
                        (field->is_packable() && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
    // For list number 4 and a rest with fields 1, 2 and 7, the place is the offset of the tag of
    // 7.
    if (!known || field->number() > number) return static_cast<size_t>(at);
    if (!WireFormatLite::SkipField(&in, tag)) return rest.size();
  }
}

// One packed list of the top level: the record without it and the list's
// block spliced in, written once into the output.
void WriteSpliced(const Message& message, const ListValues& values, const Allocate& allocate) {
  // Called only for its check, which throws before the message is copied.
  ListSize(values);
  std::unique_ptr<Message> rest(message.New());
  rest->CopyFrom(message);
  rest->GetReflection()->ClearField(rest.get(), values.path->list());
  const PackedValues packed(values);
  const uint64_t payload = packed.Size(0, values.count);
  // An empty list adds no tag or length either, so the output is just the rest.
  const uint64_t block = values.count == 0 ? 0 : TagSize(values.path->list()) + CodedOutputStream::VarintSize64(payload) + payload;
  // Checked before serializing: past 2 GiB the runtime writes nothing.
  const int size = RecordSize(rest->ByteSizeLong() + block);
  const std::string bytes = rest->SerializeAsString();
  const size_t place = ListPlace(bytes, values.path->root(), values.path->list()->number());
  // Requested once the size checks have passed. The size is exact: the bytes before the place, the
  // block and the bytes after it fill the buffer to its end.
  char* out = allocate(static_cast<size_t>(size));
  google::protobuf::io::ArrayOutputStream stream(out, size);
  CodedOutputStream coded(&stream);
  coded.WriteRaw(bytes.data(), static_cast<int>(place));
  if (values.count > 0) {
    WriteTag(values.path->list(), &coded);
    coded.WriteVarint64(payload);
    packed.Write(0, values.count, &coded);
  }
  coded.WriteRaw(bytes.data() + place, static_cast<int>(bytes.size() - place));
}

}  // namespace

void WriteLists(const Message& message, const std::vector<ListValues>& lists, const Allocate& allocate) {
  // The common case, one list of the record itself, is written without the
  // message ever holding it.
  if (lists.size() == 1 && lists[0].path->steps().size() == 1 && lists[0].path->list()->is_packed()) {
    return WriteSpliced(message, lists[0], allocate);
  }
  std::unique_ptr<Message> record(message.New());
  record->CopyFrom(message);
  // Set in order, so of two lists with the same path the later one wins. With no lists at all the
  // output is the plain message.
  for (const ListValues& values : lists) SetList(record.get(), values);
  const int size = RecordSize(record->ByteSizeLong());
  // Relies on the sizes that ByteSizeLong cached just above; the record must not change between
  // the two calls.
  record->SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(allocate(static_cast<size_t>(size))));
}

std::string WriteLists(const Message& message, const std::vector<ListValues>& lists) {
  std::string bytes;
  // The string is resized before its pointer is handed out and not touched again until the record
  // is written, so the pointer stays valid.
  WriteLists(message, lists, [&bytes](size_t size) {
    bytes.resize(size);
    return bytes.data();
  });
  return bytes;
}

// An unsuitable path throws before any output. A failed output or a chunk size too small for a
// value comes back in the status instead.
ChunkedStatus WriteListsChunked(const Message& message, const std::vector<ListValues>& lists,
                                google::protobuf::io::ZeroCopyOutputStream* out, const ChunkedOptions& options) {
  std::unique_ptr<Message> rest(message.New());
  rest->CopyFrom(message);
  for (const ListValues& values : lists) {
    for (const ListPath::Step& step : values.path->steps()) {
      // Merging records appends the elements of a repeated message instead of joining them by
      // index, so each run would arrive as a new element. The list is repeated too, but its values
      // are meant to be appended, hence the exception.
      if (step.field != values.path->list() && step.field->is_repeated()) {
        throw std::invalid_argument(values.path->Render() + ": an element of " + step.field->name() +
                                    " cannot span chunks: write its list with write()");
      }
    }
    // Clears the list in the copy, so that values the message already held are not written ahead
    // of the runs.
    SetList(rest.get(), ListValues{values.path, nullptr, 0});
  }
  // The stream may already hold bytes, so the offset reported is counted from here.
  const int64_t start = out->ByteCount();
  ChunkedStatus status = WriteChunked(*rest, out, options);
  if (!status.ok()) return status;
  {
    // Lives in its own block: it holds a buffer taken from `out` and returns the unused part when
    // it ends, which has to happen before ByteCount is read below.
    CodedOutputStream coded(out);
    for (const ListValues& values : lists) {
      // Increments status.chunk in place, so the count runs on from the one WriteChunked returned.
      if (!ListChunks(values, options.chunk_bytes, &coded).Write(&status.chunk)) {
        status.error = values.path->Render() + ": chunk size " + std::to_string(options.chunk_bytes) +
                       " holds not even one value with its tags";
        return status;
      }
    }
    coded.Trim();
    if (coded.HadError()) {
      status.error = "the output failed";
      status.output_failed = true;
    }
  }
  status.offset = static_cast<uint64_t>(out->ByteCount() - start);
  if (!status.ok()) status.error += " after " + std::to_string(status.offset) + " bytes";
  return status;
}

}  // namespace qarn
