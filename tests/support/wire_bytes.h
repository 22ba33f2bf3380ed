// Hand-made wire bytes: length-prefixed (delimited) streams, and inputs
// that no writer produces, such as lengths that claim more than there is or
// nesting past the recursion limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::test {

std::string Varint(uint64_t value);

// `record` after its length as a varint: one record of a delimited stream.
std::string LengthPrefixed(std::string_view record);

// The records each length-prefixed, one after another.
std::string DelimitedStream(const std::vector<std::string>& records);

// The key of a length-delimited field (wire type 2).
std::string LengthDelimitedKey(int field_number);

// `levels` nested length-delimited records of field `field_number` around
// `innermost`, written from the inside out in linear time.
std::string Nest(int field_number, int levels, const std::string& innermost = "");

}  // namespace qarn::test
