#include "memory_use.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace qarn_robustness {

namespace {

uint64_t CurrentResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t total_pages = 0;
  uint64_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

PeakMemoryProbe::PeakMemoryProbe() {
  // "5" resets the peak resident size (proc(5), clear_refs).
  std::ofstream("/proc/self/clear_refs") << "5";
  resident_at_start_ = CurrentResidentBytes();
}

uint64_t PeakMemoryProbe::GrowthBytes() const {
  // The kernel's counters are summed lazily and may disagree by a few pages;
  // memory still held at the end counts as part of the peak.
  const uint64_t peak = std::max(PeakResidentBytes(), CurrentResidentBytes());
  return peak > resident_at_start_ ? peak - resident_at_start_ : 0;
}

}  // namespace qarn_robustness
