// Byte rates of the benchmarks, and the memcpy that every family is measured
// against.
#ifndef QARN_BENCHMARKS_BYTE_RATES_H_
#define QARN_BENCHMARKS_BYTE_RATES_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace qarn::bench {

inline void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Copies `size` bytes from `source` into a buffer of its own each iteration:
// the physical reference for a family of the same number of bytes.
inline void MemcpyReference(benchmark::State& state, const char* source, std::size_t size) {
  std::vector<char> target(size, 1);
  for (auto _ : state) {
    std::memcpy(target.data(), source, size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  CountBytes(state, size);
}

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_BYTE_RATES_H_
