/*
 * The protobuf log handler is a plain function with no object passed to it, so what it collects
 * lives in a file-wide list under a mutex, shared by Collect, Take and Text.
 */
#include "log_capture.h"

#include <mutex>

namespace qarn::test {
namespace {

std::mutex entries_mutex;
std::vector<LogEntry> entries;

void Collect(google::protobuf::LogLevel level, const char* /*filename*/, int /*line*/,
             const std::string& message) {
  std::lock_guard<std::mutex> lock(entries_mutex);
  entries.push_back({level, message});
}

const char* LevelName(google::protobuf::LogLevel level) {
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: return "INFO";
    case google::protobuf::LOGLEVEL_WARNING: return "WARNING";
    case google::protobuf::LOGLEVEL_ERROR: return "ERROR";
    case google::protobuf::LOGLEVEL_FATAL: return "FATAL";
  }
  // Reached only for a value outside the four levels.
  return "LOG";
}

}  // namespace

// The handler goes in first, then Take() empties the list, so entries left over from an earlier
// capture do not show up in this one.
LogCapture::LogCapture() : previous_(google::protobuf::SetLogHandler(&Collect)) { Take(); }

LogCapture::~LogCapture() { google::protobuf::SetLogHandler(previous_); }

std::vector<LogEntry> LogCapture::Take() {
  std::lock_guard<std::mutex> lock(entries_mutex);
  std::vector<LogEntry> taken;
  taken.swap(entries);
  return taken;
}

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(entries_mutex);
  std::string text;
  for (const LogEntry& entry : entries) {
    text.append(LevelName(entry.level)).append(": ").append(entry.message).push_back('\n');
  }
  return text;
}

}  // namespace qarn::test
