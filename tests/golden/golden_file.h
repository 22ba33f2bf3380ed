#pragma once

#include <string>
#include <vector>

#include "golden_vectors.pb.h"

namespace qarn::golden {

struct GoldenCases {
  std::vector<GoldenCase> cases;
  // Empty when the file was read and parsed; otherwise what went wrong.
  std::string error;
};

// Reads a vectors file (JSON of GoldenFile; unknown keys are errors, so a
// misspelt key cannot silently drop an expectation).
GoldenCases LoadGoldenCases(const std::string& path);

// The project's vectors file, loaded once.
const GoldenCases& ProjectGoldenCases();

}  // namespace qarn::golden
