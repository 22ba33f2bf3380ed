// A record of 1 GiB of doubles decoded to text and JSON of 3.6 and 2.8 GB,
// beyond what the runtime's parsers take, encodes back byte for byte, and
// the text to what protoc --encode writes and --chunked to the chunked
// writer's bytes; the 9 GB text of a 2.5 GiB record encodes --chunked to
// the chunked writer's bytes. Each in little more memory than the record.
// Over 10 GB of disk and a few minutes, so "large".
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

// The chunked writer's bytes of the record in `record`.
void WriteWriterChunks(const std::string& record, const std::string& chunks) {
  Messages::Vector64 parsed;
  {
    std::ifstream in(record, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(in.good());
    ASSERT_TRUE(parsed.ParseFromString(bytes));
  }
  std::ofstream chunked(chunks, std::ios::binary | std::ios::trunc);
  {
    google::protobuf::io::OstreamOutputStream out(&chunked);
    ASSERT_TRUE(qarn::WriteChunked(parsed, &out).ok());
  }
  chunked.close();
  EXPECT_TRUE(chunked.good());
}

TEST(LargeEncode, TextAndJsonBeyondTwoGibEncodeToTheRecordInBoundedMemory) {
  ToolSandbox box;
  const uint64_t record_bytes = WriteRecord(box.Path("record.bin"));
  // A child's peak counts this process's own peak before its exec, so the
  // writer's chunks are made after the last run that is measured; and the
  // text goes last, as protoc's run ends it.
  for (const std::string format : {"json", "text"}) {
    const std::string option = format == "json" ? " --json" : "";
    ToolResult run = box.Qarnmsg("decode Vector64 record.bin" + option + " -o record.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    run = box.Shell("stat -c %s record.txt");
    // Beyond what the runtime's parsers take.
    ASSERT_GT(std::stoull(run.out), uint64_t{2} << 30) << format;
    run = box.Qarnmsg("encode Vector64 record.txt" + option + " -o back.bin");
    ASSERT_EQ(run.status, 0) << format << ": " << run.err;
    EXPECT_LE(ChildrenPeakBytes(), record_bytes + kAllowanceBytes) << format;
    run = box.Shell("cmp record.bin back.bin && rm back.bin");
    EXPECT_EQ(run.status, 0) << format << ": " << run.out << run.err;
    run = box.Qarnmsg("encode Vector64 record.txt" + option + " --chunked -o " + format + ".chunks");
    ASSERT_EQ(run.status, 0) << format << " --chunked: " << run.err;
    EXPECT_LE(ChildrenPeakBytes(), record_bytes + kAllowanceBytes) << format << " --chunked";
    if (format == "text") {
      run = box.Shell("'" QARN_PROTOC "' -I '" QARN_SCHEMA_DIR
                      "' --encode=Messages.Vector64 vector.proto < record.txt > protoc.bin && cmp record.bin protoc.bin");
      EXPECT_EQ(run.status, 0) << "protoc --encode: " << run.out << run.err;
    }
    box.Shell("rm -f record.txt protoc.bin");
  }
  WriteWriterChunks(box.Path("record.bin"), box.Path("writer.chunks"));
  for (const std::string format : {"json", "text"}) {
    const ToolResult run = box.Shell("cmp writer.chunks " + format + ".chunks");
    EXPECT_EQ(run.status, 0) << format << " --chunked: " << run.out << run.err;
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
