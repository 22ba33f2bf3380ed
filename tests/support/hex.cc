/*
 * Converts between bytes and spaced hex pairs, skipping spaces between pairs on reading and
 * putting one between pairs on writing.
 */
#include "hex.h"

namespace qarn::test {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> BytesFromHex(std::string_view hex) {
  std::string bytes;
  std::size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size()) return std::nullopt;
    const int high = DigitValue(hex[i]);
    const int low = DigitValue(hex[i + 1]);
    // A space inside a pair, as in "0 A", arrives here as a digit of -1 and is refused.
    if (high < 0 || low < 0) return std::nullopt;
    // "0A" gives 0 * 16 + 10 = 10, and "ff" gives 255.
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

std::string HexFromBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    // Without the cast, a negative char would shift to a negative index into kDigits.
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace qarn::test
