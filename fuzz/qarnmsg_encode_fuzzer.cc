// Feeds arbitrary text to the entry points behind `qarnmsg encode` and
// `qarnmsg encode --delimited`, so that the parsers meet text that no decode
// wrote, read as fuzz_input.h lays them out (as in qarnmsg_fuzzer). The
// oracles are the checker, the protobuf runtime's own parse,
// framing and JSON parser, and a decode, in either format, that must encode
// back to the same bytes. The fast encoders meet the runtime's parsers on
// every input: what they take must read the same there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "base/limits.h"
#include "engines/check.h"
#include "engines/codec.h"
#include "formats/json_reader.h"
#include "formats/json_to_wire.h"
#include "formats/text_to_wire.h"
#include "formats/utf8_check.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "message_equality.h"
#include "message_types.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::StringOutputStream;

struct EncodedStream {
  std::string bytes;
  std::vector<std::string> records;
};

void RequireOneLineError(const qarnmsg::CodecResult& result) {
  QARN_FUZZ_REQUIRE(!result.error.empty(), "a failed encode says why");
  QARN_FUZZ_REQUIRE(result.error.find('\n') == std::string::npos, "the error of a failed encode is one line");
}

void RequireReadable(const Descriptor* type, std::string_view record) {
  QARN_FUZZ_REQUIRE(qarnmsg::CheckRecord(type, record).valid, "check accepts the encoded record");
  QARN_FUZZ_REQUIRE(qarnmsg::RuntimeAccepts(type, record), "the runtime parses the encoded record");
}

// The records of an encoded stream, split by the runtime's own framing.
std::vector<std::string> SplitStream(std::string_view bytes) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  std::vector<std::string> records;
  while (static_cast<size_t>(in.CurrentPosition()) < bytes.size()) {
    std::uint32_t length = 0;
    std::string record;
    QARN_FUZZ_REQUIRE(in.ReadVarint32(&length) && in.ReadString(&record, static_cast<int>(length)),
                      "the encoded stream frames cleanly");
    records.push_back(std::move(record));
  }
  return records;
}

// Lines as the delimited encoder counts them: a last line without a newline
// counts, the empty rest after a final newline does not.
size_t CountLines(std::string_view text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::optional<std::string> EncodeOne(const Descriptor* type, std::string_view text,
                                     const qarnmsg::CodecOptions& options) {
  std::string bytes;
  qarnmsg::CodecResult result;
  {
    StringOutputStream out(&bytes);
    result = qarnmsg::EncodeRecord(type, text, &out, options);
  }
  if (!result.ok) {
    RequireOneLineError(result);
    return std::nullopt;
  }
  QARN_FUZZ_REQUIRE(result.records == 1, "encode counts its one record");
  RequireReadable(type, bytes);
  return bytes;
}

std::optional<EncodedStream> EncodeStream(const Descriptor* type, std::string_view text, int chunk,
                                          const qarnmsg::CodecOptions& options) {
  ArrayInputStream in(text.data(), static_cast<int>(text.size()), chunk);
  EncodedStream stream;
  qarnmsg::CodecResult result;
  {
    StringOutputStream out(&stream.bytes);
    result = qarnmsg::EncodeDelimited(type, &in, &out, options);
  }
  if (!result.ok) {
    RequireOneLineError(result);
    return std::nullopt;
  }
  stream.records = SplitStream(stream.bytes);
  QARN_FUZZ_REQUIRE(stream.records.size() == result.records, "encode --delimited counts every record");
  QARN_FUZZ_REQUIRE(stream.records.size() == CountLines(text),
                    "encode --delimited writes one record per line");
  for (const std::string& record : stream.records) RequireReadable(type, record);
  return stream;
}

// What decode writes of an encoded record encodes to the same bytes, unless
// decode warned that the text or JSON loses something. Both formats must
// carry the record, whichever it came in.
void RequireRecordRoundTrip(const Descriptor* type, const std::string& bytes, qarnmsg::Format format) {
  qarnmsg::CodecOptions options;
  options.format = format;
  std::string text;
  qarnmsg::CodecResult decoded;
  {
    StringOutputStream out(&text);
    decoded = qarnmsg::DecodeRecord(type, bytes, &out, options);
  }
  QARN_FUZZ_REQUIRE(decoded.ok, "an encoded record decodes");
  if (!decoded.warnings.empty()) return;
  const std::optional<std::string> again = EncodeOne(type, text, options);
  QARN_FUZZ_REQUIRE(again.has_value(), "what decode wrote encodes again");
  QARN_FUZZ_REQUIRE(*again == bytes, "decode and encode give back the same bytes");
}

void RequireStreamRoundTrip(const Descriptor* type, const EncodedStream& stream, int chunk,
                            const qarnmsg::CodecOptions& options) {
  ArrayInputStream in(stream.bytes.data(), static_cast<int>(stream.bytes.size()), chunk);
  std::string text;
  qarnmsg::CodecResult decoded;
  {
    StringOutputStream out(&text);
    decoded = qarnmsg::DecodeDelimited(type, &in, &out, options);
  }
  QARN_FUZZ_REQUIRE(decoded.ok, "an encoded stream decodes");
  QARN_FUZZ_REQUIRE(decoded.records == stream.records.size(), "decode --delimited writes every record");
  if (!decoded.warnings.empty()) return;
  const std::optional<EncodedStream> again = EncodeStream(type, text, chunk, options);
  QARN_FUZZ_REQUIRE(again.has_value(), "what decode --delimited wrote encodes again");
  QARN_FUZZ_REQUIRE(again->bytes == stream.bytes, "decode and encode --delimited give back the same bytes");
}

bool IsZeroFloat(const Message& message, const FieldDescriptor* field) {
  const Reflection* reflection = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return reflection->GetDouble(message, field) == 0;
    case FieldDescriptor::CPPTYPE_FLOAT:
      return reflection->GetFloat(message, field) == 0;
    default:
      return false;
  }
}

// A singular field set to -0 is present, one set to +0 is not, and the
// runtime's JSON parser reads a bare -0 as +0 where encode keeps the sign.
// With zero floating-point fields cleared, the equality (which takes -0 as
// 0) judges the rest.
void ClearZeroFloats(Message* message) {
  const Reflection* reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (!field->is_repeated()) {
        ClearZeroFloats(reflection->MutableMessage(message, field));
        continue;
      }
      for (int i = 0; i < reflection->FieldSize(*message, field); ++i) {
        ClearZeroFloats(reflection->MutableRepeatedMessage(message, field, i));
      }
    } else if (!field->is_repeated() && IsZeroFloat(*message, field)) {
      reflection->ClearField(message, field);
    }
  }
}

// Sub-messages nested below the record, at the deepest.
int NestingDepth(const Message& message) {
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  int depth = 0;
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!field->is_repeated()) {
      depth = std::max(depth, 1 + NestingDepth(reflection->GetMessage(message, field)));
      continue;
    }
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
      depth = std::max(depth, 1 + NestingDepth(reflection->GetRepeatedMessage(message, field, i)));
    }
  }
  return depth;
}

// Encode reads JSON as the runtime's own parser does, but for two mended
// shortcomings: the runtime refuses the deepest level of nesting that the
// library reads, and reads a bare -0 as +0. So JSON that the runtime reads
// into a record the checker accepts must encode to the same record but for
// the sign of zeros, and JSON that it refuses may encode only when nested
// that deep. (Text format has no such oracle: the runtime's text parser
// has no depth limit and would overflow the stack itself.)
void RequireAgreesWithRuntimeJson(const Descriptor* type, std::string_view text,
                                  const std::optional<std::string>& record) {
  std::unique_ptr<Message> encoded(qarn_fuzz::Prototype(type).New());
  QARN_FUZZ_REQUIRE(!record || encoded->ParseFromString(*record), "the encoded record parses");
  std::unique_ptr<Message> expected(qarn_fuzz::Prototype(type).New());
  if (!google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(text.data(), text.size()),
                                                   expected.get())
           .ok()) {
    QARN_FUZZ_REQUIRE(!record || NestingDepth(*encoded) == qarnmsg::kRecursionLimit,
                      "encode refuses the JSON that the runtime refuses, unless it is nested to the limit");
    return;
  }
  std::string bytes;
  if (!expected->SerializeToString(&bytes) || !qarnmsg::CheckRecord(type, bytes).valid) return;
  QARN_FUZZ_REQUIRE(record.has_value(), "encode accepts the JSON that the runtime reads");
  ClearZeroFloats(encoded.get());
  ClearZeroFloats(expected.get());
  QARN_FUZZ_REQUIRE(qarn_fuzz::EqualTreatingNanAsEqual(*encoded, *expected),
                    "encode reads JSON as the runtime does");
}

// What a fast encoder takes, the runtime's parser (the tool's JSON reader)
// reads into a record that serializes to the same bytes.
void RequireFastAgreesWithRuntime(const Descriptor* type, std::string_view text, qarnmsg::Format format) {
  if (!qarnmsg::DirectlyWritable(type)) return;
  qarnmsg::NamedFieldTables tables;
  qarnmsg::WireBuffer wire;
  const bool taken = format == qarnmsg::Format::kJson
                         ? qarnmsg::EncodeJsonToWire(type, text, &tables, {}, &wire)
                         : qarnmsg::EncodeTextToWire(type, text, &tables, {}, &wire);
  if (!taken) return;
  std::unique_ptr<Message> message(qarn_fuzz::Prototype(type).New());
  bool read = false;
  if (format == qarnmsg::Format::kJson) {
    read = qarnmsg::ParseJsonRecord(text, message.get()).empty();
  } else {
    google::protobuf::TextFormat::Parser parser;
    parser.SetRecursionLimit(qarnmsg::kRecursionLimit);
    read = parser.ParseFromString(std::string(text), message.get());
  }
  QARN_FUZZ_REQUIRE(read, "the runtime reads what a fast encoder took");
  QARN_FUZZ_REQUIRE(qarnmsg::FindInvalidUtf8(*message).empty(), "a fast encoder takes only valid UTF-8");
  QARN_FUZZ_REQUIRE(message->SerializeAsString() == wire.view(), "a fast encoder writes the runtime's bytes");
}

// Each line of an encoded stream goes through the fast encoder, which must
// agree with the runtime on it, and gives the record the line gives alone.
void RequireStreamAgreesLineByLine(const Descriptor* type, std::string_view text, const EncodedStream& stream,
                                   const qarnmsg::CodecOptions& options) {
  size_t index = 0;
  for (size_t start = 0; start < text.size(); ++index) {
    const size_t newline = text.find('\n', start);
    const size_t stop = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = text.substr(start, stop - start);
    start = stop + 1;
    RequireFastAgreesWithRuntime(type, line, options.format);
    const std::optional<std::string> alone = EncodeOne(type, line, options);
    QARN_FUZZ_REQUIRE(alone.has_value() && index < stream.records.size() && stream.records[index] == *alone,
                      "a line of a stream encodes to the record it gives alone");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<qarn_fuzz::FuzzInput> input = qarn_fuzz::ReadFuzzInput(data, size);
  if (!input) return 0;
  const Descriptor* type = input->type;
  qarnmsg::CodecOptions options;
  options.format = input->format;
  const int chunk = input->chunk_bytes;
  const std::string_view text = input->payload;

  RequireFastAgreesWithRuntime(type, text, options.format);
  const std::optional<std::string> record = EncodeOne(type, text, options);
  if (record) {
    RequireRecordRoundTrip(type, *record, qarnmsg::Format::kText);
    RequireRecordRoundTrip(type, *record, qarnmsg::Format::kJson);
  }
  if (options.format == qarnmsg::Format::kJson) RequireAgreesWithRuntimeJson(type, text, record);
  const std::optional<EncodedStream> stream = EncodeStream(type, text, chunk, options);
  if (stream) {
    RequireStreamAgreesLineByLine(type, text, *stream, options);
    RequireStreamRoundTrip(type, *stream, chunk, options);
  }

  // One line is one record either way.
  if (!text.empty() && text.find('\n') == std::string_view::npos) {
    QARN_FUZZ_REQUIRE(record.has_value() == stream.has_value(),
                      "a single line encodes as a record exactly when it encodes as a stream");
    QARN_FUZZ_REQUIRE(!record || stream->records == std::vector<std::string>{*record},
                      "a single line gives the same record either way");
  }
  return 0;
}
