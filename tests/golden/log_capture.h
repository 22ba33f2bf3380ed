#pragma once

#include <string>

#include <google/protobuf/stubs/logging.h>

namespace qarn::golden {

// Collects everything the protobuf runtime logs while it is alive, instead
// of letting it reach stderr; the previous handler comes back on
// destruction. One capture at a time (the runtime has a single handler).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // One line per message: "<level>: <message>".
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  google::protobuf::LogHandler* previous_;
};

}  // namespace qarn::golden
