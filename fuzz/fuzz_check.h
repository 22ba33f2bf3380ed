// A property violation is a finding: report it and abort, so that libFuzzer
// keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QARN_FUZZ_REQUIRE(condition, what)                                 \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "fuzz property violated: %s (%s)\n", what, #condition); \
      std::abort();                                                        \
    }                                                                      \
  } while (false)
