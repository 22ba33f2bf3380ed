// Feeds arbitrary bytes to the entry points behind `qarnmsg check` and
// `qarnmsg decode --delimited`, read as fuzz_input.h lays them out (the
// message type, the output format, the size of the pieces in which the
// stream arrives, then the record or stream). The oracles are the protobuf runtime's own parse, a
// plain reading of the delimited framing, and parse-then-print for what decode writes
// straight from the wire.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>

#include "engines/check.h"
#include "engines/codec.h"
#include "engines/raw_decode.h"
#include "engines/transcoder.h"
#include "formats/json_printer.h"
#include "formats/shortest_text_printer.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "message_equality.h"
#include "message_types.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::io::ArrayInputStream;

// The framing: a varint length of at most 64 bits, then that many bytes
// that must parse; a length beyond the input fails the record.
struct Stream {
  bool ok = true;
  int64_t failed_record = -1;
  std::vector<std::unique_ptr<Message>> records;
};

// A varint of at most ten bytes whose tenth carries only the 64th bit.
// CodedInputStream::ReadVarint64 drops the bits past 64, which would turn a
// corrupt prefix into a length.
bool ReadLength(google::protobuf::io::CodedInputStream* in, std::uint64_t* length) {
  *length = 0;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t byte = 0;
    if (!in->ReadRaw(&byte, 1) || (i == 9 && byte > 1)) return false;
    *length |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) return true;
  }
  return false;
}

Stream ReadStream(const Descriptor* type, std::string_view bytes) {
  Stream stream;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  while (static_cast<size_t>(in.CurrentPosition()) < bytes.size()) {
    const auto index = static_cast<int64_t>(stream.records.size());
    std::uint64_t length = 0;
    std::string record;
    const size_t left = bytes.size() - static_cast<size_t>(in.CurrentPosition());
    std::unique_ptr<Message> message(qarn_fuzz::Prototype(type).New());
    if (!ReadLength(&in, &length) || length > left ||
        !in.ReadString(&record, static_cast<int>(length)) || !message->ParseFromString(record)) {
      stream.ok = false;
      stream.failed_record = index;
      return stream;
    }
    stream.records.push_back(std::move(message));
  }
  return stream;
}

// What decode writes straight from the wire equals what parse-then-print
// writes with the same number formatting, in both formats.
void TranscodeLikeTheMessagePath(const Descriptor* type, std::string_view bytes, const Message& parsed) {
  for (const qarnmsg::Format format : {qarnmsg::Format::kText, qarnmsg::Format::kJson}) {
    std::string direct;
    std::string printed;
    qarnmsg::TranscodeResult result;
    {
      google::protobuf::io::StringOutputStream out(&direct);
      qarnmsg::TranscodeOptions options;
      options.format = format;
      result = qarnmsg::Transcode(type, bytes, &out, options);
    }
    QARN_FUZZ_REQUIRE(result.ok, "a record the runtime reads transcodes");
    {
      google::protobuf::io::StringOutputStream out(&printed);
      if (format == qarnmsg::Format::kJson) {
        QARN_FUZZ_REQUIRE(qarnmsg::PrintJson(parsed, false, &out, qarnmsg::JsonFloats::kShortest),
                          "the message path prints JSON");
      } else {
        google::protobuf::TextFormat::Printer printer;
        qarnmsg::ConfigureShortestTextPrinter(false, &printer);
        QARN_FUZZ_REQUIRE(printer.Print(parsed, &out), "the message path prints text");
      }
    }
    QARN_FUZZ_REQUIRE(direct == printed, "transcoding writes what parse-then-print writes");
  }
}

// decode --raw reads any bytes without a schema: well-formed wire, which
// every record that a type reads is, gives one line per field at least;
// anything else an error and no output.
void DecodeRaw(std::string_view bytes, bool type_reads_it) {
  std::string out;
  qarnmsg::CodecResult result;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    result = qarnmsg::RawDecode(bytes, &stream);
  }
  QARN_FUZZ_REQUIRE(result.ok || !type_reads_it, "raw decode reads what a type reads");
  QARN_FUZZ_REQUIRE(result.ok == result.error.empty(), "a failed raw decode says why, only then");
  QARN_FUZZ_REQUIRE(result.ok || out.empty(), "a failed raw decode writes nothing");
  QARN_FUZZ_REQUIRE(!result.ok || bytes.empty() == out.empty(), "raw decode writes every record's fields");
}

void CheckOneRecord(const Descriptor* type, std::string_view bytes) {
  const qarnmsg::CheckResult result = qarnmsg::CheckRecord(type, bytes);
  DecodeRaw(bytes, result.valid);
  QARN_FUZZ_REQUIRE(result.valid == qarnmsg::RuntimeAccepts(type, bytes),
                    "check agrees with the runtime's parse");
  if (!result.valid) {
    QARN_FUZZ_REQUIRE(result.failure.offset <= bytes.size(), "the failure lies inside the record");
    QARN_FUZZ_REQUIRE(!result.failure.reason.empty(), "the failure has a reason");
    QARN_FUZZ_REQUIRE(result.failure.path.rfind(type->full_name(), 0) == 0,
                      "the failure path starts at the root type");
    return;
  }
  std::unique_ptr<Message> parsed(qarn_fuzz::Prototype(type).New());
  QARN_FUZZ_REQUIRE(parsed->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())), "the runtime agrees");
  TranscodeLikeTheMessagePath(type, bytes, *parsed);
}

void CheckStream(const Descriptor* type, std::string_view bytes, int chunk, const Stream& expected) {
  ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()), chunk);
  const qarnmsg::CheckResult result = qarnmsg::CheckDelimited(type, &in);
  QARN_FUZZ_REQUIRE(result.valid == expected.ok, "check --delimited agrees with the framing");
  if (result.valid) {
    QARN_FUZZ_REQUIRE(result.records == expected.records.size(), "check --delimited counts every record");
  } else {
    QARN_FUZZ_REQUIRE(result.failed_record == expected.failed_record,
                      "check --delimited names the failing record");
    QARN_FUZZ_REQUIRE(result.failure.offset <= bytes.size(), "the failure lies inside the stream");
  }
}

// A decoded stream without unknown fields encodes back to the same records.
void DecodeStream(const Descriptor* type, std::string_view bytes, int chunk, qarnmsg::Format format,
                  const Stream& expected) {
  ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()), chunk);
  std::string decoded;
  qarnmsg::CodecOptions options;
  options.format = format;
  qarnmsg::CodecResult result;
  {
    google::protobuf::io::StringOutputStream out(&decoded);
    result = qarnmsg::DecodeDelimited(type, &in, &out, options);
  }
  QARN_FUZZ_REQUIRE(result.ok == expected.ok, "decode --delimited agrees with the framing");
  QARN_FUZZ_REQUIRE(result.ok || !result.error.empty(), "a failed decode says why");
  if (!result.ok || !result.warnings.empty()) {
    return;
  }
  QARN_FUZZ_REQUIRE(result.records == expected.records.size(), "decode --delimited writes every record");

  ArrayInputStream text(decoded.data(), static_cast<int>(decoded.size()), chunk);
  std::string encoded;
  {
    google::protobuf::io::StringOutputStream out(&encoded);
    const qarnmsg::CodecResult back = qarnmsg::EncodeDelimited(type, &text, &out, options);
    QARN_FUZZ_REQUIRE(back.ok, "what decode wrote encodes again");
  }
  const Stream again = ReadStream(type, encoded);
  QARN_FUZZ_REQUIRE(again.ok && again.records.size() == expected.records.size(),
                    "encoding gives back as many records");
  for (size_t i = 0; i < again.records.size(); ++i) {
    QARN_FUZZ_REQUIRE(qarn_fuzz::EqualTreatingNanAsEqual(*again.records[i], *expected.records[i]),
                      "each record survives decode and encode");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<qarn_fuzz::FuzzInput> input = qarn_fuzz::ReadFuzzInput(data, size);
  if (!input) return 0;
  CheckOneRecord(input->type, input->payload);
  const Stream expected = ReadStream(input->type, input->payload);
  CheckStream(input->type, input->payload, input->chunk_bytes, expected);
  DecodeStream(input->type, input->payload, input->chunk_bytes, input->format, expected);
  return 0;
}
