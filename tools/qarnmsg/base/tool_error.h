// The one error type of qarnmsg: a line for standard error and what kind of
// failure it is, and the exit status of each kind; main turns a caught error
// into its status.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qarnmsg {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInvalid = 1;  // invalid input, or records that differ
inline constexpr int kExitTrouble = 2;  // bad arguments, unreadable or unwritable files

enum class ErrorKind {
  kInvalidInput,  // the record or text is not valid
  kUsage,         // bad arguments
  kIo,            // a file that cannot be read or written, or that changed while read
};

// `hint`, when not empty, is a second line for the usual mix-up behind the
// error ("add --delimited").
class ToolError : public std::runtime_error {
 public:
  ToolError(ErrorKind kind, const std::string& line, std::string hint = {})
      : std::runtime_error(line), kind_(kind), hint_(std::move(hint)) {}
  ErrorKind kind() const { return kind_; }
  const std::string& hint() const { return hint_; }

 private:
  ErrorKind kind_;
  std::string hint_;
};

constexpr int ExitStatus(ErrorKind kind) {
  return kind == ErrorKind::kInvalidInput ? kExitInvalid : kExitTrouble;
}

// Runs `step`; a ToolError thrown from inside it comes out with `where`
// before its line, its kind kept.
template <typename Step>
auto WithContext(const std::string& where, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const ToolError& error) {
    throw ToolError(error.kind(), where + error.what(), error.hint());
  }
}

inline ToolError InvalidInput(const std::string& line, std::string hint = {}) {
  return ToolError(ErrorKind::kInvalidInput, line, std::move(hint));
}
inline ToolError UsageError(const std::string& line, std::string hint = {}) {
  return ToolError(ErrorKind::kUsage, line, std::move(hint));
}
inline ToolError IoError(const std::string& line) { return ToolError(ErrorKind::kIo, line); }

}  // namespace qarnmsg
