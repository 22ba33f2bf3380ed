// Registration of the benchmark families; each takes a name prefix.
#ifndef QARN_BENCHMARKS_RECORD_BENCHMARKS_H_
#define QARN_BENCHMARKS_RECORD_BENCHMARKS_H_

#include <string>

namespace qarn::bench {

// memcpy, serialize and the parse set-ups for the bulk, mesh and tree records.
void RegisterRecordBenchmarks();

// The same for 1,000,000 small delimited records held in memory.
void RegisterStreamBenchmarks();

// Reading the bulk record from a file in the ways a program can.
void RegisterFileBenchmarks();

// The in-process delimited read loop over a stream file, the reference for
// the command-line tool reading the same file.
void RegisterStreamFileBenchmark(const std::string& path);

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_RECORD_BENCHMARKS_H_
