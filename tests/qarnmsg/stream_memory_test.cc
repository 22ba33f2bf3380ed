// Peak memory of the tool on mapped files stays bounded by what it holds at
// once (a record of a stream, a chunk), whatever the size of the file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "base/limits.h"
#include "fixtures.h"
#include "temp_folder.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// Encode grows its record with realloc, which moves a large block's pages.
// AddressSanitizer's realloc copies the block and keeps the old one in
// quarantine, so there the record is held several times over: encode's
// bound is the release build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReallocCopies = true;
#else
constexpr bool kReallocCopies = false;
#endif

struct ToolRun {
  int status = -1;
  int64_t peak_bytes = 0;
};

// Runs qarnmsg with `args` and takes the child's own peak resident size.
ToolRun RunTool(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), QARNMSG_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ToolRun run;
  const int spawned = posix_spawn(&child, QARNMSG_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_bytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  return run;
}

// As RunTool, with standard input a pipe that `lines` times `line` are
// written into as the tool reads; its peak against the record it makes.
ToolRun RunToolOnPipe(std::vector<std::string> args, const std::string& line, int64_t lines) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The test ignores SIGPIPE to see a failed write; the tool must not inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  args.insert(args.begin(), QARNMSG_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, QARNMSG_BINARY, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  ToolRun run;
  if (spawned == 0) {
    const sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
    std::string piece;
    while (piece.size() < static_cast<size_t>(kMiB)) piece += line;
    const int64_t per_piece = static_cast<int64_t>(piece.size() / line.size());
    bool open = true;
    for (int64_t left = lines; left > 0 && open; left -= per_piece) {
      const size_t bytes = static_cast<size_t>(std::min(left, per_piece)) * line.size();
      for (size_t at = 0; at < bytes && open;) {
        const ssize_t written = ::write(ends[1], piece.data() + at, bytes - at);
        open = written > 0;
        if (open) at += static_cast<size_t>(written);
      }
    }
    ::close(ends[1]);
    ::signal(SIGPIPE, previous);
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) == child) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.peak_bytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
    }
  } else {
    ::close(ends[1]);
  }
  return run;
}

// Text from a pipe is held in memory up to 64 MiB and past it in a
// temporary file that is mapped and given back as it is encoded: the run
// peaks at about the record, as with the text given by name. Held whole,
// 300 MB of text would come on top of the 92 MB record.
TEST(StreamMemory, TextFromAPipeIsEncodedWithinTheRecordAndTheBound) {
  if (kReallocCopies) GTEST_SKIP() << "realloc copies under AddressSanitizer";
  const std::string line = "values: 0.123456789012345\n";
  constexpr int64_t kLines = 11'500'000;
  const int64_t record_bytes = kLines * 8;
  const ToolRun small_run = RunToolOnPipe({"encode", "Vector64", "-"}, line, 1);
  const ToolRun large_run = RunToolOnPipe({"encode", "Vector64", "-"}, line, kLines);
  ASSERT_EQ(small_run.status, 0);
  ASSERT_EQ(large_run.status, 0);
  EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, record_bytes + int64_t{qarnmsg::kHeldStreamBytes})
      << large_run.peak_bytes / kMiB << " MiB for " << kLines * static_cast<int64_t>(line.size()) / kMiB
      << " MiB of text and a record of " << record_bytes / kMiB << " MiB";
}

// Writes `head`, `fill` `count` times, then `tail`, a MiB at a time: this
// process's own peak would count in the tool's, spawned from it.
void WriteFilled(const std::string& path, const std::string& head, const std::string& fill, int64_t count,
                 const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string piece;
  while (piece.size() < static_cast<size_t>(kMiB)) piece += fill;
  const int64_t per_piece = static_cast<int64_t>(piece.size() / fill.size());
  for (int64_t left = count; left > 0; left -= per_piece) {
    out.write(piece.data(), static_cast<std::streamsize>(static_cast<size_t>(std::min(left, per_piece)) * fill.size()));
  }
  out << tail;
}

// A run of blanks or a comment, or one value, may be most of a text: the
// encoder gives the pages of each back as it goes, and copies a value into
// the record without gathering it elsewhere first.
TEST(StreamMemory, EncodeGivesBackLongBlanksCommentsAndValuesAsItReadsThem) {
  if (kReallocCopies) GTEST_SKIP() << "realloc copies under AddressSanitizer";
  const qarn::test::TemporaryFolder folder;
  constexpr int64_t kRun = 200 * kMiB;
  const struct {
    std::string what;
    bool json;
    std::string head, fill, tail;
    int64_t record_bytes;
  } cases[] = {
      {"blanks", false, "name: \"x\"\n", " ", "is_local: true\n", 0},
      {"a comment", false, "name: \"x\" #", "c", "\nis_local: true\n", 0},
      {"a string", false, "name: \"", "a", "\"\n", kRun},
      {"a string of escapes", false, "name: \"", "\\n", "\"\n", kRun / 2},
      {"JSON blanks", true, "{\"name\": \"x\",", " ", "\"isLocal\": true}", 0},
      {"a JSON string", true, "{\"name\": \"", "a", "\"}", kRun},
      {"JSON bytes", true, "{\"payload\": \"", "QUFB", "\"}", kRun / 4 * 3},
  };
  const std::string small = folder.dir() + "/small.txt";
  std::ofstream(small) << "name: \"x\"\n";
  const ToolRun small_run = RunTool({"encode", "File", small, "-o", folder.dir() + "/small.bin"});
  ASSERT_EQ(small_run.status, 0);
  for (const auto& c : cases) {
    const std::string text = folder.dir() + "/long.txt";
    WriteFilled(text, c.head, c.fill, kRun / static_cast<int64_t>(c.fill.size()), c.tail);
    std::vector<std::string> args = {"encode", "File", text, "-o", folder.dir() + "/long.bin"};
    if (c.json) args.push_back("--json");
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << c.what;
    EXPECT_LT(run.peak_bytes - small_run.peak_bytes, c.record_bytes + 64 * kMiB)
        << c.what << ": " << run.peak_bytes / kMiB << " MiB for a record of " << c.record_bytes / kMiB << " MiB";
  }
}

TEST(StreamMemory, DelimitedCheckOfAMappedFileDoesNotGrowWithTheStream) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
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
  const ToolRun short_run = RunTool({"check", "--delimited", "System", dir + "/short.bin"});
  const ToolRun long_run = RunTool({"check", "--delimited", "System", dir + "/long.bin"});
  ASSERT_EQ(short_run.status, 0);
  ASSERT_EQ(long_run.status, 0);
  // Mapped pages that were read count as resident until given back: had
  // they been kept, the long stream would peak about 159 MiB higher.
  EXPECT_LT(long_run.peak_bytes - short_run.peak_bytes, 32 * kMiB)
      << "peak of a 1 MiB stream " << short_run.peak_bytes / kMiB << " MiB, of a " << kBlocks << " MiB one "
      << long_run.peak_bytes / kMiB << " MiB";
}

// Chunks of a Vector64 with `chunks` x `per_chunk` doubles, written a chunk
// at a time: the test process itself must stay small, since a spawned
// child's peak starts from the parent's.
void WriteChunkedValues(const std::string& path, int chunks, int per_chunk) {
  const int number = Messages::Vector64::descriptor()->FindFieldByName("values")->number();
  std::string list(static_cast<size_t>(per_chunk) * 8, '\0');
  for (int i = 0; i < per_chunk; ++i) {
    const double value = 0.5 + i;
    std::memcpy(&list[static_cast<size_t>(i) * 8], &value, 8);
  }
  const std::string chunk =
      qarn::test::LengthPrefixed(qarn::test::LengthDelimitedKey(number) + qarn::test::LengthPrefixed(list));
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < chunks; ++i) out << chunk;
}

// A list that chunks append to would grow by doubling: merged in 1 MiB
// chunks, 160 MB of doubles would peak near 256 MB of list, and higher
// while the old buffer is copied. A field picked out of the record must not
// copy the rest of it either.
TEST(StreamMemory, MergingAChunkedRecordHoldsItsListsOnce) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
  constexpr int kChunks = 160;
  constexpr int kPerChunk = 1 << 17;
  WriteChunkedValues(dir + "/small.chunked", 1, 1);
  WriteChunkedValues(dir + "/values.chunked", kChunks, kPerChunk);
  const int64_t list_bytes = int64_t{kChunks} * kPerChunk * 8;
  // "FILE" stands for the chunked record. One element of it is copied alone.
  const std::vector<std::vector<std::string>> commands = {
      {"check", "Vector64", "FILE", "--chunked"},
      {"unchunk", "Vector64", "FILE"},
      {"decode", "Vector64", "FILE", "--chunked", "--field", "values[5]"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> small_args = command;
    std::vector<std::string> large_args = command;
    small_args[2] = dir + "/small.chunked";
    large_args[2] = dir + "/values.chunked";
    if (command[0] == "decode") small_args.back() = "values[0]";
    const ToolRun small_run = RunTool(small_args);
    const ToolRun large_run = RunTool(large_args);
    ASSERT_EQ(small_run.status, 0) << command[0];
    ASSERT_EQ(large_run.status, 0) << command[0];
    EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, list_bytes + 32 * kMiB)
        << command[0] << ": " << large_run.peak_bytes / kMiB << " MiB for " << list_bytes / kMiB << " MiB of values";
  }
}


// info walks each chunk as it comes: the lists it reports are counts and
// extremes, never the values.
TEST(StreamMemory, InfoOfAChunkedRecordDoesNotHoldItsLists) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
  constexpr int kChunks = 160;
  constexpr int kPerChunk = 1 << 17;
  WriteChunkedValues(dir + "/small.chunked", 1, 1);
  WriteChunkedValues(dir + "/values.chunked", kChunks, kPerChunk);
  const ToolRun small_run = RunTool({"info", "Vector64", dir + "/small.chunked", "--chunked"});
  const ToolRun large_run = RunTool({"info", "Vector64", dir + "/values.chunked", "--chunked"});
  ASSERT_EQ(small_run.status, 0);
  ASSERT_EQ(large_run.status, 0);
  EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, 32 * kMiB)
      << large_run.peak_bytes / kMiB << " MiB for " << int64_t{kChunks} * kPerChunk * 8 / kMiB << " MiB of values";
}

// A chunked record whose chunks continue each other in order (here one list
// cut across 160 chunks of 1 MiB) is decoded, checked and unchunked chunk by
// chunk, in the memory of one chunk, where the merge held all 160 MiB of
// values.
TEST(StreamMemory, ChunksThatContinueInOrderAreReadInTheMemoryOfOneChunk) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
  WriteChunkedValues(dir + "/small.chunked", 1, 1);
  WriteChunkedValues(dir + "/values.chunked", 160, 1 << 17);
  const std::vector<std::vector<std::string>> commands = {
      {"check", "Vector64", "FILE", "--chunked"},
      {"decode", "Vector64", "FILE", "--chunked", "-o", "/dev/null"},
      {"decode", "Vector64", "FILE", "--chunked", "--json", "-o", "/dev/null"},
      {"unchunk", "Vector64", "FILE"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> small_args = command;
    std::vector<std::string> large_args = command;
    small_args[2] = dir + "/small.chunked";
    large_args[2] = dir + "/values.chunked";
    const ToolRun small_run = RunTool(small_args);
    const ToolRun large_run = RunTool(large_args);
    ASSERT_EQ(small_run.status, 0) << command[0];
    ASSERT_EQ(large_run.status, 0) << command[0];
    EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, 32 * kMiB)
        << command[0] << " " << command.back() << ": " << large_run.peak_bytes / kMiB << " MiB against "
        << small_run.peak_bytes / kMiB << " MiB for one value";
  }
}

// An Elements of `bytes` bytes of node indices, each 129 in two bytes,
// written a piece at a time: every byte is read to walk them.
void WriteIndices(std::ofstream& out, int64_t bytes) {
  const int number = Messages::Elements::descriptor()->FindFieldByName("node_indices")->number();
  out << qarn::test::LengthDelimitedKey(number) << qarn::test::Varint(static_cast<uint64_t>(bytes));
  std::string piece(8 << 20, '\0');
  for (size_t i = 0; i < piece.size(); i += 2) {
    piece[i] = '\x81';
    piece[i + 1] = '\x01';
  }
  for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(piece.size())) {
    out.write(piece.data(), static_cast<std::streamsize>(std::min<int64_t>(bytes - written, piece.size())));
  }
}

void WritePlainIndices(const std::string& path, int64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  WriteIndices(out, bytes);
}

// `chunks` chunks of one list of indices each, `bytes` of them per chunk.
void WriteChunkedIndices(const std::string& path, int chunks, int64_t bytes) {
  const int number = Messages::Elements::descriptor()->FindFieldByName("node_indices")->number();
  const uint64_t chunk_bytes = qarn::test::LengthDelimitedKey(number).size() +
                               qarn::test::Varint(static_cast<uint64_t>(bytes)).size() + static_cast<uint64_t>(bytes);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < chunks; ++i) {
    out << qarn::test::Varint(chunk_bytes);
    WriteIndices(out, bytes);
  }
}

// check, stats and info of a mapped record give its pages back behind their walk,
// as decode does: kept, all 160 MiB of them would stay resident.
TEST(StreamMemory, CheckStatsAndInfoOfAMappedRecordGiveItsPagesBack) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
  WritePlainIndices(dir + "/small.bin", 2);
  WritePlainIndices(dir + "/values.bin", 160 * kMiB);
  for (const char* command : {"check", "stats", "info"}) {
    const ToolRun small_run = RunTool({command, "Elements", dir + "/small.bin"});
    const ToolRun large_run = RunTool({command, "Elements", dir + "/values.bin"});
    ASSERT_EQ(small_run.status, 0) << command;
    ASSERT_EQ(large_run.status, 0) << command;
    EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, 32 * kMiB)
        << command << ": " << large_run.peak_bytes / kMiB << " MiB against " << small_run.peak_bytes / kMiB
        << " MiB for one index";
  }
}

// check --chunked and unchunk walk each chunk twice, to check it and to size
// the merged record, and unchunk a third time to write it; they give its
// pages back behind every walk: kept, one chunk of 60 MiB would stay
// resident.
TEST(StreamMemory, ChunkedReadersGiveBackTheChunkTheyWalk) {
  const qarn::test::TemporaryFolder folder;
  const std::string& dir = folder.dir();
  WriteChunkedIndices(dir + "/small.chunked", 1, 2);
  WriteChunkedIndices(dir + "/indices.chunked", 2, 60 * kMiB);
  const std::vector<std::vector<std::string>> commands = {
      {"check", "Elements", "FILE", "--chunked"},
      {"unchunk", "Elements", "FILE"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> small_args = command;
    std::vector<std::string> large_args = command;
    small_args[2] = dir + "/small.chunked";
    large_args[2] = dir + "/indices.chunked";
    const ToolRun small_run = RunTool(small_args);
    const ToolRun large_run = RunTool(large_args);
    ASSERT_EQ(small_run.status, 0) << command[0];
    ASSERT_EQ(large_run.status, 0) << command[0];
    EXPECT_LT(large_run.peak_bytes - small_run.peak_bytes, 32 * kMiB)
        << command[0] << ": " << large_run.peak_bytes / kMiB << " MiB against " << small_run.peak_bytes / kMiB
        << " MiB for one index";
  }
}

}  // namespace
