#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/wire_format_lite.h>

#include "qarnmessages/arrays.h"
#include "qarnmsg/limits.h"

namespace qarn {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// The message that holds the list, made where `create`, else null when a
// sub-message on the way is not set.
Message* Holder(Message* root, const ListPath& path, bool create) {
  Message* holder = root;
  const std::vector<ListPath::Step>& steps = path.steps();
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const google::protobuf::Reflection* reflection = holder->GetReflection();
    const FieldDescriptor* field = steps[i].field;
    if (!field->is_repeated()) {
      if (!create && !reflection->HasField(*holder, field)) return nullptr;
      holder = reflection->MutableMessage(holder, field);
      continue;
    }
    const int size = reflection->FieldSize(*holder, field);
    if (steps[i].index >= size) {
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
  list->Resize(count, T());
  if (count > 0) std::memcpy(list->mutable_data(), data, static_cast<size_t>(count) * sizeof(T));
}

void SetList(Message* root, const ListValues& values) {
  const ListPath& path = *values.path;
  if (values.count > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument(path.Render() + ": " + std::to_string(values.count) +
                                " values are beyond the runtime's 2^31-1 elements of a list: write it chunked");
  }
  const int count = static_cast<int>(values.count);
  Message* holder = Holder(root, path, count > 0);
  if (holder == nullptr) return;
  const FieldDescriptor* field = path.list();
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

// Writes one list as runs of its values, each run a chunk that holds the
// list under its path's sub-message tags.
class ListChunks {
 public:
  ListChunks(const ListValues& values, size_t chunk_bytes, CodedOutputStream* out)
      : values_(values), field_(values.path->list()), out_(out) {
    // The tags and lengths around a payload grow with it: sized for a
    // payload of the whole chunk, they leave room enough for any run.
    const uint64_t around = Overhead(chunk_bytes);
    budget_ = chunk_bytes > around ? chunk_bytes - around : 0;
  }

  // False when not even one value fits a chunk.
  bool Write(int64_t* chunks) {
    const auto* data = static_cast<const uint8_t*>(values_.data);
    uint64_t done = 0;
    while (done < values_.count) {
      uint64_t payload = 0;
      uint64_t take = 0;
      while (done + take < values_.count) {
        const uint64_t size = ValueSize(data, done + take);
        if (payload + size > budget_) break;
        payload += size;
        ++take;
      }
      if (take == 0) return false;
      WriteHeaders(payload);
      WriteValues(data, done, take, payload);
      done += take;
      ++*chunks;
    }
    return true;
  }

 private:
  // Bytes of a chunk's record around a payload of `payload` bytes.
  uint64_t Overhead(uint64_t payload) const {
    uint64_t inner = TagSize(field_) + CodedOutputStream::VarintSize64(payload) + payload;
    const std::vector<ListPath::Step>& steps = values_.path->steps();
    for (size_t i = steps.size() - 1; i-- > 0;) {
      inner += TagSize(steps[i].field) + CodedOutputStream::VarintSize64(inner);
    }
    return inner - payload;
  }

  static uint64_t TagSize(const FieldDescriptor* field) {
    return CodedOutputStream::VarintSize32(WireFormatLite::MakeTag(field->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
  }

  void WriteHeaders(uint64_t payload) {
    const std::vector<ListPath::Step>& steps = values_.path->steps();
    std::vector<uint64_t> lengths(steps.size());
    lengths.back() = payload;
    for (size_t i = steps.size() - 1; i-- > 0;) {
      lengths[i] = TagSize(steps[i + 1].field) + CodedOutputStream::VarintSize64(lengths[i + 1]) + lengths[i + 1];
    }
    out_->WriteVarint64(TagSize(steps[0].field) + CodedOutputStream::VarintSize64(lengths[0]) + lengths[0]);
    for (size_t i = 0; i < steps.size(); ++i) {
      out_->WriteTag(WireFormatLite::MakeTag(steps[i].field->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
      out_->WriteVarint64(lengths[i]);
    }
  }

  template <typename T>
  static T At(const uint8_t* data, uint64_t i) {
    T value;
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    return value;
  }

  uint64_t ValueSize(const uint8_t* data, uint64_t i) const {
    switch (field_->type()) {
      case FieldDescriptor::TYPE_DOUBLE:
      case FieldDescriptor::TYPE_FIXED64:
      case FieldDescriptor::TYPE_SFIXED64: return 8;
      case FieldDescriptor::TYPE_FLOAT:
      case FieldDescriptor::TYPE_FIXED32:
      case FieldDescriptor::TYPE_SFIXED32: return 4;
      case FieldDescriptor::TYPE_BOOL: return 1;
      case FieldDescriptor::TYPE_INT32:
      case FieldDescriptor::TYPE_ENUM: return WireFormatLite::Int32Size(At<int32_t>(data, i));
      case FieldDescriptor::TYPE_SINT32: return WireFormatLite::SInt32Size(At<int32_t>(data, i));
      case FieldDescriptor::TYPE_UINT32: return WireFormatLite::UInt32Size(At<uint32_t>(data, i));
      case FieldDescriptor::TYPE_INT64: return WireFormatLite::Int64Size(At<int64_t>(data, i));
      case FieldDescriptor::TYPE_SINT64: return WireFormatLite::SInt64Size(At<int64_t>(data, i));
      case FieldDescriptor::TYPE_UINT64: return WireFormatLite::UInt64Size(At<uint64_t>(data, i));
      default: return 0;
    }
  }

  void WriteValues(const uint8_t* data, uint64_t first, uint64_t count, uint64_t payload) {
    const size_t width = ElementBytes(values_.path->element_type());
    switch (field_->type()) {
      case FieldDescriptor::TYPE_DOUBLE:
      case FieldDescriptor::TYPE_FIXED64:
      case FieldDescriptor::TYPE_SFIXED64:
      case FieldDescriptor::TYPE_FLOAT:
      case FieldDescriptor::TYPE_FIXED32:
      case FieldDescriptor::TYPE_SFIXED32:
        return WriteFixed(data + first * width, count, width, payload);
      default: break;
    }
    for (uint64_t i = first; i < first + count; ++i) {
      switch (field_->type()) {
        case FieldDescriptor::TYPE_BOOL: out_->WriteVarint32(At<bool>(data, i) ? 1 : 0); break;
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_ENUM: out_->WriteVarint32SignExtended(At<int32_t>(data, i)); break;
        case FieldDescriptor::TYPE_SINT32: out_->WriteVarint32(WireFormatLite::ZigZagEncode32(At<int32_t>(data, i))); break;
        case FieldDescriptor::TYPE_UINT32: out_->WriteVarint32(At<uint32_t>(data, i)); break;
        case FieldDescriptor::TYPE_INT64: out_->WriteVarint64(static_cast<uint64_t>(At<int64_t>(data, i))); break;
        case FieldDescriptor::TYPE_SINT64: out_->WriteVarint64(WireFormatLite::ZigZagEncode64(At<int64_t>(data, i))); break;
        case FieldDescriptor::TYPE_UINT64: out_->WriteVarint64(At<uint64_t>(data, i)); break;
        default: break;
      }
    }
  }

  // On a little-endian machine the array is the packed block. WriteRaw
  // takes an int: a run is below 2 GiB, but taken in pieces all the same.
  void WriteFixed(const uint8_t* data, uint64_t count, size_t width, uint64_t bytes) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      constexpr uint64_t kPiece = uint64_t{1} << 30;
      for (uint64_t done = 0; done < bytes; done += kPiece) {
        out_->WriteRaw(data + done, static_cast<int>(std::min(kPiece, bytes - done)));
      }
    } else {
      for (uint64_t i = 0; i < count; ++i) {
        if (width == 8) out_->WriteLittleEndian64(At<uint64_t>(data, i));
        if (width == 4) out_->WriteLittleEndian32(At<uint32_t>(data, i));
      }
    }
  }

  const ListValues& values_;
  const FieldDescriptor* field_;
  CodedOutputStream* out_;
  uint64_t budget_ = 0;
};

}  // namespace

std::string WriteLists(const Message& message, const std::vector<ListValues>& lists) {
  std::unique_ptr<Message> record(message.New());
  record->CopyFrom(message);
  for (const ListValues& values : lists) SetList(record.get(), values);
  const size_t size = record->ByteSizeLong();
  if (size > qarnmsg::kMaxRecordBytes) {
    throw std::invalid_argument("the record of " + std::to_string(size) +
                                " bytes is beyond the protobuf runtime's 2 GiB limit: write it chunked");
  }
  std::string bytes;
  record->SerializeToString(&bytes);
  return bytes;
}

ChunkedStatus WriteListsChunked(const Message& message, const std::vector<ListValues>& lists,
                                google::protobuf::io::ZeroCopyOutputStream* out, const ChunkedOptions& options) {
  std::unique_ptr<Message> rest(message.New());
  rest->CopyFrom(message);
  for (const ListValues& values : lists) {
    for (const ListPath::Step& step : values.path->steps()) {
      if (step.field != values.path->list() && step.field->is_repeated()) {
        throw std::invalid_argument(values.path->Render() + ": an element of " + step.field->name() +
                                    " cannot span chunks: write its list with write()");
      }
    }
    SetList(rest.get(), ListValues{values.path, nullptr, 0});
  }
  const int64_t start = out->ByteCount();
  ChunkedStatus status = WriteChunked(*rest, out, options);
  if (!status.ok()) return status;
  {
    CodedOutputStream coded(out);
    for (const ListValues& values : lists) {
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
