#include "formats/json_strings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <google/protobuf/stubs/strutil.h>

namespace qarnmsg {

namespace {

// The runtime's string escaper is not among its installed headers. This one
// follows it as found by running every code point and malformed UTF-8
// through it: it escapes by code point, copies other sequences as they are
// (overlong ones too) and drops what does not decode.
struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

constexpr CodePointRange kEscapedAboveAscii[] = {
    {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x603},     {0x6DD, 0x6DD},   {0x70F, 0x70F},
    {0x17B4, 0x17B5},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064}, {0x206A, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsEscaped(uint32_t code_point) {
  if (code_point < 0x80) {
    return code_point < 0x20 || code_point == '"' || code_point == '\\' || code_point == '<' ||
           code_point == '>' || code_point == 0x7F;
  }
  return std::any_of(std::begin(kEscapedAboveAscii), std::end(kEscapedAboveAscii),
                     [code_point](const CodePointRange& range) {
                       return code_point >= range.first && code_point <= range.last;
                     });
}

void WriteUtf16Escape(uint32_t unit, StreamWriter* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
  out->Write(std::string_view(escape, sizeof(escape)));
}

void WriteEscape(uint32_t code_point, StreamWriter* out) {
  switch (code_point) {
    case '\b': return out->Write("\\b");
    case '\t': return out->Write("\\t");
    case '\n': return out->Write("\\n");
    case '\f': return out->Write("\\f");
    case '\r': return out->Write("\\r");
    case '"': return out->Write("\\\"");
    case '\\': return out->Write("\\\\");
    default: break;
  }
  if (code_point < 0x10000) return WriteUtf16Escape(code_point, out);
  const uint32_t offset = code_point - 0x10000;
  WriteUtf16Escape(0xD800 + (offset >> 10), out);
  WriteUtf16Escape(0xDC00 + (offset & 0x3FF), out);
}

// Bytes of the sequence `lead` starts by its high bits alone; 0 when it
// starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

constexpr uint32_t kNotACodePoint = 0xFFFFFFFF;

struct Sequence {
  size_t end;
  uint32_t code_point;  // kNotACodePoint when the bytes do not decode
};

// The sequence starting at `at`. A byte that breaks a sequence is dropped
// with it, as the runtime does.
Sequence ReadSequence(std::string_view text, size_t at) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  const size_t length = SequenceLength(lead);
  if (length == 0) return {at + 1, kNotACodePoint};
  if (length == 1) return {at + 1, lead};
  uint32_t code_point = lead & (0x7Fu >> length);
  size_t end = at + 1;
  for (; end < at + length; ++end) {
    if (end == text.size()) return {end, kNotACodePoint};
    const uint8_t byte = static_cast<uint8_t>(text[end]);
    if ((byte & 0xC0) != 0x80) return {end + 1, kNotACodePoint};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) return {end, kNotACodePoint};
  return {end, code_point};
}

}  // namespace

void WriteJsonString(std::string_view text, StreamWriter* out) {
  out->Write('"');
  size_t copied = 0;  // text[copied, at) goes out as it is
  size_t at = 0;
  while (at < text.size() && !out->failed()) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80 && !IsEscaped(lead)) {
      ++at;
      continue;
    }
    const Sequence sequence = ReadSequence(text, at);
    if (sequence.code_point != kNotACodePoint && !IsEscaped(sequence.code_point)) {
      at = sequence.end;
      continue;
    }
    out->Write(text.substr(copied, at - copied));
    if (sequence.code_point != kNotACodePoint) WriteEscape(sequence.code_point, out);
    at = sequence.end;
    copied = sequence.end;
  }
  out->Write(text.substr(copied));
  out->Write('"');
}

// The runtime's encoder takes int sizes and its length computation breaks
// near 1.6 GB; blocks of whole 3-byte groups leave padding to the last one.
void WriteJsonBase64(std::string_view bytes, StreamWriter* out) {
  constexpr size_t kBlock = 3 * 4096;
  char encoded[kBlock / 3 * 4];
  out->Write('"');
  for (size_t at = 0; at < bytes.size() && !out->failed(); at += kBlock) {
    const size_t size = std::min(kBlock, bytes.size() - at);
    const int written = google::protobuf::Base64Escape(reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                       static_cast<int>(size), encoded, sizeof(encoded));
    out->Write(std::string_view(encoded, static_cast<size_t>(written)));
  }
  out->Write('"');
}

}  // namespace qarnmsg
