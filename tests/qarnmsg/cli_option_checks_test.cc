// Options that would do nothing are usage errors naming them; binary
// output is not written to a terminal; decode --raw of a stream.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// Command lines are run in a sandbox and judged by their exit status, their exact messages and the
// files they leave. A usage error is expected to exit with 2 and to write nothing, whether an
// option conflicts, lacks its framing or has an empty value, or the binary output would reach a
// terminal. Other tests compare what the tool says of itself with what it does: the help for
// --limit is matched against a run with that option. Each test makes its own ToolSandbox, so none
// depends on files of another.
TEST(OptionChecks, AnOptionThatWouldDoNothingIsAUsageErrorNamingIt) {
  ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  box.Write("system.txt", "");
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"decode --raw --utf8 system.bin", "qarnmsg: --utf8 excludes --raw (see qarnmsg decode --help)\n"},
      {"decode --raw --compact system.bin", "qarnmsg: --compact excludes --raw (see qarnmsg decode --help)\n"},
      {"decode --raw --field meta system.bin", "qarnmsg: --field excludes --raw (see qarnmsg decode --help)\n"},
      {"decode System system.bin --json --utf8", "qarnmsg: --json excludes --utf8 (see qarnmsg decode --help)\n"},
      {"decode System system.bin --delimited --compact",
       "qarnmsg: --delimited excludes --compact (see qarnmsg decode --help)\n"},
      {"decode --raw --skip 1 system.bin", "qarnmsg: --skip, --limit and --record need --delimited\n"},
      {"decode System system.bin -o ''",
       "qarnmsg: --output: expects a file name or -, not '' (see qarnmsg decode --help)\n"},
      {"encode System system.txt -o ''",
       "qarnmsg: --output: expects a file name or -, not '' (see qarnmsg encode --help)\n"},
      {"split System system.bin -o ''",
       "qarnmsg: --output: expects a file name or -, not '' (see qarnmsg split --help)\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
  // The two inputs are all that is left, so the refused encode and split runs created no output
  // under any name.
  EXPECT_THAT(box.Files(), ElementsAre("system.bin", "system.txt"));
}

// `script` gives the command a terminal for standard output.
TEST(OptionChecks, BinaryOutputToATerminalIsRefusedWithAHint) {
  // The command is single-quoted for script's own shell, which expands $Q there; Q="$Q" in front
  // puts the variable in script's environment for it. With -e script exits with the command's
  // status, which is how the 2 gets to status.txt. Standard error is sent to err.txt inside the
  // command, so tty.txt holds just what went to the terminal as standard output.
  ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  box.Write("system.txt", "meta { name: \"a\" }\n");
  ASSERT_EQ(box.Qarnmsg("chunk System system.bin -o system.chunks").status, 0);
  const char* commands[] = {
      "encode System system.txt",        "chunk System system.bin",
      "unchunk System system.chunks",    "cat System system.bin",
      "export Vector64 system.bin --field values",
      "schema --descriptor-set",
  };
  // The same message is expected for every subcommand, also for the export that is given a System
  // record as a Vector64: the terminal is the one thing complained of.
  for (const char* args : commands) {
    const ToolResult run =
        box.Shell("Q=\"$Q\" script -qec '\"$Q\" " + std::string(args) + " 2> err.txt' /dev/null > tty.txt; echo $? > status.txt");
    EXPECT_EQ(box.Read("status.txt"), "2\n") << args;
    EXPECT_EQ(box.Read("err.txt"),
              "qarnmsg: binary output to a terminal\nqarnmsg: hint: write it to a file with -o FILE, or pipe it on\n")
        << args;
    EXPECT_EQ(box.Read("tty.txt"), "") << args;
  }
  // Text to a terminal is fine, and so is binary through a pipe.
  EXPECT_EQ(box.Shell("Q=\"$Q\" script -qec '\"$Q\" decode System system.bin 2> err.txt' /dev/null > tty.txt").status, 0);
  EXPECT_THAT(box.Read("tty.txt"), HasSubstr("heat_exchanger"));
  // A pipeline's status is that of its last command, here cat, so it says little of the chunk run;
  // the comparison of the bytes with those written through -o does.
  EXPECT_EQ(box.Shell("Q=\"$Q\" script -qec '\"$Q\" chunk System system.bin | cat > piped.chunks' /dev/null").status, 0);
  EXPECT_EQ(box.Read("piped.chunks"), box.Read("system.chunks"));
}

// Two kinds of offset appear. The one in a record's heading is where its body starts in the
// stream, after the length prefix: the prefixes lie at 0, 3 and 4, the bodies at 1, 4 and 5. The
// ones behind the fields count from the start of their own record, so both begin at @0.
TEST(OptionChecks, RawDecodeOfAStreamShowsEachSelectedRecordWhereItLies) {
  ToolSandbox box;
  box.Write("stream.bin", Hex("02 08 01 00 03 12 01 61"));
  ToolResult run = box.Qarnmsg("decode --raw stream.bin --delimited");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "# record 0 @1, 2 bytes\n1: 1  # @0 varint\n# record 1 @4, 0 bytes\n"
            "# record 2 @5, 3 bytes\n2: \"a\"  # @0 len 1, string\n");
  // A selected record keeps its number and its offset in the whole stream; neither is counted
  // again from the selection.
  run = box.Qarnmsg("decode --raw stream.bin --delimited --record 2");
  EXPECT_EQ(run.out, "# record 2 @5, 3 bytes\n2: \"a\"  # @0 len 1, string\n");
  // Record 1 has its prefix at offset 3 and announces 5 bytes where 1 is left. Record 0 before it
  // is complete, yet no out.txt may remain.
  box.Write("cut.bin", Hex("02 08 01 05 12"));
  run = box.Qarnmsg("decode --raw cut.bin --delimited -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("qarnmsg: cut.bin: record 1: offset 3: "));
  EXPECT_THAT(box.Files(), ElementsAre("cut.bin", "stream.bin"));
}

// Each subcommand's help for --skip, --limit and --record names the
// framings it takes them with: --chunked only where a chunked input takes them.
TEST(OptionChecks, SelectionHelpNamesTheFramingsThatTakeIt) {
  // Help and behaviour are checked against each other, not against a fixed list: a subcommand that
  // starts or stops taking --limit with --chunked passes as long as its help changes with it.
  ToolSandbox box;
  box.Write("meta.txt", "name: \"a\" directory: \"dd\"\n");
  ASSERT_EQ(box.Qarnmsg("encode Meta meta.txt --chunked --chunk-size 4 -o meta.chunks").status, 0);
  const struct {
    const char* command;
    const char* args;  // before --chunked --limit 1
  } cases[] = {
      {"decode", "Meta meta.chunks"},        {"check", "Meta meta.chunks"},
      {"stats", "Meta meta.chunks"},         {"info", "Meta meta.chunks"},
      {"identify", "meta.chunks"},           {"diff", "Meta meta.chunks meta.chunks"},
      {"view", "Meta meta.chunks -o m.html"}, {"export", "Meta meta.chunks --field name"},
  };
  for (const auto& c : cases) {
    const std::string help = box.Qarnmsg(std::string(c.command) + " --help").out;
    const size_t limit = help.find("--limit UINT");
    ASSERT_NE(limit, std::string::npos) << c.command;
    // Takes the option's line and the one after it, up to the second newline. A mention of
    // --chunked further down in the description would not be seen.
    const std::string limit_help = help.substr(limit, help.find('\n', help.find('\n', limit) + 1) - limit);
    const ToolResult run = box.Qarnmsg(std::string(c.command) + " " + c.args + " --chunked --limit 1");
    const bool refused = run.err.find("need --delimited\n") != std::string::npos;
    // Exit status 2 must come with the "need --delimited" message and the message with status 2,
    // so a case refused for some other usage error, such as a mistyped argument, fails here and
    // does not pass for a refusal of the framing.
    EXPECT_EQ(refused, run.status == 2) << c.command << ": " << run.err;
    EXPECT_EQ(limit_help.find("--chunked") == std::string::npos, refused) << c.command << ": " << limit_help;
  }
}

// The placeholder and the sentence on suffixes have to be in the help of all three subcommands,
// and the bracketed list of units must not be.
TEST(OptionChecks, SizeOptionsSayBytesWithSuffixesInWords) {
  ToolSandbox box;
  for (const char* args : {"encode --help", "chunk --help", "view --help"}) {
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_THAT(run.out, HasSubstr(" BYTES ")) << args;
    EXPECT_THAT(run.out, HasSubstr("K, M and G count 1024s")) << args;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("SIZE [b, kb"))) << args;
  }
}

}  // namespace
