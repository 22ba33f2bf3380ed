#include "engines/mixup_hints.h"

#include <cctype>
#include <cstdint>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/common.h>

#include "base/counted.h"
#include "base/limits.h"
#include "engines/check.h"

namespace qarnmsg {

namespace {

std::string StreamHint(const google::protobuf::Descriptor* type, std::string_view bytes, StreamReadings readings) {
  if (bytes.empty() || bytes.size() > kMaxRecordBytes) return {};
  google::protobuf::io::ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  const CheckResult stream = CheckDelimited(type, &in);
  if (!stream.valid || stream.records == 0) return {};
  const std::string reads = "it reads as a stream of " + Counted(stream.records, "record", "records") + ": add ";
  switch (readings) {
    case StreamReadings::kDelimited: return reads + "--delimited";
    case StreamReadings::kChunked: return reads + "--chunked if they are the chunks of one record";
    case StreamReadings::kBoth: break;
  }
  return reads + "--delimited, or --chunked if they are the chunks of one record";
}

// Enough of the start to tell binary from text.
constexpr size_t kSniffedBytes = 4096;

char FirstNonSpace(std::string_view text) {
  const size_t at = text.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos ? '\0' : text[at];
}

// Printable UTF-8 with line breaks, as a text or JSON file holds; a record
// has control bytes in its keys and lengths.
bool LooksText(std::string_view bytes) {
  std::string_view start = bytes.substr(0, kSniffedBytes);
  if (start.empty()) return false;
  for (const char c : start) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
  }
  // A character cut at the end of what was looked at is not invalid.
  if (start.size() < bytes.size()) {
    while (!start.empty() && (static_cast<uint8_t>(start.back()) & 0xC0) == 0x80) start.remove_suffix(1);
    if (!start.empty() && static_cast<uint8_t>(start.back()) >= 0xC0) start.remove_suffix(1);
  }
  return google::protobuf::internal::IsStructurallyValidUTF8(start.data(), static_cast<int>(start.size()));
}

// Text format starts with a field name or a comment, JSON with a brace;
// a control byte in a string is a fault of the text, not a binary file.
bool StartsLikeText(std::string_view text) {
  const auto first = static_cast<unsigned char>(FirstNonSpace(text));
  return first == '{' || first == '#' || first == '[' || first == '_' || std::isalpha(first) != 0;
}

// JSON Lines: a second line that starts an object.
bool SeveralObjectLines(std::string_view text) {
  const size_t end = text.find('\n');
  return end != std::string_view::npos && FirstNonSpace(text.substr(end + 1)) == '{';
}

}  // namespace

std::string RecordHint(const google::protobuf::Descriptor* type, std::string_view bytes, StreamReadings readings) {
  std::string hint = StreamHint(type, bytes, readings);
  if (!hint.empty() || !LooksText(bytes)) return hint;
  if (FirstNonSpace(bytes) == '{') return "the input is JSON: encode --json makes a record of it";
  return "the input is text: encode makes a record of text format";
}

std::string TextInputHint(std::string_view text, Format format) {
  if (!LooksText(text) && !StartsLikeText(text)) return "the input is binary: encode reads text format or JSON, decode reads binary records";
  const char first = FirstNonSpace(text);
  if (format == Format::kText && first == '{') return "the input looks like JSON: add --json";
  if (format == Format::kJson && first == '{' && SeveralObjectLines(text)) {
    return "the input has a JSON object on each of several lines: add --delimited for a stream of records";
  }
  if (format == Format::kJson && first != '{' && first != '\0') {
    return "the input looks like text format: leave out --json";
  }
  return {};
}

std::string LineHint(std::string_view line, Format format) {
  std::string hint = TextInputHint(line, format);
  if (!hint.empty()) return hint;
  return "with --delimited each line is one record; a record written over several lines is encoded without "
         "--delimited";
}

std::string OneRecordHint(uint64_t lines) {
  return "the " + Counted(lines, "line", "lines") +
         " also read as one record: with --delimited each line is a record; leave out --delimited for one record";
}

}  // namespace qarnmsg
