/*
 * Keeps one status line on standard error and redraws it in place as Update receives running
 * totals; the destructor wipes the line only if one was drawn.
 */
#include "io/progress.h"

#include <cstdio>

namespace qarnmsg {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kInterval = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  // A stream of unknown size shows progress once it is large.
  if (total_ == 0 && done < kProgressThreshold) return;
  // Quick work shows nothing; then a line every interval.
  const auto now = std::chrono::steady_clock::now();
  // The first line is timed from construction and later ones from the last one drawn, so `last_`
  // is never read before it is set.
  if (now - (shown_ ? last_ : start_) < kInterval) return;
  last_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // `done` is a running total, so the rate is an average since construction: 128 MiB after 4 s
  // gives 32.0 MiB/s.
  const double rate = seconds > 0 ? static_cast<double>(done) / kMiB / seconds : 0.0;
  if (total_ > 0) {
    std::fprintf(stderr, "\r\033[K%s: %.1f of %.1f MiB (%.0f%%), %.1f MiB/s", label_.c_str(),
                 static_cast<double>(done) / kMiB, static_cast<double>(total_) / kMiB,
                 100.0 * static_cast<double>(done) / static_cast<double>(total_), rate);
  } else {
    std::fprintf(stderr, "\r\033[K%s: %.1f MiB, %.1f MiB/s", label_.c_str(), static_cast<double>(done) / kMiB, rate);
  }
  std::fflush(stderr);
}

}  // namespace qarnmsg
