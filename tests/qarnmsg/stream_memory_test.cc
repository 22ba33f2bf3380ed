// `check --delimited` of a mapped stream file: peak memory stays bounded by
// the records, whatever the length of the stream.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "fixtures.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

struct ToolRun {
  int status = -1;
  int64_t peak_bytes = 0;
};

// Runs `qarnmsg check --delimited System PATH` and takes the child's own
// peak resident size from wait4.
ToolRun CheckStream(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string binary = QARNMSG_BINARY;
  std::string args[] = {binary, "check", "--delimited", "System", path};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
  pid_t child = 0;
  ToolRun run;
  const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_bytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  return run;
}

TEST(StreamMemory, DelimitedCheckOfAMappedFileDoesNotGrowWithTheStream) {
  char pattern[] = "/tmp/qarnmsg_memory_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // About 1 MiB of small records, written once and 160 times over.
  std::string block;
  {
    const Messages::System record = qarnmsg::testing::TypicalSystem();
    std::ostringstream out;
    while (out.tellp() < kMiB) google::protobuf::util::SerializeDelimitedToOstream(record, &out);
    block = out.str();
  }
  constexpr int kBlocks = 160;
  {
    std::ofstream(dir + "/short.bin", std::ios::binary) << block;
    std::ofstream long_stream(dir + "/long.bin", std::ios::binary);
    for (int i = 0; i < kBlocks; ++i) long_stream << block;
  }
  const ToolRun short_run = CheckStream(dir + "/short.bin");
  const ToolRun long_run = CheckStream(dir + "/long.bin");
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_EQ(short_run.status, 0);
  ASSERT_EQ(long_run.status, 0);
  // Mapped pages that were read count as resident until given back: had
  // they been kept, the long stream would peak about 159 MiB higher.
  EXPECT_LT(long_run.peak_bytes - short_run.peak_bytes, 32 * kMiB)
      << "peak of a 1 MiB stream " << short_run.peak_bytes / kMiB << " MiB, of a " << kBlocks << " MiB one "
      << long_run.peak_bytes / kMiB << " MiB";
}

}  // namespace
