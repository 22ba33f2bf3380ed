#include "engines/raw_decode.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/common.h>

#include "base/counted.h"
#include "base/limits.h"
#include "engines/run_failure.h"
#include "formats/text_strings.h"
#include "io/stream_writer.h"
#include "wire/delimited.h"
#include "wire/wire_fields.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;

// A message type with no fields: the walker then reads every field as an
// unknown one, with the runtime's own rules for what is well formed.
const Descriptor* FieldlessType() {
  static const Descriptor* type = [] {
    static google::protobuf::DescriptorPool pool;
    google::protobuf::FileDescriptorProto file;
    file.set_name("qarnmsg_raw.proto");
    file.add_message_type()->set_name("Raw");
    return pool.BuildFile(file)->message_type(0);
  }();
  return type;
}

// Valid UTF-8 without control bytes other than tab and line ends: packed
// numbers are often valid UTF-8, and are better called bytes.
bool LooksLikeText(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) return false;
  }
  return google::protobuf::internal::IsStructurallyValidUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// Reads `bytes` (at `offset` in the record) as a message at `depth`
// levels below the root; every field reaches `visitor` as an unknown one.
WalkFailure Walk(std::string_view record, uint64_t offset, uint64_t length, int depth, WireVisitor* visitor) {
  WalkOptions options;
  options.base_offset = offset;
  options.recursion_limit = kRecursionLimit - depth;
  return WalkRecord(FieldlessType(), record.substr(offset, length), visitor, options);
}

// Prints each field as the walk reads it, so that memory stays bounded by
// the nesting, not by the number of fields.
class RawPrinter : public WireVisitor {
 public:
  RawPrinter(std::string_view record, int depth, StreamWriter* out) : record_(record), depth_(depth), out_(out) {}

  void OnUnknownField(const WirePath&, uint32_t number, int wire_type, uint64_t offset,
                      uint64_t bytes) override {
    if (out_->failed()) return;
    const auto* start = reinterpret_cast<const uint8_t*>(record_.data() + offset);
    const uint8_t* p = start;
    wire::ReadVarint(&p);  // the key, already checked
    Indent();
    Write(std::to_string(number));
    switch (wire_type) {
      case 0: return Line(": " + std::to_string(wire::ReadVarint(&p)), offset, "varint");
      case 1: return Line(": " + Hex(wire::ReadFixed64(&p), 16), offset, "fixed64");
      case 5: return Line(": " + Hex(wire::ReadFixed32(&p), 8), offset, "fixed32");
      case 2: {
        const uint64_t length = wire::ReadVarint(&p);
        return PrintLengthDelimited(offset + static_cast<uint64_t>(p - start), length, offset);
      }
      default: {
        const uint64_t body = offset + static_cast<uint64_t>(p - start);
        return PrintGroup(body, offset + bytes, offset);
      }
    }
  }

 private:
  void PrintLengthDelimited(uint64_t payload_offset, uint64_t length, uint64_t key_offset) {
    const std::string note = "len " + std::to_string(length);
    WireVisitor validator;
    if (length > 0 && depth_ < kRecursionLimit &&
        Walk(record_, payload_offset, length, depth_ + 1, &validator).fault == Fault::kNone) {
      Line(" {", key_offset, note + ", message");
      RawPrinter inner(record_, depth_ + 1, out_);
      Walk(record_, payload_offset, length, depth_ + 1, &inner);
      Indent();
      Write("}\n");
      return;
    }
    const std::string_view payload = record_.substr(payload_offset, length);
    Write(": ");
    WriteTextString(payload, out_);
    Line("", key_offset, note + (LooksLikeText(payload) ? ", string" : ", bytes"));
  }

  // The group's body ends at the first end-group key it does not open
  // itself: reading on from the body's start stops there.
  void PrintGroup(uint64_t body_offset, uint64_t field_end, uint64_t key_offset) {
    WireVisitor finder;
    const WalkFailure end = Walk(record_, body_offset, field_end - body_offset, depth_ + 1, &finder);
    Line(" {", key_offset, "group");
    RawPrinter inner(record_, depth_ + 1, out_);
    Walk(record_, body_offset, end.offset - body_offset, depth_ + 1, &inner);
    Indent();
    Write("}\n");
  }

  static std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, value);
    return text;
  }

  void Line(const std::string& value, uint64_t offset, const std::string& wire) {
    Write(value + "  # @" + std::to_string(offset) + " " + wire + "\n");
  }
  void Indent() { out_->WriteSpaces(static_cast<size_t>(depth_) * 2); }
  void Write(std::string_view text) { out_->Write(text); }

  std::string_view record_;
  int depth_;
  StreamWriter* out_;
};

}  // namespace

CodecResult RawDecode(std::string_view bytes, google::protobuf::io::ZeroCopyOutputStream* out) {
  CodecResult result;
  WireVisitor validator;
  const WalkFailure failure = Walk(bytes, 0, bytes.size(), 0, &validator);
  if (failure.fault != Fault::kNone) {
    return Failure(std::move(result), "offset " + std::to_string(failure.offset) + ": " + failure.reason);
  }
  StreamWriter writer(out);
  RawPrinter printer(bytes, 0, &writer);
  Walk(bytes, 0, bytes.size(), 0, &printer);
  if (writer.failed()) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

CodecResult RawDecodeDelimited(google::protobuf::io::ZeroCopyInputStream* in,
                               google::protobuf::io::ZeroCopyOutputStream* out, const RecordSelection& selection) {
  CodecResult result;
  DelimitedReader reader(in);
  SelectedRecords records(&reader, selection);
  std::string_view record;
  DelimitedReader::Status status;
  while ((status = records.Next(&record)) == DelimitedReader::Status::kRecord) {
    const std::string where = "record " + std::to_string(reader.index());
    {
      StreamWriter writer(out);
      writer.Write("# " + where + " @" + std::to_string(reader.record_offset()) + ", " +
                   Counted(record.size(), "byte", "bytes") + "\n");
      if (writer.failed()) return OutputFailure(std::move(result));
    }
    const CodecResult one = RawDecode(record, out);
    if (one.output_failed) return OutputFailure(std::move(result));
    if (!one.ok) return Failure(std::move(result), where + ": " + one.error);
    ++result.records;
  }
  if (status == DelimitedReader::Status::kError) {
    return Failure(std::move(result), "record " + std::to_string(reader.index()) + ": offset " +
                                          std::to_string(reader.fault_offset()) + ": " + reader.error());
  }
  return result;
}

}  // namespace qarnmsg
