// The executable: exit codes, one-line errors naming the file, atomic -o.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using Result = qarnmsg::testing::ToolResult;

// Runs the qarnmsg executable on small files in a sandbox and checks what a caller of the command
// line sees: exit status, standard output, standard error and the files left behind. Before each
// fixture test SetUp stores one serialized System as system.bin, and the helpers pass through to
// box_. Inputs are mostly wire bytes written by hand, so that expected offsets can be counted from
// them. Several tests compare the whole directory listing, so another file written in SetUp would
// have to be added to those lists.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override { Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString()); }

  std::string Path(const std::string& name) const { return box_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const { box_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return box_.Read(name); }
  std::vector<std::string> Files() const { return box_.Files(); }
  // stdin_name is the name of a sandbox file that becomes the tool's standard input, not the input
  // text itself.
  Result Qarnmsg(const std::string& args, const std::string& stdin_name = "") const {
    return box_.Qarnmsg(args, stdin_name);
  }

  qarnmsg::testing::ToolSandbox box_;
};

// Byte equality is asked for, not just an equal message, so encoding must reproduce field order
// and lengths too. The runs also cover both spellings of a type, System and Messages.System, and
// both ways to read standard input: an explicit "-" and a left-out input name.
TEST_F(Cli, DecodeEncodeRoundTripThroughFilesAndPipes) {
  Result run = Qarnmsg("decode System system.bin -o system.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(Read("system.txt"), HasSubstr("name: \"heat_exchanger\""));
  run = Qarnmsg("encode Messages.System - -o back.bin", "system.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("back.bin"), Read("system.bin"));
  run = Qarnmsg("decode System --json", "system.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  Write("system.json", run.out);
  run = Qarnmsg("encode System system.json --json");
  // The status goes unchecked here; a failed encode shows up as output that differs from
  // system.bin.
  EXPECT_EQ(run.out, Read("system.bin"));
}

TEST_F(Cli, CheckReportsSuccessAndFailure) {
  Result run = Qarnmsg("check System system.bin");
  EXPECT_EQ(run.status, 0);
  // The size is taken from the file, so it follows the fixture, while the count of 11 messages has
  // to be edited by hand when TypicalSystem gains or loses a submessage.
  EXPECT_EQ(run.out, "system.bin: Messages.System: " + std::to_string(Read("system.bin").size()) +
                         " bytes, 11 messages\n");
  // 5A is field 11 (models) and 4A field 9 (sub_models), both length-delimited. 5A 00 and 4A 00
  // are empty first elements, which makes the failing path models[1].sub_models[1]. Counting from
  // 0, the byte FF stands at offset 10, so the error points at the bad byte and not at the field's
  // key.
  Write("bad.bin", qarnmsg::testing::Hex("5A 00 5A 07 4A 00 4A 03 0A 01 FF"));
  run = Qarnmsg("check System bad.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qarnmsg: bad.bin: offset 10: Messages.System.models[1].sub_models[1].name: invalid UTF-8 in a string "
            "field (1 byte)\n");
  // The key C0 02 is the varint 320, which is 40 * 8 + 0: field 40, wire type varint. System has
  // no such field, and that earns a warning on standard error while the status stays 0.
  Write("unknown.bin", qarnmsg::testing::Hex("C0 02 07"));
  run = Qarnmsg("check System unknown.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "qarnmsg: warning: unknown.bin: offset 0: Messages.System.<unknown field 40> (varint)\n");
}

TEST_F(Cli, DecodeWarnsAboutDroppedUnknownFieldsAndStrictFails) {
  // The first five bytes are meta holding the name "a"; the last three are unknown field 40. The
  // known part must still be printed in full.
  Write("unknown.bin", qarnmsg::testing::Hex("0A 03 0A 01 61 C0 02 07"));
  Result run = Qarnmsg("decode System unknown.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "meta {\n  name: \"a\"\n}\n");
  EXPECT_EQ(run.err,
            "qarnmsg: warning: unknown.bin: text format cannot carry 1 unknown field, dropped: Messages.System.<unknown "
            "field 40>\n");
  run = Qarnmsg("decode System unknown.bin --strict -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("(--strict)"));
  // Neither out.txt nor a temporary file may remain after the strict failure. Files() lists names
  // that start with a dot as well, so a leftover temporary file would show here.
  EXPECT_EQ(Files(), (std::vector<std::string>{"system.bin", "unknown.bin"}));
}

TEST_F(Cli, FailingEncodeLeavesOutputUntouchedAndNoTemporaryFile) {
  Write("out.bin", "previous contents");
  // The closing brace is missing, so the parser fails only at the end of its input.
  Write("broken.txt", "meta { name: \"x\" \n");
  Result run = Qarnmsg("encode System broken.txt -o out.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("qarnmsg: broken.txt: not a valid Messages.System in text format: line"));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_EQ(Read("out.bin"), "previous contents");
  // The first run had an old output to preserve; this one has none, and the failure must not
  // create new.bin.
  run = Qarnmsg("encode System broken.txt -o new.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"broken.txt", "out.bin", "system.bin"}));
}

TEST_F(Cli, InterruptedRunLeavesNoTemporaryFile) {
  const std::string fifo = Path("input.fifo");
  // A fifo lets the test stop the tool at a known point: with no data and no end of file, its read
  // of standard input blocks.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child replaces itself with the tool instead of going through box_, so the pid held by the
  // parent is the tool's own and SIGTERM reaches it directly. Should exec fail, _exit ends the
  // child without running the test framework's cleanup a second time.
  if (child == 0) {
    // This open blocks until the parent opens the writing end, and the parent's open waits for
    // this one in turn.
    const int input = ::open(fifo.c_str(), O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    const std::string out = Path("out.bin");
    ::execl(QARNMSG_BINARY, "qarnmsg", "encode", "System", "-", "-o", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Holding the writing end open keeps the tool waiting for its input,
  // its temporary file already created.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  // The signal may be sent only after the temporary file exists, or the test would pass without
  // testing the cleanup. Polling 500 times with 10 ms pauses allows about five seconds for a name
  // such as .out.bin.XYZ to appear.
  bool temporary_seen = false;
  for (int i = 0; i < 500 && !temporary_seen; ++i) {
    for (const std::string& name : Files()) temporary_seen |= name.rfind(".out.bin.", 0) == 0;
    if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A fatal assertion would return here and leave the child running and unreaped, so the failure
  // is only recorded.
  EXPECT_TRUE(temporary_seen);
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(writer);
  // The tool has to end by the signal itself, not by an exit code after cleaning up, so that its
  // parent can tell it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(Files(), (std::vector<std::string>{"input.fifo", "system.bin"}));
}

TEST_F(Cli, RecordsBeyondTwoGibibytesGetTheirOwnMessage) {
  // A sparse file: mapped, never read.
  const int fd = ::open(Path("huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
  // 2^31 + 1 is 2147483649, the number in the expected message. The shift is done in off_t because
  // 1 << 31 does not fit a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, (off_t{1} << 31) + 1), 0);
  ::close(fd);
  const std::string too_large = "record of 2147483649 bytes is beyond the protobuf runtime's 2 GiB limit";
  // check and stats put an offset and the type before the message, decode does not; the limit
  // itself is worded alike in all three.
  const struct {
    const char* args;
    std::string error;
  } cases[] = {
      {"check System huge.bin", "qarnmsg: huge.bin: offset 0: Messages.System: " + too_large + "\n"},
      {"decode System huge.bin", "qarnmsg: huge.bin: " + too_large + "\n"},
      {"stats System huge.bin", "qarnmsg: huge.bin: offset 0: Messages.System: " + too_large + "\n"},
  };
  for (const auto& c : cases) {
    const Result run = Qarnmsg(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
  }
}

TEST_F(Cli, ReplacedOutputKeepsItsModeAndNewOutputFollowsTheUmask) {
  Qarnmsg("decode System system.bin -o system.txt");
  Write("kept.bin", "old");
  // Under a umask of 022 a newly created file would get 0644, so finding 0640 afterwards shows
  // that the old mode was carried over to the replacement.
  ASSERT_EQ(::chmod(Path("kept.bin").c_str(), 0640), 0);
  ASSERT_EQ(Qarnmsg("encode System system.txt -o kept.bin").status, 0);
  EXPECT_EQ(Read("kept.bin"), Read("system.bin"));
  struct stat status {};
  ASSERT_EQ(::stat(Path("kept.bin").c_str(), &status), 0);
  // The mask 07777 drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(Qarnmsg("encode System system.txt -o fresh.bin").status, 0);
  ASSERT_EQ(::stat(Path("fresh.bin").c_str(), &status), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. With 022 the
  // expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
}

TEST_F(Cli, OutputThatIsNoRegularFileIsWrittenInPlace) {
  // A rename over a pipe or device would replace it by a regular file (as
  // root, /dev/null itself); such an output must stay what it is.
  Qarnmsg("decode System system.bin -o system.txt");
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end must be open before the tool runs, since opening a fifo for writing waits for
  // a reader. O_NONBLOCK lets this open return although there is no writer yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Nobody reads until the tool has exited, so the record has to fit in the pipe's buffer; a much
  // larger TypicalSystem would make this call hang.
  const Result run = Qarnmsg("encode System system.txt -o out.fifo");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string received(1 << 16, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  // Without this check a result of -1 would turn into a huge size in the resize below.
  ASSERT_GE(got, 0);
  received.resize(static_cast<size_t>(got));
  EXPECT_EQ(received, Read("system.bin"));
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(Files(), (std::vector<std::string>{"out.fifo", "system.bin", "system.txt"}));
}

TEST_F(Cli, DelimitedStreamsDecodeAndReencode) {
  std::string stream;
  const std::string record = Read("system.bin");
  for (int i = 0; i < 50; ++i) stream += qarn::test::LengthPrefixed(record);
  // Below 128 bytes the length prefix is a varint of a single byte.
  ASSERT_LT(record.size(), 128u);
  Write("stream.bin", stream);
  Result run = Qarnmsg("decode System stream.bin --delimited -o stream.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  run = Qarnmsg("encode System stream.txt --delimited -o back.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("back.bin"), stream);
  run = Qarnmsg("check System --delimited", "stream.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("50 records"));
  // Losing one byte breaks only the last of the 50 records. Records are counted from 0, hence
  // record 49 in the message.
  Write("cut.bin", stream.substr(0, stream.size() - 1));
  run = Qarnmsg("check System cut.bin --delimited");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("qarnmsg: cut.bin: record 49: offset "));
}

TEST_F(Cli, DiffAndStatsExitCodes) {
  Messages::System other = qarnmsg::testing::TypicalSystem();
  // The fixture's uid is 4711, as the expected diff line shows; changing this one field must give
  // exactly one line of output.
  other.mutable_meta()->set_uid(1);
  Write("other.bin", other.SerializeAsString());
  Result run = Qarnmsg("diff System system.bin system.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  run = Qarnmsg("diff System system.bin other.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "modified: Messages.System.meta.uid: 4711 -> 1\n");
  // Field 1 announces 5 bytes but one follows. Input from a pipe has no file name, so the error
  // says <stdin>.
  Write("cut.bin", qarnmsg::testing::Hex("0A 05 0A"));
  run = Qarnmsg("stats System", "cut.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("qarnmsg: <stdin>: offset "));
  // 08 02 is field 1 as a varint with value 2. The field takes both bytes of the record, giving 2
  // bytes, 100.0% and one occurrence.
  Write("revision.bin", qarnmsg::testing::Hex("08 02"));
  run = Qarnmsg("stats Revision revision.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("           2  100.0%            1  Messages.Revision.major_rev\n"));
}

TEST_F(Cli, DiffExitsOneOnlyWhenTheRecordsDiffer) {
  // Vector64.values, one packed double each.
  Write("plus_zero.bin", qarnmsg::testing::Hex("52 08 00 00 00 00 00 00 00 00"));
  Write("minus_zero.bin", qarnmsg::testing::Hex("52 08 00 00 00 00 00 00 00 80"));
  Write("nan.bin", qarnmsg::testing::Hex("52 08 00 00 00 00 00 00 F8 7F"));
  Write("negative_nan.bin", qarnmsg::testing::Hex("52 08 00 00 00 00 00 00 F8 FF"));
  Write("payload_nan.bin", qarnmsg::testing::Hex("52 08 01 00 00 00 00 00 F8 7F"));
  Write("cut.bin", qarnmsg::testing::Hex("52 08 00"));
  // Status 0 means equal, 1 different and 2 that a record could not be compared. Values count as
  // equal by their bits: the two zeros differ although == calls them equal, and a NaN matches
  // itself although == denies it.
  const struct {
    const char* a;
    const char* b;
    int status;
    const char* error;
  } cases[] = {
      {"plus_zero.bin", "plus_zero.bin", 0, ""},
      {"nan.bin", "nan.bin", 0, ""},
      {"plus_zero.bin", "minus_zero.bin", 1, ""},
      {"nan.bin", "negative_nan.bin", 1, ""},
      {"nan.bin", "payload_nan.bin", 1, ""},
      {"plus_zero.bin", "cut.bin", 2, "qarnmsg: cut.bin: not a valid Messages.Vector64: offset 1: "},
      {"cut.bin", "plus_zero.bin", 2, "qarnmsg: cut.bin: not a valid Messages.Vector64: offset 1: "},
      {"plus_zero.bin", "missing.bin", 2, "qarnmsg: missing.bin: no such file\n"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("diff Vector64 ") + c.a + " " + c.b;
    const Result run = Qarnmsg(args);
    EXPECT_EQ(run.status, c.status) << args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << args << "\n" << run.err;
    // Differences are printed exactly when the status is 1; equal records and errors both leave
    // standard output empty.
    EXPECT_EQ(run.out.empty(), c.status != 1) << args << "\n" << run.out;
  }
}

TEST_F(Cli, JsonCarriesEveryDepthTheLibraryReadsInOneLineErrors) {
  // 100 is protobuf's default recursion limit. The round trip through JSON must not stop earlier,
  // though each level there nests twice, as an object inside an array.
  for (const int levels : {65, 100}) {
    Write("deep.bin", qarnmsg::testing::NestedDirents(levels));
    Result run = Qarnmsg("decode DirentNode deep.bin --json -o deep.json");
    ASSERT_EQ(run.status, 0) << levels << ": " << run.err;
    run = Qarnmsg("encode DirentNode deep.json --json");
    EXPECT_EQ(run.status, 0) << levels << ": " << run.err;
    EXPECT_EQ(run.out, Read("deep.bin")) << levels;
  }
  std::string too_deep;
  for (int i = 0; i < 101; ++i) too_deep += "{\"subdirs\": [";
  too_deep += "{}";
  for (int i = 0; i < 101; ++i) too_deep += "]}";
  Write("too_deep.json", too_deep);
  // On the second line the x follows a space, the quoted key, a colon and another space, which
  // puts it at column 15 counted from 1.
  Write("syntax.json", "{\"major_rev\": 1,\n \"minor_rev\": x}");
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"encode DirentNode too_deep.json --json",
       "qarnmsg: too_deep.json: not a valid Messages.DirentNode in JSON: line 1 column "},
      {"encode Revision syntax.json --json",
       "qarnmsg: syntax.json: not a valid Messages.Revision in JSON: line 2 column 15: "},
  };
  for (const auto& c : cases) {
    const Result run = Qarnmsg(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.args << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
  }
}

TEST_F(Cli, UsageAndFileErrorsAreOneLineWithStatus2) {
  // Mistakes in the call and unusable paths give status 2, unlike bad record contents, which give
  // 1. The encode row also feeds binary data where text is expected, so the directory given to -o
  // must be reported before any parse error.
  const struct {
    const char* args;
    int status;
    const char* error;
  } cases[] = {
      {"", 2, "qarnmsg: A subcommand is required (see qarnmsg --help)\n"},
      {"deocde System", 2,
       "qarnmsg: unknown command 'deocde'; the commands are decode, encode, check, count, identify, diff, stats, info, "
       "schema, split, cat, chunk, unchunk, export, view\n"},
      {"decode", 2, "qarnmsg: TYPE is required (see qarnmsg decode --help)\n"},
      {"decode System a b", 2, "qarnmsg: The following argument was not expected: b (see qarnmsg decode --help)\n"},
      {"decode System --json --text system.bin", 2, "qarnmsg: --json excludes --text (see qarnmsg decode --help)\n"},
      {"check Sytem system.bin", 2, "qarnmsg: unknown message type 'Sytem'; closest: System\n"},
      {"check google.protobuf.Any system.bin", 2,
       "qarnmsg: 'google.protobuf.Any' is a message of google/protobuf/any.proto, not of the library's schema "
       "files\n"},
      {"check System missing.bin", 2, "qarnmsg: missing.bin: no such file\n"},
      {"check System .", 2, "qarnmsg: .: is a directory, not a record file\n"},
      {"encode System system.bin -o .", 2, "qarnmsg: .: is a directory\n"},
      {"diff System system.bin missing.bin", 2, "qarnmsg: missing.bin: no such file\n"},
      {"schema Sytem", 2, "qarnmsg: unknown message type 'Sytem'; closest: System\n"},
  };
  for (const auto& c : cases) {
    const Result run = Qarnmsg(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.args << "\n" << run.err;
    // Each expected text ends in a newline, so together with the prefix check this rules out a
    // second line such as a usage dump.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args;
  }
  EXPECT_EQ(Qarnmsg("--help").status, 0);
}

TEST_F(Cli, SchemaPrintsProtoSyntaxAndMarkdown) {
  Result run = Qarnmsg("schema Revision");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "message Revision {\n  uint64 major_rev = 1;\n  uint64 minor_rev = 2;\n}\n");
  run = Qarnmsg("schema concept.proto");
  // schema takes the name of a schema file as well as that of a type.
  EXPECT_THAT(run.out, HasSubstr("repeated .Messages.Command Sequence = 12;"));
  run = Qarnmsg("schema Vector64 --markdown");
  // The last column holds the field's key byte in hex: 10 * 8 + 2 = 0x52 for the packed form and,
  // in brackets, 10 * 8 + 1 = 0x51 for single doubles.
  EXPECT_THAT(run.out, HasSubstr("| 10 | `values` | double | repeated, packed | 52 (51) |"));
}

TEST(Version, NamesToolLibraryAndRuntime) {
  qarnmsg::testing::ToolSandbox box;
  Result run = box.Qarnmsg("--version");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // MatchesRegex must match the whole output, so a fourth line would fail.
  EXPECT_THAT(run.out, MatchesRegex("qarnmsg [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                    "libqarnmessages [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                    "protobuf runtime [0-9.]+\n"));
  // Built together, the tool and the library it loads share one version.
  const std::string tool = run.out.substr(8, run.out.find('\n') - 8);
  EXPECT_THAT(run.out, HasSubstr("\nlibqarnmessages " + tool + "\n"));
  EXPECT_THAT(run.out, HasSubstr("\nprotobuf runtime " +
                                 google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION) + "\n"));
  // Every write to /dev/full fails with "no space left", so the tool has to notice that its output
  // was lost instead of exiting with 0.
  run = box.Shell("\"$Q\" --version > /dev/full");
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("write failed"));
}

}  // namespace
