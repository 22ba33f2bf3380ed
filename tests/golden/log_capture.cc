/*
 * Routes protobuf's log messages into the text of the live capture: the constructor installs
 * Collect as the handler and points active_capture at its string, and the destructor undoes both.
 */
#include "log_capture.h"

#include <string>

namespace qarn::golden {
namespace {

// Global because protobuf's log handler is a plain function pointer, with no argument to carry the
// capture.
std::string* active_capture = nullptr;

const char* LevelName(google::protobuf::LogLevel level) {
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: return "INFO";
    case google::protobuf::LOGLEVEL_WARNING: return "WARNING";
    case google::protobuf::LOGLEVEL_ERROR: return "ERROR";
    case google::protobuf::LOGLEVEL_FATAL: return "FATAL";
  }
  return "LOG";
}

void Collect(google::protobuf::LogLevel level, const char* /*filename*/, int /*line*/,
             const std::string& message) {
  if (active_capture == nullptr) return;
  active_capture->append(LevelName(level)).append(": ").append(message).push_back('\n');
}

}  // namespace

LogCapture::LogCapture() : previous_(google::protobuf::SetLogHandler(&Collect)) {
  active_capture = &text_;
}

LogCapture::~LogCapture() {
  active_capture = nullptr;
  google::protobuf::SetLogHandler(previous_);
}

}  // namespace qarn::golden
