// The executable where its environment fails: full and closed outputs,
// inputs that fail, shrink or stand at an offset, links, signals. Each case
// asserts the exit status, the one error line, that OUT is intact and that
// no temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the qarnmsg binary as a separate process while its surroundings are made to fail, by two
// routes. Cases that fit a shell line go through box_ and look at a finished run; cases that need
// a pipe, a signal or a change in mid-run use Start, then Wait, then TakeChildErrors, in that
// order. SetUp notes which files the folder holds and ExpectNothingLost compares with that list,
// so a test has to remove whatever it added itself before calling it.
constexpr char kPrevious[] = "previous contents\n";

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each test gets a fresh sandbox with a valid record, a stream of 200 copies of it, its text form
// and an out.txt that failed runs must not touch.
class FailingEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = qarnmsg::testing::TypicalSystem().SerializeAsString();
    box_.Write("system.bin", record_);
    ASSERT_LT(record_.size(), 128u);
    box_.Write("stream.bin", Repeat(qarn::test::LengthPrefixed(record_), 200));
    ASSERT_EQ(box_.Qarnmsg("decode System system.bin -o system.txt").status, 0);
    box_.Write("other.bin", Hex("0A 02 10 01"));
    box_.Write("out.txt", kPrevious);
    // Taken last, so that it holds all the files written above. Hidden names are listed too, which
    // is how a leftover temporary file shows up.
    files_ = box_.Files();
  }

  // The failed run left OUT as it was and nothing beside it.
  void ExpectNothingLost(const std::string& what) const {
    EXPECT_EQ(box_.Read("out.txt"), kPrevious) << what;
    EXPECT_EQ(box_.Files(), files_) << what;
  }

  // Starts qarnmsg with `args` in the sandbox, its output and errors in
  // .child_out and .child_err; `prepare` runs in the child before exec.
  template <typename Prepare>
  pid_t Start(const std::vector<std::string>& args, Prepare prepare) const {
    // The parent returns at once with the pid, which the caller must hand to Wait. All that
    // follows runs in the child and ends in exec or _exit, so the child never returns into the
    // test.
    const pid_t child = ::fork();
    if (child != 0) return child;
    // Names in `args` are relative to the sandbox and appear that way in error lines. 126 here and
    // 127 after a failed exec lie outside the 0, 1 and 2 that the tests expect.
    if (::chdir(box_.dir().c_str()) != 0) ::_exit(126);
    const int out = ::open(".child_out", O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int err = ::open(".child_err", O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Killed by SIGQUIT, SIGSEGV or SIGABRT, the child must not drop a core file here.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Runs after the redirections and just before exec, so it can replace standard input or set a
    // signal to be ignored; both carry over exec.
    prepare();
    // execv wants a null-terminated array of mutable pointers. They point into `args`, which must
    // stay alive until the exec.
    std::vector<char*> argv{const_cast<char*>("qarnmsg")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(QARNMSG_BINARY, argv.data());
    ::_exit(127);
  }
  pid_t Start(const std::vector<std::string>& args) const {
    return Start(args, [] {});
  }

  // The child's wait status; a child still running after 60 s is killed.
  static int Wait(pid_t child) {
    // WNOHANG polls instead of blocking: 6000 rounds of 10 ms make the 60 s. A successful waitpid
    // reaps the child, so Wait works once per pid.
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
      if (::waitpid(child, &status, WNOHANG) == child) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "qarnmsg did not finish";
    return status;
  }

  // The child's stderr, taken out of the folder.
  std::string TakeChildErrors() const {
    // Call this after Wait, since a running child may not have written its error line yet.
    const std::string err = box_.Read(".child_err");
    std::remove(box_.Path(".child_out").c_str());
    std::remove(box_.Path(".child_err").c_str());
    return err;
  }

  bool ShowsUp(const std::string& name_prefix) const {
    for (const std::string& name : box_.Files()) {
      if (name.rfind(name_prefix, 0) == 0) return true;
    }
    return false;
  }

  qarnmsg::testing::ToolSandbox box_;
  std::string record_;
  std::vector<std::string> files_;
};

TEST_F(FailingEnvironment, OutputThatFailsIsAnErrorNamingIt) {
  // Writing to /dev/full fails with ENOSPC; after >&- descriptor 1 is closed and a write gives
  // EBADF.
  const std::string full = "qarnmsg: <stdout>: write failed: No space left on device\n";
  const std::string closed = "qarnmsg: <stdout>: write failed: Bad file descriptor\n";
  // The last case caps the size of the files the tool may write, and the text of 200 records
  // passes the cap. The kernel then raises SIGXFSZ, and the write returns EFBIG only if that
  // signal does not end the tool.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"\"$Q\" check System system.bin > /dev/full", full},
      {"\"$Q\" stats System system.bin > /dev/full", full},
      {"\"$Q\" schema > /dev/full", full},
      {"\"$Q\" diff System system.bin other.bin > /dev/full", full},
      {"\"$Q\" decode System system.bin > /dev/full", full},
      {"\"$Q\" decode --raw system.bin > /dev/full", full},
      {"\"$Q\" encode System system.txt > /dev/full", full},
      {"\"$Q\" check System system.bin >&-", closed},
      {"\"$Q\" check System stream.bin --delimited >&-", closed},
      {"\"$Q\" stats System system.bin >&-", closed},
      {"\"$Q\" schema Revision >&-", closed},
      {"\"$Q\" diff System system.bin other.bin >&-", closed},
      {"\"$Q\" decode System system.bin >&-", closed},
      {"\"$Q\" decode --raw system.bin >&-", closed},
      {"\"$Q\" decode System system.bin -o /dev/full", "qarnmsg: /dev/full: write failed: No space left on device\n"},
      {"(ulimit -f 4; exec \"$Q\" decode System stream.bin --delimited -o out.txt)",
       "qarnmsg: out.txt: write failed: File too large\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Shell(c.line);
    // Status 2 is for an environment that fails, 1 for input that is not valid.
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.err, c.error) << c.line;
    ExpectNothingLost(c.line);
  }
}

// A verdict of invalid input that goes to an output that fails: its error
// line still reaches standard error, and the status is that of the failed
// write, not the 1 that would say the verdict was delivered.
TEST_F(FailingEnvironment, VerdictWhoseOutputFailsIsNotTakenForDelivered) {
  box_.Write("cut.bin", record_.substr(0, 5));
  box_.Write("cut_stream.bin", box_.Read("stream.bin").substr(0, 40));
  box_.Write("empty.chunks", "");
  // Field 1 announces 5 bytes (0A 05) but only one follows, so no type can read it.
  box_.Write("unread.bin", Hex("0A 05 01"));
  const std::string full = "qarnmsg: <stdout>: write failed: No space left on device\n";
  const std::string closed = "qarnmsg: <stdout>: write failed: Bad file descriptor\n";
  // These runs have a working output and supply the verdict's error line. The cases below expect
  // the same line, followed by the write error.
  ToolResult cut = box_.Qarnmsg("check System cut.bin");
  ToolResult cut_stream = box_.Qarnmsg("check System cut_stream.bin --delimited");
  ToolResult no_chunk = box_.Qarnmsg("check System empty.chunks --chunked");
  ToolResult unread = box_.Qarnmsg("identify unread.bin");
  for (const ToolResult* verdict : {&cut, &cut_stream, &no_chunk, &unread}) {
    ASSERT_EQ(verdict->status, 1) << verdict->err;
    ASSERT_EQ(Lines(verdict->err), 1u) << verdict->err;
  }
  // The first six cases have invalid input and expect two lines; the other six have valid input,
  // so the write error stands alone.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"\"$Q\" check System cut.bin --json > /dev/full", cut.err + full},
      {"\"$Q\" check System cut_stream.bin --delimited --json > /dev/full", cut_stream.err + full},
      {"\"$Q\" check System cut_stream.bin --delimited --json >&-", cut_stream.err + closed},
      {"\"$Q\" check System empty.chunks --chunked --json > /dev/full", no_chunk.err + full},
      {"\"$Q\" identify unread.bin --json > /dev/full", unread.err + full},
      {"\"$Q\" identify unread.bin > /dev/full", unread.err + full},
      {"\"$Q\" check System system.bin --json > /dev/full", full},
      {"\"$Q\" check System stream.bin --delimited --json > /dev/full", full},
      {"\"$Q\" identify system.bin --json > /dev/full", full},
      {"\"$Q\" info System system.bin --json > /dev/full", full},
      {"\"$Q\" stats System system.bin --json > /dev/full", full},
      {"\"$Q\" diff System system.bin other.bin --json > /dev/full", full},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Shell(c.line);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.err, c.error) << c.line;
  }
}

TEST_F(FailingEnvironment, FullFileSystemLeavesOutputIntact) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string small = box_.Path("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  // 16 KiB has room for the small out.txt but not for the text of 200 records beside it. Root may
  // still be refused a mount, as in many containers.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "no tmpfs mount here";
  box_.Write("small/out.txt", kPrevious);
  const ToolResult run = box_.Qarnmsg("decode System stream.bin --delimited -o small/out.txt");
  // Both looks into the folder come before umount, after which its files are gone.
  const std::string left = box_.Read("small/out.txt");
  const ToolResult listing = box_.Shell("ls -A small");
  ::umount(small.c_str());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: small/out.txt: write failed: No space left on device\n");
  EXPECT_EQ(left, kPrevious);
  EXPECT_EQ(listing.out, "out.txt\n");
}

TEST_F(FailingEnvironment, InputsWithoutASizeOrAtAnOffsetAreReadFromWhereTheyStand) {
  ToolResult run = box_.Qarnmsg("encode Revision /proc/self/status -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("qarnmsg: /proc/self/status: not a valid Messages.Revision in text format: line 1"));
  EXPECT_EQ(Lines(run.err), 1u);
  ExpectNothingLost("/proc input");

  // The shell's read takes the 12 bytes of the header line and leaves the shared file offset
  // behind them. The tool must start at offset 12, not 0, or it would read the header as part of
  // the record.
  box_.Write("header.bin", "header line\n" + record_);
  run = box_.Shell("{ read -r header; \"$Q\" check System; } < header.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "<stdin>: Messages.System: " + std::to_string(record_.size()) + " bytes, 11 messages\n");
  run = box_.Shell("{ read -r header; \"$Q\" decode System; } < header.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, box_.Read("system.txt"));
}

TEST_F(FailingEnvironment, ReadErrorsAreNotTheEndOfTheInput) {
  // Reading /proc/self/mem at offset 0 fails with EIO because nothing is mapped at address 0, and
  // <&- makes reads of standard input fail with EBADF. Taken for an end of input, either would
  // pass for an empty one.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"\"$Q\" check Revision /proc/self/mem", "qarnmsg: /proc/self/mem: read failed: Input/output error\n"},
      {"\"$Q\" check Revision --delimited /proc/self/mem", "qarnmsg: /proc/self/mem: read failed: Input/output error\n"},
      {"\"$Q\" decode Revision --delimited -o out.txt <&-", "qarnmsg: <stdin>: read failed: Bad file descriptor\n"},
      {"\"$Q\" encode Revision --delimited -o out.txt <&-", "qarnmsg: <stdin>: read failed: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Shell(c.line);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.err, c.error) << c.line;
    ExpectNothingLost(c.line);
  }
}

TEST_F(FailingEnvironment, ReadErrorInTheMiddleOfAStream) {
  // A non-blocking pipe that stays open fails its next read with EAGAIN
  // once the records written to it are read.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // One record is the length 4, then field 1 = 1 and field 2 = 2. Three make 15 bytes, which the
  // pipe holds without a reader.
  const std::string records = Repeat(Hex("04 08 01 10 02"), 3);
  ASSERT_EQ(::write(pipe_ends[1], records.data(), records.size()), static_cast<ssize_t>(records.size()));
  // The flag belongs to the open pipe end, not to the descriptor, so it also holds for the copy
  // that becomes the child's standard input.
  ASSERT_EQ(::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK), 0);
  // The child drops its copy of the writing end, but this process keeps its own open until Wait
  // returns. With no writer left, the tool would meet a plain end of input instead of EAGAIN.
  const pid_t child = Start({"check", "Revision", "--delimited"}, [&pipe_ends] {
    ::dup2(pipe_ends[0], STDIN_FILENO);
    ::close(pipe_ends[1]);
  });
  ::close(pipe_ends[0]);
  const int status = Wait(child);
  ::close(pipe_ends[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(TakeChildErrors(), "qarnmsg: <stdin>: read failed: Resource temporarily unavailable\n");
}

TEST_F(FailingEnvironment, ClosedStandardErrorKeepsWarningsOutOfTheOutput) {
  // 08 01 sets field 1 to 1. C0 02 is the tag 320, field 40 as a varint, which Revision does not
  // know; its value is 7.
  box_.Write("unknown.bin", Hex("08 01 C0 02 07"));
  // With descriptor 2 closed, the next file opened may be given that number, and a warning written
  // to it would land in out.txt.
  const ToolResult run = box_.Shell("\"$Q\" decode Revision -o out.txt < unknown.bin 2>&-");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(box_.Read("out.txt"), "major_rev: 1\n");
}

TEST_F(FailingEnvironment, OutputThroughSymbolicLinksReachesTheTarget) {
  ASSERT_EQ(::mkdir(box_.Path("sub").c_str(), 0700), 0);
  box_.Write("sub/target.txt", kPrevious);
  // A replacement file would get the default mode and owner, so 0640 and, for root, 1234:5678 show
  // whether the tool carried the old ones over.
  ASSERT_EQ(::chmod(box_.Path("sub/target.txt").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(box_.Path("sub/target.txt").c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::symlink("sub/target.txt", box_.Path("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub/new.txt", box_.Path("dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/fd/1", box_.Path("mystdout").c_str()), 0);
  const std::string text = box_.Read("system.txt");

  for (const char* link : {"link.txt", "dangling.txt"}) {
    const ToolResult run = box_.Qarnmsg(std::string("decode System system.bin -o ") + link);
    EXPECT_EQ(run.status, 0) << link << ": " << run.err;
    struct stat status {};
    // lstat looks at the link itself. A temporary file renamed onto the link's own name would have
    // turned it into a regular file.
    ASSERT_EQ(::lstat(box_.Path(link).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
  EXPECT_EQ(box_.Read("sub/target.txt"), text);
  EXPECT_EQ(box_.Read("sub/new.txt"), text);
  struct stat kept {};
  ASSERT_EQ(::stat(box_.Path("sub/target.txt").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(kept.st_uid, 1234u);
    EXPECT_EQ(kept.st_gid, 5678u);
  }
  // The link leads to whatever descriptor 1 of the tool is, here real.txt.
  const ToolResult through_stdout = box_.Shell("\"$Q\" decode System system.bin -o mystdout > real.txt");
  EXPECT_EQ(through_stdout.status, 0) << through_stdout.err;
  EXPECT_EQ(box_.Read("real.txt"), text);
  EXPECT_EQ(box_.Shell("ls -A sub").out, "new.txt\ntarget.txt\n");
}

TEST_F(FailingEnvironment, OutputNameAtTheFileSystemLimit) {
  // 251 + 4 = 255 bytes, the longest name that common file systems accept. A temporary name that
  // wraps all of it, as .out.txt. does for out.txt, would be too long to create.
  const std::string name = std::string(251, 'n') + ".bin";
  const ToolResult run = box_.Qarnmsg("encode System system.txt -o " + name);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box_.Read(name), record_);
}

TEST_F(FailingEnvironment, MappedInputThatShrinksOrChangesWhileRead) {
  // 50 MB in 10,000,000 records, and below one record with a single string of 50 MB: enough for a
  // run to be likely still reading when its mapping is noticed.
  const std::string many = Repeat(Hex("04 08 01 10 02"), 10'000'000);
  Messages::File one;
  one.set_name(std::string(50'000'000, 'a'));
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool shrink;
    std::string error;
  } cases[] = {
      {{"check", "Revision", "big.bin", "--delimited"}, many, true, "changed while being read (it shrank)"},
      {{"stats", "Revision", "big.bin", "--delimited"}, many, true, "changed while being read (it shrank)"},
      {{"decode", "Revision", "big.bin", "--delimited", "-o", "out.txt"}, many, true,
       "changed while being read (it shrank)"},
      {{"check", "File", "big.bin"}, one.SerializeAsString(), true, "changed while being read (it shrank)"},
      {{"check", "Revision", "big.bin", "--delimited"}, many, false, "changed while being read"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args[0] + (c.shrink ? " of a shrinking file" : " of a growing file");
    // Stopped once its input is mapped, the tool cannot finish before the
    // file changes. On a loaded machine this process may not look in time
    // and find the run over: then it starts the run again.
    pid_t child = -1;
    bool mapped = false;
    for (int attempt = 0; attempt < 20 && !mapped; ++attempt) {
      box_.Write("big.bin", c.input);
      child = Start(c.args);
      int status = 0;
      // waitpid gives 0 while the child runs. Once it gives the pid, the child is over and reaped,
      // and the next attempt starts another.
      while (!mapped && ::waitpid(child, &status, WNOHANG) == 0) {
        std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
        std::stringstream text;
        text << maps.rdbuf();
        mapped = text.str().find(box_.Path("big.bin")) != std::string::npos;
      }
      if (!mapped) TakeChildErrors();
    }
    ::kill(child, SIGSTOP);
    if (c.shrink) {
      // Touching a mapped page past the new end raises SIGBUS, which the tool has to turn into an
      // error line. In the delimited cases 1000 bytes are 200 whole records, so the cut leaves no
      // broken record to complain of.
      ASSERT_EQ(::truncate(box_.Path("big.bin").c_str(), 1000), 0);
    } else {
      // Growth raises no fault, so the tool has to notice it by itself. The temporary stream is
      // destroyed at the end of the statement, which writes the bytes out before the child goes
      // on.
      std::ofstream(box_.Path("big.bin"), std::ios::binary | std::ios::app) << Hex("04 08 01 10 02");
    }
    ::kill(child, SIGCONT);
    const int status = Wait(child);
    std::remove(box_.Path("big.bin").c_str());
    EXPECT_TRUE(mapped) << what;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << what << ": " << status;
    // A slow run (sanitizers) may have read the whole file before it shrank:
    // it then finds the change at the end.
    const std::string err = TakeChildErrors();
    if (err != "qarnmsg: big.bin: changed while being read\n") {
      EXPECT_EQ(err, "qarnmsg: big.bin: " + c.error + "\n") << what;
    }
    ExpectNothingLost(what);
  }
}

TEST_F(FailingEnvironment, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
  const std::string fifo = box_.Path("input.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The tool must clean up and then still die by the same signal, as WIFSIGNALED and WTERMSIG
  // check below. An ordinary exit would hide from its parent that the run was interrupted.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                                  SIGSEGV, SIGABRT, SIGBUS, SIGRTMIN}) {
    const pid_t child = Start({"encode", "System", "input.fifo", "-o", "out.txt"});
    // Holding the writing end open keeps the tool waiting for its input,
    // its temporary file already created.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    bool temporary_seen = false;
    // Waits up to 5 s. A signal sent before the temporary file exists would prove nothing about
    // its removal, hence the check on temporary_seen.
    for (int i = 0; i < 500 && !temporary_seen; ++i) {
      temporary_seen = ShowsUp(".out.txt.");
      if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, signal_number);
    const int status = Wait(child);
    ::close(writer);
    TakeChildErrors();
    EXPECT_TRUE(temporary_seen) << strsignal(signal_number);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
    // The fifo is not in files_, so it goes before the comparison and is made anew for the next
    // round.
    std::remove(fifo.c_str());
    ExpectNothingLost(strsignal(signal_number));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
}

// split writes each record as it reads it, into a hidden folder beside
// DIR: a signal must take the folder and the files written so far away.
TEST_F(FailingEnvironment, EverySignalThatEndsASplitRemovesItsHiddenFolder) {
  const std::string fifo = box_.Path("input.fifo");
  // More files than one read of the folder's entries lists.
  const std::string records = Repeat(qarn::test::LengthPrefixed(record_), 150);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = Start({"split", "System", "input.fifo", "-o", "records"});
    // The records in, the writing end held open: the tool has written their
    // files and waits for more.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_EQ(::write(writer, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    std::string hidden;
    for (int i = 0; i < 500 && hidden.empty(); ++i) {
      for (const std::string& name : box_.Files()) {
        // Files are numbered from 0, so 000149.bin is the last of the 150. Once it exists, the
        // signal meets a folder with the full set.
        const std::string last = box_.Path(name + "/000149.bin");
        if (name.rfind(".records.qarnmsg-", 0) == 0 && ::access(last.c_str(), F_OK) == 0) hidden = name;
      }
      if (hidden.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, signal_number);
    const int status = Wait(child);
    ::close(writer);
    TakeChildErrors();
    std::remove(fifo.c_str());
    EXPECT_FALSE(hidden.empty()) << strsignal(signal_number);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
    ExpectNothingLost(strsignal(signal_number));
  }
}

TEST_F(FailingEnvironment, SignalThatTheParentIgnoredStaysIgnored) {
  const std::string fifo = box_.Path("input.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An ignored signal stays ignored across exec, which is what nohup relies on. The tool must not
  // install its own handler over it.
  const pid_t child = Start({"encode", "Revision", "input.fifo", "-o", "out.txt"}, [] { ::signal(SIGHUP, SIG_IGN); });
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  for (int i = 0; i < 500 && !ShowsUp(".out.txt."); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGHUP);
  // Gives a SIGHUP that was not ignored time to end the child before the input arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string text = "major_rev: 3\n";
  // Should the child be gone, the write must fail here rather than end the test.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::signal(SIGPIPE, previous);
  ::close(writer);
  const int status = Wait(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << TakeChildErrors();
  EXPECT_EQ(box_.Read("out.txt"), Hex("08 03"));
}

TEST_F(FailingEnvironment, ErrorLinesCarryNoControlBytes) {
  // ESC ]0;x BEL would set a terminal's title, and ESC [2J in the file name further down would
  // clear its screen. The error line must show such bytes as escapes.
  box_.Write("title.json", "{\"major_rev\": \"\x1b]0;x\x07\"}");
  ToolResult run = box_.Qarnmsg("encode Revision --json title.json -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("\\x1b]0;x\\x07"));
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(Lines(run.err), 1u);
  std::remove(box_.Path("title.json").c_str());
  run = box_.Shell("\"$Q\" check System \"$(printf 'a\\033[2Jb.bin')\"");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: a\\x1b[2Jb.bin: no such file\n");
  ExpectNothingLost("control bytes");
}

TEST_F(FailingEnvironment, RecordOfTheLargestSizeIsReadAlikeByEverySubcommand) {
  // 2^31-1 bytes: two unknown length-delimited fields of about 1 GiB in a
  // sparse file, so that only their headers take room on disk.
  constexpr uint64_t kSize = 2147483647;
  const int fd = ::open(box_.Path("huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
  // A field is 1 tag byte, 5 length bytes and the payload, so the length is total - 6. The two
  // totals, 1073741823 and 1073741824, add up to kSize. The payload is never written and reads as
  // zeros.
  const auto put_field = [fd](uint64_t at, uint64_t total) {
    const uint64_t length = total - 6;
    std::string header(1, '\x7A');  // field 15, length-delimited
    // Seven bits go into each byte, lowest first, and the high bit on the first four says that
    // more follow. Both lengths lie between 2^28 and 2^30, so they need exactly five bytes.
    for (int i = 0; i < 5; ++i) header += static_cast<char>((length >> (7 * i) & 0x7F) | (i < 4 ? 0x80 : 0));
    return ::pwrite(fd, header.data(), header.size(), static_cast<off_t>(at)) == 6;
  };
  ASSERT_TRUE(put_field(0, kSize / 2));
  ASSERT_TRUE(put_field(kSize / 2, kSize - kSize / 2));
  ::close(fd);
  const std::string cases[] = {"check Revision huge.bin", "stats Revision huge.bin",
                               "decode Revision huge.bin -o out.txt"};
  for (const std::string& args : cases) {
    const ToolResult run = box_.Qarnmsg(args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
  }
  // Revision knows neither field and the text leaves them out, so a successful decode replaces the
  // previous contents with nothing.
  EXPECT_EQ(box_.Read("out.txt"), "");
}

}  // namespace
