// Benchmarks of the message classes. Besides Google Benchmark's own flags,
// --stream_file=PATH adds the read loop over a delimited stream file.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "record_benchmarks.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string stream_flag = "--stream_file=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], stream_flag.c_str(), stream_flag.size()) == 0) {
      qarn::bench::RegisterStreamFileBenchmark(argv[i] + stream_flag.size());
    } else {
      benchmark::ReportUnrecognizedArguments(argc, argv);
      return 1;
    }
  }
  qarn::bench::RegisterRecordBenchmarks();
  qarn::bench::RegisterStreamBenchmarks();
  qarn::bench::RegisterFileBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
