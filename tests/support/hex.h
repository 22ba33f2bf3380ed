#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qarn::test {

// The bytes written as hex pairs ("0A 01 ff"), upper- or lower-case, with
// optional spaces between pairs. nullopt on any other character or on a
// digit without its partner.
std::optional<std::string> BytesFromHex(std::string_view hex);

// Upper-case hex pairs separated by single spaces, the form the cases use,
// so that a failure shows bytes side by side with the expectation.
std::string HexFromBytes(std::string_view bytes);

}  // namespace qarn::test
