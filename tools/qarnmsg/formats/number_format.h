// Numbers as the tool writes them in text format and JSON: floating-point
// values in the shortest form that reads back to the same bits.
#pragma once

#include <charconv>
#include <cstddef>

namespace qarnmsg {

// Enough for any value below, quotes included.
inline constexpr size_t kMaxNumberChars = 32;

// Text format: "inf", "-inf", "nan", "-nan" (read back with the sign) or
// the shortest digits. Each writes at `out` and returns the end.
char* FormatTextFloat(float value, char* out);
char* FormatTextDouble(double value, char* out);

// JSON: "NaN", "Infinity" and "-Infinity" as quoted strings, negative zero
// as -0.0, otherwise the shortest digits.
char* FormatJsonFloat(float value, char* out);
char* FormatJsonDouble(double value, char* out);

template <typename Integer>
char* FormatInteger(Integer value, char* out) {
  return std::to_chars(out, out + kMaxNumberChars, value).ptr;
}

}  // namespace qarnmsg
