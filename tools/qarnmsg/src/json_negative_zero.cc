/*
 * Rewrites each bare -0 outside JSON strings as -0.0 and leaves numbers such as -0.5 or -0e1
 * alone; an empty result means that nothing had to change.
 */
#include "qarnmsg/json_negative_zero.h"

#include <vector>

namespace qarnmsg {

namespace {

bool ContinuesNumber(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

std::string KeepNegativeZeros(std::string_view json) {
  std::vector<size_t> ends;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < json.size() && json[i + 1] == '0' &&
               (i + 2 == json.size() || !ContinuesNumber(json[i + 2]))) {
      ends.push_back(i + 2);
    }
  }
  if (ends.empty()) return {};
  std::string out;
  out.reserve(json.size() + 2 * ends.size());
  size_t from = 0;
  for (const size_t end : ends) {
    out.append(json.substr(from, end - from));
    out += ".0";
    from = end;
  }
  out.append(json.substr(from));
  return out;
}

}  // namespace qarnmsg
