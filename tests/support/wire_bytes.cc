/*
 * Builds wire bytes from the varint up: Varint gives the length prefixes and field keys, and Nest
 * stacks those around a payload without looking at what it holds.
 */
#include "wire_bytes.h"

#include <algorithm>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

namespace qarn::test {

using google::protobuf::internal::WireFormatLite;

std::string Varint(uint64_t value) {
  uint8_t buffer[10];  // the longest varint
  const uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(value, buffer);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
}

std::string LengthPrefixed(std::string_view record) { return Varint(record.size()) + std::string(record); }

std::string DelimitedStream(const std::vector<std::string>& records) {
  std::string stream;
  for (const std::string& record : records) stream += LengthPrefixed(record);
  return stream;
}

std::string LengthDelimitedKey(int field_number) {
  // The tag is the field number shifted left by 3, plus wire type 2: field 7 gives 58, the single
  // byte 3A.
  return Varint(WireFormatLite::MakeTag(field_number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
}

std::string Nest(int field_number, int levels, const std::string& innermost) {
  // Built reversed: each level appends its reversed length and key, so the
  // whole input is written once instead of once per level.
  const std::string key = LengthDelimitedKey(field_number);
  std::string reversed(innermost.rbegin(), innermost.rend());
  for (int level = 0; level < levels; ++level) {
    // The length is taken before the key is appended, since it covers only the content. With field
    // 1, 2 levels and nothing inside, `reversed` grows from 00 0A to 00 0A 02 0A, which turns
    // around into 0A 02 0A 00.
    const std::string length = Varint(reversed.size());
    reversed.append(length.rbegin(), length.rend());
    reversed.append(key.rbegin(), key.rend());
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace qarn::test
