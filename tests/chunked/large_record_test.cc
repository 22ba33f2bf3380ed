// A record beyond the runtime's 2 GiB limit, written to a file and read
// back equal, with the peak memory of the read measured.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "qarnmessages/chunked.h"
#include "spatial.pb.h"

namespace qarn::test {
namespace {

// 600 million node numbers of four varint bytes each: 2.4 GB on the wire.
constexpr int kNodes = 600000000;
constexpr uint64_t kMiB = 1 << 20;

Messages::Topology LargeMesh() {
  Messages::Topology mesh;
  mesh.set_name("large");
  auto* nodes = mesh.mutable_cells()->mutable_node_indices();
  nodes->Reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) nodes->AddAlreadyReserved((1u << 21) + static_cast<uint32_t>(i % 100000007));
  return mesh;
}

// A field of /proc/self/status or /proc/meminfo, in bytes.
uint64_t ProcBytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

TEST(LargeRecord, BeyondTwoGiBRoundTripsInMessagePlusOneChunk) {
  // The original, the record read back and the page cache of the file.
  constexpr uint64_t kNeeded = 8ULL << 30;
  if (ProcBytes("/proc/meminfo", "MemAvailable") < kNeeded) {
    GTEST_SKIP() << "needs " << kNeeded / kMiB << " MiB of available memory";
  }
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/chunked_large_XXXXXX";
  const int out = mkstemp(path.data());
  ASSERT_GE(out, 0);
  ChunkedStatus written;
  {
    const Messages::Topology mesh = LargeMesh();
    ASSERT_GT(mesh.ByteSizeLong(), size_t{1} << 31);
    written = WriteChunked(mesh, out);
  }
  close(out);
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_GT(written.offset, uint64_t{1} << 31);
  EXPECT_GE(written.chunk, 35);

  // Peak resident memory from here on: writing 5 resets it.
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = ProcBytes("/proc/self/status", "VmRSS");
  Messages::Topology read_back;
  const int in = open(path.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  const ChunkedStatus read = ReadChunked(in, &read_back);
  close(in);
  std::remove(path.c_str());
  const uint64_t peak = ProcBytes("/proc/self/status", "VmHWM") - before;
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.chunk, written.chunk);

  // The message counted as its values alone, so that slack capacity left
  // by the runtime's doubling of a list counts against the bound; the
  // constant is the reader's block and the allocator's rounding.
  const uint64_t message = sizeof(uint32_t) * static_cast<uint64_t>(read_back.cells().node_indices().size());
  const uint64_t bound = message + kDefaultChunkBytes + 16 * kMiB;
  EXPECT_LE(peak, bound);
  EXPECT_LE(read_back.SpaceUsedLong(), message + kMiB);
  RecordProperty("peak_mib", std::to_string(peak / kMiB));
  RecordProperty("message_mib", std::to_string(message / kMiB));
  std::printf("peak %llu MiB, message %llu MiB, bound %llu MiB\n", static_cast<unsigned long long>(peak / kMiB),
              static_cast<unsigned long long>(message / kMiB), static_cast<unsigned long long>(bound / kMiB));

  const Messages::Topology original = LargeMesh();
  EXPECT_EQ(read_back.name(), original.name());
  const auto& got = read_back.cells().node_indices();
  const auto& want = original.cells().node_indices();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(uint32_t) * static_cast<size_t>(want.size())), 0);
  EXPECT_EQ(read_back.ByteSizeLong(), original.ByteSizeLong());
}

}  // namespace
}  // namespace qarn::test
