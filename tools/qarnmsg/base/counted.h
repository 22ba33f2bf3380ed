// A count with its noun, singular for one: "1 record", "2 records".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qarnmsg {

inline std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace qarnmsg
