// Numbers read as the runtime's text and JSON parsers read them, for the
// plain forms the fast encoders take; a form they leave goes to the runtime.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace qarnmsg {

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Digits without a sign, decimal, "0x" hexadecimal or leading-zero octal,
// as the text tokenizer's integers; false when malformed or past `max`.
inline bool ParseTextUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t base = 10;
  size_t at = 0;
  if (text.size() > 1 && text[0] == '0') {
    const bool hex = text[1] == 'x' || text[1] == 'X';
    base = hex ? 16 : 8;
    at = hex ? 2 : 1;
    if (at == text.size()) return false;
  }
  uint64_t result = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    uint64_t digit = 0;
    if (IsDecimalDigit(c)) {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    if (digit >= base) return false;
    if (result > (max - digit) / base) return false;
    result = result * base + digit;
  }
  *value = result;
  return true;
}

// A decimal number without sign (digits, an optional fraction, an optional
// exponent), correctly rounded as strtod reads it. False when it is not
// all such a number, or out of the double range (strtod's inf or
// denormal-or-zero then is left to the runtime).
inline bool ParseDecimalDouble(std::string_view text, double* value) {
  // from_chars would also take "inf" and "nan".
  if (text.empty() || !(IsDecimalDigit(text[0]) || text[0] == '.')) return false;
  const char* const end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, *value, std::chars_format::general);
  return read.ec == std::errc() && read.ptr == end;
}

}  // namespace qarnmsg
