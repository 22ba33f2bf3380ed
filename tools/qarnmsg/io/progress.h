// Progress of long work on standard error: bytes done of total and rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qarnmsg {

class Progress {
 public:
  // Shown only when `enabled` (the caller decides: a terminal and a large
  // input).
  Progress(std::string label, uint64_t total, bool enabled);
  ~Progress();

  void Update(uint64_t done);

 private:
  std::string label_;
  uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// Inputs from this size on show progress on a terminal.
inline constexpr uint64_t kProgressThreshold = uint64_t{64} << 20;

}  // namespace qarnmsg
