// Collects what the protobuf runtime logs while an instance is alive.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

namespace qarn::contract {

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

 private:
  google::protobuf::LogHandler* previous_;
};

}  // namespace qarn::contract
