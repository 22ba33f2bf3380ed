// How far resident memory rises during a piece of work, from the kernel's
// own accounting: what the work really touched, whichever allocator (or
// sanitizer) the build uses.
#pragma once

#include <cstdint>

namespace qarn_robustness {

class PeakMemoryProbe {
 public:
  // Starts the measurement: takes the resident size and, where the kernel
  // allows it, resets the process's high-water mark to it, so that an
  // earlier peak cannot hide the one to come.
  PeakMemoryProbe();

  // How far the peak resident size rose above the start, 0 if it did not.
  uint64_t GrowthBytes() const;

 private:
  uint64_t resident_at_start_;
};

}  // namespace qarn_robustness
