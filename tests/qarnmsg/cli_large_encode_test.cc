// A record of 1 GiB of doubles decoded to text and JSON of 3.6 and 2.8 GB,
// beyond what the runtime's parsers take, encodes back byte for byte in
// little more memory than the record. Several GB of disk and a minute or
// two, so "large".
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

constexpr uint64_t kDoubles = (uint64_t{1} << 27) - 2;
constexpr uint64_t kAllowanceBytes = uint64_t{64} << 20;

// Vector64 { name: "large" values: ... } as the runtime serializes it, written
// as it is made. The values have many digits, so the text is long.
uint64_t WriteRecord(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string name = "large";
  std::string head = "\x0a" + qarn::test::Varint(name.size()) + name;
  head += "\x52" + qarn::test::Varint(kDoubles * sizeof(double));
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::vector<double> block(1 << 16);
  for (uint64_t done = 0; done < kDoubles; done += block.size()) {
    const uint64_t count = std::min<uint64_t>(block.size(), kDoubles - done);
    for (uint64_t i = 0; i < count; ++i) block[i] = static_cast<double>(done + i) * 0.7071067811865476 + 1e-3;
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count * sizeof(double)));
  }
  out.close();
  EXPECT_TRUE(out.good());
  return head.size() + kDoubles * sizeof(double);
}

// The largest peak resident memory of the children waited for so far.
uint64_t ChildrenPeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(LargeEncode, TextAndJsonBeyondTwoGibEncodeToTheRecordInBoundedMemory) {
  ToolSandbox box;
  const uint64_t record_bytes = WriteRecord(box.Path("record.bin"));
  for (const std::string format : {"", " --json"}) {
    ToolResult run = box.Qarnmsg("decode Vector64 record.bin" + format + " -o record.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    run = box.Shell("stat -c %s record.txt");
    // Beyond what the runtime's parsers take.
    ASSERT_GT(std::stoull(run.out), uint64_t{2} << 30) << format;
    run = box.Qarnmsg("encode Vector64 record.txt" + format + " -o back.bin");
    ASSERT_EQ(run.status, 0) << format << ": " << run.err;
    EXPECT_LE(ChildrenPeakBytes(), record_bytes + kAllowanceBytes) << format;
    run = box.Shell("cmp record.bin back.bin && rm record.txt back.bin");
    EXPECT_EQ(run.status, 0) << format << ": " << run.out << run.err;
  }
}

}  // namespace
