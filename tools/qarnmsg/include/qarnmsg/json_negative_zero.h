// The JSON printer writes a negative zero as the bare token -0, which the
// JSON parser reads as an integer and so as +0: the sign would be lost on
// the way back.
#pragma once

#include <string>
#include <string_view>

namespace qarnmsg {

// `json` with every -0 number token written as -0.0 (read back with its
// sign; integer fields take it as 0). Empty when there is none, so that
// the common case copies nothing.
std::string KeepNegativeZeros(std::string_view json);

}  // namespace qarnmsg
