// Reading the bulk record from a file: slurped into a string, streamed from
// the descriptor, or mapped. The file sits in the page cache, so what differs
// is the copying.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "byte_rates.h"
#include "record_benchmarks.h"
#include "records.h"

namespace qarn::bench {
namespace {

// The bulk record in a temporary file, removed at exit.
class BulkFile {
 public:
  BulkFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/qarn_bench_XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) return;
    wire_ = BulkRecord().SerializeAsString();
    ok_ = write(fd, wire_.data(), wire_.size()) ==
          static_cast<ssize_t>(wire_.size());
    close(fd);
  }
  ~BulkFile() { unlink(path_.c_str()); }
  BulkFile(const BulkFile&) = delete;
  BulkFile& operator=(const BulkFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  std::size_t size() const { return wire_.size(); }

 private:
  std::string path_;
  std::string wire_;
  bool ok_ = false;
};

const BulkFile& File() {
  static const BulkFile file;
  return file;
}

// Runs `body(fd, size)` once per iteration on a freshly opened file.
template <typename Body>
void OverFile(benchmark::State& state, Body body) {
  const BulkFile& file = File();
  if (!file.ok()) {
    state.SkipWithError("cannot write the bulk file");
    return;
  }
  const auto read_once = [&] {
    const int fd = open(file.path().c_str(), O_RDONLY);
    const bool ok = fd >= 0 && body(fd, file.size());
    if (fd >= 0) close(fd);
    if (!ok) state.SkipWithError("reading the bulk file failed");
    return ok;
  };
  // The message is reused: its first read, which grows it, is not timed.
  if (!read_once()) return;
  for (auto _ : state) {
    if (!read_once()) break;
  }
  CountBytes(state, file.size());
}

void FileMemcpy(benchmark::State& state) {
  const std::vector<char> source(File().size(), 2);
  MemcpyReference(state, source.data(), source.size());
}

void FileReadThenParse(benchmark::State& state) {
  Messages::Vector64 message;
  std::string bytes;
  OverFile(state, [&](int fd, std::size_t size) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = read(fd, bytes.data() + done, size - done);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return message.ParseFromString(bytes);
  });
}

void FileParseFromDescriptor(benchmark::State& state) {
  Messages::Vector64 message;
  OverFile(state, [&](int fd, std::size_t) {
    return message.ParseFromFileDescriptor(fd);
  });
}

void FileParseMapped(benchmark::State& state) {
  Messages::Vector64 message;
  OverFile(state, [&](int fd, std::size_t size) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    const bool ok = message.ParseFromArray(mapped, static_cast<int>(size));
    munmap(mapped, size);
    return ok;
  });
}

}  // namespace

void RegisterFileBenchmarks() {
  const std::pair<const char*, void (*)(benchmark::State&)> bodies[] = {
      {"bulk_file/memcpy", &FileMemcpy},
      {"bulk_file/read_then_parse", &FileReadThenParse},
      {"bulk_file/parse_from_descriptor", &FileParseFromDescriptor},
      {"bulk_file/parse_mapped", &FileParseMapped},
  };
  for (const auto& [name, body] : bodies) {
    benchmark::RegisterBenchmark(name, body)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace qarn::bench
