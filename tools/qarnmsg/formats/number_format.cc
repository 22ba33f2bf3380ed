#include "formats/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qarnmsg {

namespace {

char* Copy(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The runtime's text and JSON parsers read a float field as a double and
// then narrow it. Trying every float showed one whose shortest digits
// round the wrong way on that path; nine digits read back exactly.
constexpr uint32_t kDoublyRoundedFloat = 0x15ae43fd;

char* Shortest(float value, char* out) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & 0x7FFFFFFFu) == kDoublyRoundedFloat) {
    return std::to_chars(out, out + kMaxNumberChars, value, std::chars_format::general, 9).ptr;
  }
  return std::to_chars(out, out + kMaxNumberChars, value).ptr;
}

char* Shortest(double value, char* out) { return std::to_chars(out, out + kMaxNumberChars, value).ptr; }

template <typename Floating>
char* FormatText(Floating value, char* out) {
  if (std::isnan(value)) return Copy(std::signbit(value) ? "-nan" : "nan", out);
  if (std::isinf(value)) return Copy(value > 0 ? "inf" : "-inf", out);
  return Shortest(value, out);
}

template <typename Floating>
char* FormatJson(Floating value, char* out) {
  if (std::isnan(value)) return Copy("\"NaN\"", out);
  if (std::isinf(value)) return Copy(value > 0 ? "\"Infinity\"" : "\"-Infinity\"", out);
  // The runtimes' JSON parsers read the integer -0 as +0; -0.0 keeps the sign.
  if (value == 0 && std::signbit(value)) return Copy("-0.0", out);
  return Shortest(value, out);
}

}  // namespace

char* FormatTextFloat(float value, char* out) { return FormatText(value, out); }
char* FormatTextDouble(double value, char* out) { return FormatText(value, out); }
char* FormatJsonFloat(float value, char* out) { return FormatJson(value, out); }
char* FormatJsonDouble(double value, char* out) { return FormatJson(value, out); }

}  // namespace qarnmsg
