// How the codec, raw decode and the transcoder end a run that failed: a
// result with `ok`, `error` and `output_failed` keeps the warnings gathered
// so far.
#pragma once

#include <string>
#include <utility>

namespace qarnmsg {

template <typename Result>
Result Failure(Result result, std::string error) {
  result.ok = false;
  result.error = std::move(error);
  return result;
}

// `out` failed: the output stream knows why.
template <typename Result>
Result OutputFailure(Result result) {
  result.output_failed = true;
  return Failure(std::move(result), "writing the output failed");
}

}  // namespace qarnmsg
