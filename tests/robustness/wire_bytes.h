// Hand-made wire bytes for inputs that no writer produces: lengths that
// claim more than there is, nesting past the recursion limit.
#pragma once

#include <cstdint>
#include <string>

namespace qarn_robustness {

std::string Varint(uint64_t value);

// The key of a length-delimited field (wire type 2).
std::string LengthDelimitedKey(int field_number);

// `levels` nested length-delimited records of field `field_number` around
// `innermost`, written from the inside out in linear time.
std::string Nest(int field_number, int levels, const std::string& innermost = "");

}  // namespace qarn_robustness
