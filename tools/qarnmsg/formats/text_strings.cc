/*
 * Writes a string as a quoted text format literal, looking each byte up in a table built at
 * compile time and escaping those it marks.
 */
#include "formats/text_strings.h"

#include <array>
#include <cstdint>

namespace qarnmsg {

namespace {

// The runtime's escaper appends to a std::string; this one writes straight
// into the output, copying runs that need no escape in one piece.
constexpr std::array<bool, 256> EscapeTable(bool utf8) {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 256; ++c) {
    // With utf8, bytes from 0x80 up pass unescaped, as parts of multi-byte characters; DEL (0x7F)
    // is escaped either way.
    const bool high = utf8 ? c == 0x7F : c >= 0x7F;
    escaped[static_cast<size_t>(c)] = c < 0x20 || high || c == '"' || c == '\'' || c == '\\';
  }
  return escaped;
}

constexpr std::array<bool, 256> kEscaped = EscapeTable(false);
constexpr std::array<bool, 256> kEscapedUtf8 = EscapeTable(true);

void WriteEscape(uint8_t c, StreamWriter* out) {
  switch (c) {
    case '\n': return out->Write("\\n");
    case '\r': return out->Write("\\r");
    case '\t': return out->Write("\\t");
    case '"': return out->Write("\\\"");
    case '\'': return out->Write("\\'");
    case '\\': return out->Write("\\\\");
    default: break;
  }
  // The octal form has three digits at all times, so a digit that follows cannot be read as part
  // of it: 0xE9 becomes \351 and 0x01 becomes \001.
  const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                        static_cast<char>('0' + (c & 7))};
  out->Write(std::string_view(octal, sizeof octal));
}

}  // namespace

void WriteTextString(std::string_view bytes, StreamWriter* out, bool utf8) {
  const std::array<bool, 256>& escaped = utf8 ? kEscapedUtf8 : kEscaped;
  out->Write('"');
  size_t copied = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    const uint8_t c = static_cast<uint8_t>(bytes[at]);
    if (!escaped[c]) continue;
    // Writes the run since the last escape: for a"b the quote at 1 sends out a, then its escape,
    // and copied becomes 2, leaving b for the write after the loop.
    out->Write(bytes.substr(copied, at - copied));
    WriteEscape(c, out);
    copied = at + 1;
  }
  out->Write(bytes.substr(copied));
  out->Write('"');
}

}  // namespace qarnmsg
