// A chunked record whose list would pass the 2^31-1 elements a repeated
// field holds: every reader of the tool refuses it, naming the chunk and the
// field, writes nothing and exits 1. From a file the first pass finds it;
// from a pipe, the chunk that passes the limit is refused before it is merged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sparse_chunks.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

constexpr uint64_t kLimit = 2147483647;

class ListLimit : public ::testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override { qarn::test::WriteSparseBoolChunks(box_.Path("big.chunks"), GetParam(), kPerChunk); }

  // Chunk 31 takes the list to 32 * 64 Mi = 2^31 elements.
  static std::string Refusal(const std::string& name) {
    const uint64_t chunk = kLimit / kPerChunk;
    const uint64_t record_offset = chunk * (4 + 1 + 4 + kPerChunk) + 4;
    return "qarnmsg: " + name + ": chunk " + std::to_string(chunk) + ": offset " + std::to_string(record_offset) +
           ": Messages.Variables.bool_values would hold " + std::to_string((chunk + 1) * kPerChunk) +
           " elements, more than the 2147483647 a repeated field of the protobuf runtime holds\n";
  }

  static constexpr uint64_t kPerChunk = qarn::test::kBoolsPerChunk;
  ToolSandbox box_;
};

TEST_P(ListLimit, EveryChunkedReaderOfAFileRefusesAndWritesNothing) {
  for (const char* args : {"check Variables big.chunks --chunked", "decode Variables big.chunks --chunked -o out",
                           "decode Variables big.chunks --chunked --json -o out", "unchunk Variables big.chunks -o out"}) {
    SCOPED_TRACE(args);
    const ToolResult run = box_.Qarnmsg(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Refusal("big.chunks"));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(box_.Files(), std::vector<std::string>{"big.chunks"});
  }
  // check --json writes its verdict too, the refusal its reason.
  const std::string refusal = Refusal("big.chunks");
  const std::string reason = refusal.substr(std::string("qarnmsg: big.chunks: ").size(),
                                            refusal.size() - std::string("qarnmsg: big.chunks: ").size() - 1);
  const ToolResult run = box_.Qarnmsg("check Variables big.chunks --chunked --json");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, refusal);
  EXPECT_EQ(run.out, "{\"input\":\"big.chunks\",\"type\":\"Messages.Variables\",\"verdict\":\"invalid\",\"reason\":\"" +
                         reason + "\"}\n");
}

// Each merges 2 GiB first: one case is enough.
class ListLimitThroughPipe : public ListLimit {};

TEST_P(ListLimitThroughPipe, ReadersRefuseTheChunkThatPassesTheLimit) {
  for (const char* args : {"check Variables - --chunked", "unchunk Variables - -o out"}) {
    SCOPED_TRACE(args);
    const ToolResult run = box_.Shell(std::string("cat big.chunks | \"$Q\" ") + args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Refusal("<stdin>"));
    EXPECT_EQ(box_.Files(), std::vector<std::string>{"big.chunks"});
  }
}

// A thousand past the limit, which the tool took for a record; a whole
// chunk past it, where the runtime's merge wrote past the list.
INSTANTIATE_TEST_SUITE_P(Elements, ListLimit, ::testing::Values(kLimit + 1000, kLimit + (uint64_t{64} << 20)));
INSTANTIATE_TEST_SUITE_P(Elements, ListLimitThroughPipe, ::testing::Values(kLimit + (uint64_t{64} << 20)));

}  // namespace
