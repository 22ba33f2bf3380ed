// A record of 1 GiB of doubles decoded to text and JSON of 3.6 and 2.8 GB,
// beyond what the runtime's parsers take, encodes back byte for byte; the
// 9 GB text of a 2.5 GiB record encodes --chunked to the chunked writer's
// bytes. Each in little more memory than the record. Over 10 GB of disk
// and a few minutes, so "large".
#include <sys/resource.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "concept.pb.h"
#include "engines/wire_chunks.h"
#include "qarnmessages/chunked.h"
#include "tool_sandbox.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

constexpr uint64_t kDoubles = (uint64_t{1} << 27) - 2;
constexpr uint64_t kChunkedDoubles = uint64_t{5} << 26;
static_assert(kChunkedDoubles <= static_cast<uint64_t>(std::numeric_limits<int>::max()), "one list's Reserve takes an int");
constexpr uint64_t kAllowanceBytes = uint64_t{64} << 20;

double Value(uint64_t i) { return static_cast<double>(i) * 0.7071067811865476 + 1e-3; }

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
    for (uint64_t i = 0; i < count; ++i) block[i] = Value(done + i);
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

// The record's chunks as the chunked writer writes them, and its text as
// decode writes it, each as it is made; returns the record's size.
uint64_t WriteChunksAndText(const std::string& chunks, const std::string& text) {
  Messages::Vector64 record;
  record.set_name("larger");
  record.mutable_values()->Reserve(static_cast<int>(kChunkedDoubles));
  for (uint64_t i = 0; i < kChunkedDoubles; ++i) record.add_values(Value(i));
  const uint64_t record_bytes = record.ByteSizeLong();
  std::ofstream chunked(chunks, std::ios::binary | std::ios::trunc);
  {
    google::protobuf::io::OstreamOutputStream out(&chunked);
    EXPECT_TRUE(qarn::WriteChunked(record, &out).ok());
  }
  chunked.close();
  EXPECT_TRUE(chunked.good());
  record.Clear();
  std::ofstream out(text, std::ios::binary | std::ios::trunc);
  out << "name: \"larger\"\n";
  std::string lines;
  for (uint64_t i = 0; i < kChunkedDoubles; ++i) {
    char number[32];
    char* end = std::to_chars(number, number + sizeof number, Value(i)).ptr;
    lines.append("values: ").append(number, static_cast<size_t>(end - number)).push_back('\n');
    if (lines.size() > (1 << 20)) {
      out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      lines.clear();
    }
  }
  out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  out.close();
  EXPECT_TRUE(out.good());
  return record_bytes;
}

TEST(LargeEncode, TextOfARecordBeyondTwoGibEncodesChunkedAsTheWriterWrites) {
  ToolSandbox box;
  const uint64_t record_bytes = WriteChunksAndText(box.Path("writer.chunks"), box.Path("record.txt"));
  ASSERT_GT(record_bytes, uint64_t{5} << 29);
  ToolResult run = box.Qarnmsg("encode Vector64 record.txt --chunked -o record.chunks");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LE(ChildrenPeakBytes(), record_bytes + kAllowanceBytes);
  run = box.Shell("cmp writer.chunks record.chunks && rm record.txt record.chunks writer.chunks");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Chunks cut from bytes would hold a list longer than any reader merges.
TEST(LargeEncode, ChunksOfAListBeyondTheRuntimesCountAreRefused) {
  const uint64_t count = qarn::kMaxRepeatedElements + 1;
  std::string wire = "\x3a" + qarn::test::Varint(count);
  wire.resize(wire.size() + count, '\x01');
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  const qarn::ChunkedStatus status =
      qarnmsg::WriteWireChunks(Messages::Variables::descriptor(), wire, &stream, qarn::kDefaultChunkBytes);
  EXPECT_EQ(status.error, "Messages.Variables.bool_values would hold more than the 2147483647 elements "
                          "a repeated field of the protobuf runtime holds");
  EXPECT_TRUE(out.empty());
}

}  // namespace
