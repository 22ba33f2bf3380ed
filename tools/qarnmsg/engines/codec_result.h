// How a run of the codec or of raw decode ends. It is a result, not a
// thrown error, because a failed run keeps the warnings gathered before
// it, and a failed output is told apart from a bad record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qarnmsg {

struct CodecResult {
  bool ok = true;
  std::string error;                  // one line when !ok
  std::string hint;                   // the likely mix-up, after the error or a doubtful success
  bool output_failed = false;         // !ok because `out` failed: the output stream knows why
  std::vector<std::string> warnings;  // one line each
  uint64_t records = 0;
};

}  // namespace qarnmsg
