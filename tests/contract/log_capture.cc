/*
 * Collects protobuf's log messages in one list for the whole process, from the moment a LogCapture
 * installs its handler until its destructor puts the previous one back.
 */
#include "log_capture.h"

#include <mutex>

namespace qarn::contract {
namespace {

std::mutex entries_mutex;
std::vector<LogEntry> entries;

void Collect(google::protobuf::LogLevel level, const char* /*filename*/, int /*line*/,
             const std::string& message) {
  std::lock_guard<std::mutex> lock(entries_mutex);
  entries.push_back({level, message});
}

}  // namespace

// Take() drops entries left over from an earlier capture.
LogCapture::LogCapture() : previous_(google::protobuf::SetLogHandler(&Collect)) { Take(); }

LogCapture::~LogCapture() { google::protobuf::SetLogHandler(previous_); }

std::vector<LogEntry> LogCapture::Take() {
  std::lock_guard<std::mutex> lock(entries_mutex);
  std::vector<LogEntry> taken;
  taken.swap(entries);
  return taken;
}

}  // namespace qarn::contract
