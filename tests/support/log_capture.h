// Collects what the protobuf runtime logs while an instance is alive, instead
// of letting it reach stderr; the previous handler comes back on destruction.
// One capture at a time: the runtime has a single handler.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

namespace qarn::test {

struct LogEntry {
  google::protobuf::LogLevel level;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns what was logged since the last call and forgets it.
  std::vector<LogEntry> Take();

  // What was logged since the last Take(), one "<LEVEL>: <message>" line
  // each, for failure messages and substring checks.
  std::string Text() const;

 private:
  google::protobuf::LogHandler* previous_;
};

}  // namespace qarn::test
