#!/bin/bash
# Builds and runs every test suite of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset release
# The whole suite under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; the concurrency tests under ThreadSanitizer;
# each fuzz target for a bounded time. Any finding fails the run.
cmake --workflow --preset asan
cmake --workflow --preset tsan
cmake --workflow --preset fuzz
