// Inputs that cannot be mapped (standard input from a pipe, a named pipe)
// read as the same file given by name, held in memory or, past the bound,
// in a temporary file; a temporary file that cannot be made or written is
// one error line.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/limits.h"
#include "tool_sandbox.h"
#include "vector.pb.h"

namespace {

using qarnmsg::kHeldStreamBytes;
using qarnmsg::testing::ToolResult;

// Every occurrence of `name` in `text` as IN, so that runs that name their
// input differently compare.
std::string Anonymous(std::string text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 2)) {
    text.replace(at, name.size(), "IN");
  }
  return text;
}

// Numbers that differ line by line, so that a piece lost, doubled or moved
// where the stream goes to disk changes the record.
std::string TextOfAtLeast(uint64_t bytes) {
  std::string text;
  for (uint64_t i = 0; text.size() <= bytes; ++i) text += "values: " + std::to_string(i) + "\n";
  return text;
}

std::string JsonOfAtLeast(uint64_t bytes) {
  std::string json = "{\"values\": [0";
  for (uint64_t i = 1; json.size() <= bytes; ++i) json += "," + std::to_string(i);
  return json + "]}\n";
}

std::string RecordOfAtLeast(uint64_t bytes) {
  Messages::Vector64 vector;
  vector.set_name("spooled");
  for (uint64_t i = 0; i * 8 <= bytes; ++i) vector.add_values(static_cast<double>(i) / 3);
  return vector.SerializeAsString();
}

class UnmappedInput : public ::testing::Test {
 protected:
  // What a shell line leaves: status, output and errors with the input's
  // name taken out, and the file it wrote.
  struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::string written;
  };

  Outcome Run(const std::string& line, const std::string& name) const {
    const ToolResult run = box_.Shell(line);
    Outcome outcome{run.status, Anonymous(run.out, name), Anonymous(run.err, name), {}};
    struct stat status {};
    if (::stat(box_.Path("out").c_str(), &status) == 0) {
      outcome.written = box_.Read("out");
      std::remove(box_.Path("out").c_str());
    }
    return outcome;
  }

  qarnmsg::testing::ToolSandbox box_;
};

TEST_F(UnmappedInput, PipesReadAsTheFileGivenByName) {
  box_.Write("small.txt", TextOfAtLeast(100));
  box_.Write("large.txt", TextOfAtLeast(kHeldStreamBytes));
  box_.Write("small.json", JsonOfAtLeast(100));
  box_.Write("large.json", JsonOfAtLeast(kHeldStreamBytes));
  box_.Write("small.bin", RecordOfAtLeast(100));
  const std::string large = RecordOfAtLeast(kHeldStreamBytes);
  box_.Write("large.bin", large);
  box_.Write("cut.bin", large.substr(0, large.size() - 3));
  ASSERT_EQ(::mkfifo(box_.Path("in.fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(box_.Path("spool").c_str(), 0700), 0);
  const struct {
    std::string command;  // IN stands for the input
    std::vector<std::string> inputs;
  } cases[] = {
      {"encode Vector64 IN -o out", {"small.txt", "large.txt"}},
      {"encode Vector64 IN --json -o out", {"small.json", "large.json"}},
      {"encode Vector64 IN --chunked --chunk-size 1M -o out", {"small.txt", "large.txt"}},
      {"decode Vector64 IN -o out", {"small.bin", "large.bin"}},
      {"check Vector64 IN", {"small.bin", "large.bin", "cut.bin"}},
      {"identify IN --json", {"small.bin", "large.bin", "cut.bin"}},
  };
  for (const auto& c : cases) {
    for (const std::string& input : c.inputs) {
      const std::string command = Anonymous(c.command, "IN");
      const auto with = [&](const std::string& name) {
        std::string line = c.command;
        line.replace(line.find("IN"), 2, name);
        return "TMPDIR=spool \"$Q\" " + line;
      };
      const Outcome by_name = Run(with(input), input);
      const std::string what = c.command + " on " + input;
      if (input.rfind("cut", 0) == 0) {
        EXPECT_EQ(by_name.status, 1) << what;
      } else {
        EXPECT_EQ(by_name.status, 0) << what << ": " << by_name.err;
      }
      const Outcome piped = Run("cat " + input + " | " + with("-"), "<stdin>");
      const Outcome fifo = Run("{ cat " + input + " > in.fifo & " + with("in.fifo") + "; s=$?; wait; exit $s; }", "in.fifo");
      for (const Outcome* other : {&piped, &fifo}) {
        const std::string how = what + (other == &piped ? " through -" : " through a named pipe");
        EXPECT_EQ(other->status, by_name.status) << how;
        EXPECT_EQ(other->out, by_name.out) << how;
        EXPECT_EQ(other->err, by_name.err) << how;
        EXPECT_TRUE(other->written == by_name.written) << how << ": " << other->written.size() << " bytes written, "
                                                       << by_name.written.size() << " from the file";
      }
      EXPECT_EQ(box_.Shell("ls -A spool").out, "") << what;
    }
  }
}

// No way to fill a disk without privileges: a missing folder, a file, and
// the file-size limit (whose write fails as a full disk's does) stand in.
TEST_F(UnmappedInput, TemporaryFileThatCannotBeMadeOrWrittenIsOneErrorLine) {
  box_.Write("large.txt", TextOfAtLeast(kHeldStreamBytes));
  ASSERT_EQ(::mkdir(box_.Path("spool").c_str(), 0700), 0);
  const std::string why =
      " (a stream past " + std::to_string(kHeldStreamBytes >> 20) + " MiB is held there, to be read as a mapped file): ";
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"cat large.txt | TMPDIR=missing \"$Q\" encode Vector64 - -o out",
       "qarnmsg: <stdin>: cannot create a temporary file in missing" + why + "No such file or directory\n"},
      {"cat large.txt | TMPDIR=large.txt \"$Q\" encode Vector64 - -o out",
       "qarnmsg: <stdin>: cannot create a temporary file in large.txt" + why + "Not a directory\n"},
      {"cat large.txt | (ulimit -f 1024; TMPDIR=spool exec \"$Q\" encode Vector64 - -o out)",
       "qarnmsg: <stdin>: cannot write a temporary file in spool" + why + "File too large\n"},
      {"cat large.txt | (ulimit -f 1024; TMPDIR=spool exec \"$Q\" check Vector64 -)",
       "qarnmsg: <stdin>: cannot write a temporary file in spool" + why + "File too large\n"},
  };
  const std::vector<std::string> files = box_.Files();
  for (const auto& c : cases) {
    const ToolResult run = box_.Shell(c.line);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.err, c.error) << c.line;
    EXPECT_EQ(box_.Files(), files) << c.line;
    EXPECT_EQ(box_.Shell("ls -A spool").out, "") << c.line;
  }
}

}  // namespace
