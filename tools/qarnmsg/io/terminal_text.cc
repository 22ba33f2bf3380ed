/*
 * Copies text while turning terminal controls and invalid UTF-8 into hex escapes.
 * EscapeControlBytes passes printable ASCII itself and asks PrintableSequence about bytes from
 * 0x80 up; a length of 0 sends a single byte to AppendEscaped.
 */
#include "io/terminal_text.h"

#include <cstdint>

namespace qarnmsg {

namespace {

void AppendEscaped(uint8_t byte, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

// Length of the valid UTF-8 sequence at `text[i]` that is no C1 control,
// or 0.
size_t PrintableSequence(std::string_view text, size_t i) {
  const auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms of ASCII, and those above 0xF4 would pass
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0, which needs no three bytes, so it is overlong.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool c1 = code >= 0x80 && code <= 0x9F;
  if (overlong || surrogate || c1 || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[i++];
      continue;
    }
    const size_t length = byte >= 0x80 ? PrintableSequence(text, i) : 0;
    if (length == 0) {
      AppendEscaped(byte, &out);
      // Only the lead is skipped, so what follows is judged afresh: C3 41 becomes \xc3 and then A.
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace qarnmsg
