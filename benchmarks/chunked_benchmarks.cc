// Chunked write and read of a mesh of about 1.5 GiB against plain serialize
// and parse of the largest mesh the runtime accepts (just under 2 GiB), per
// byte; in memory, into buffers and messages kept across iterations, and
// read from a file (in the page cache), which is walked once more first to
// reserve its lists.
// Needs about 9 GiB; benchmarks/run.sh does not run it:
//   build/bench/benchmarks/qarn_bench_chunked --benchmark_repetitions=3
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "qarnmessages/chunked.h"
#include "records.h"

namespace {

// About 48.8 wire bytes per cell.
constexpr int kChunkedCells = 33000000;
constexpr int kPlainCells = 43000000;

const Messages::Topology& Mesh(int cells) {
  static const Messages::Topology chunked = qarn::bench::MakeMeshRecordOfCells(kChunkedCells);
  static const Messages::Topology plain = qarn::bench::MakeMeshRecordOfCells(kPlainCells);
  return cells == kChunkedCells ? chunked : plain;
}

void PlainSerialize(benchmark::State& state) {
  const Messages::Topology& mesh = Mesh(kPlainCells);
  std::string buffer(mesh.ByteSizeLong(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(mesh.SerializeToArray(buffer.data(), static_cast<int>(buffer.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void PlainParse(benchmark::State& state) {
  const std::string wire = Mesh(kPlainCells).SerializeAsString();
  Messages::Topology parsed;
  for (auto _ : state) benchmark::DoNotOptimize(parsed.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

std::string ChunkedStream(const Messages::Topology& mesh) {
  std::string stream;
  google::protobuf::io::StringOutputStream out(&stream);
  qarn::WriteChunked(mesh, &out);
  return stream;
}

void ChunkedWrite(benchmark::State& state) {
  const Messages::Topology& mesh = Mesh(kChunkedCells);
  std::string buffer(ChunkedStream(mesh).size(), '\0');
  for (auto _ : state) {
    google::protobuf::io::ArrayOutputStream out(buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(qarn::WriteChunked(mesh, &out).ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void ChunkedRead(benchmark::State& state) {
  const std::string stream = ChunkedStream(Mesh(kChunkedCells));
  Messages::Topology read;
  for (auto _ : state) {
    google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
    benchmark::DoNotOptimize(qarn::ReadChunked(&in, &read).ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void ChunkedReadFile(benchmark::State& state) {
  const std::string stream = ChunkedStream(Mesh(kChunkedCells));
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/qarn_bench_chunked_XXXXXX";
  const int fd = mkstemp(path.data());
  std::remove(path.c_str());
  if (fd < 0 || write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  Messages::Topology read;
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(qarn::ReadChunked(fd, &read).ok());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(PlainSerialize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ChunkedWrite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PlainParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ChunkedRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ChunkedReadFile)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
