// The usual mix-ups of a newcomer: each gets its error and one hint line,
// and a doubtful success says what else the input reads as.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// The fixture files are read in wrong ways, and the tests hold the tool to the exact words it
// answers with. SetUp writes one set of small inputs into a ToolSandbox: a framed stream, JSON,
// text format and a record with a wrong wire type. The tests then run subcommands on them and
// compare exit status, standard error, standard output and the files left behind. Offsets, line
// numbers and byte counts in the expected messages follow from the exact bytes written here, so a
// change to an input changes the messages too.
class Mixups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two Command records, id 1 and id 2, framed: as one record the first
    // prefix is a key of field 0.
    box_.Write("stream.bin", Hex("02 08 01 02 08 02"));
    // Read as wire bytes, '{' opens a group, '"' (0x22) is the key of field 4 with a length, and
    // 'i' at offset 2 is that length, 105. Of the 10 bytes 7 are left after it, which gives the
    // "offset 2 ... 105 bytes (7 left)" that check reports.
    box_.Write("command.json", "{\"id\": 1}\n");
    box_.Write("command.txt", "id: 1\n");
    box_.Write("json_lines.json", "{\"id\": 1}\n{\"id\": 2}\n");
    // As wire bytes, 'i' (0x69) is a fixed64 key that takes the next 8 bytes, up to the 'g' of
    // msg. Then ':' (0x3a) is the key of field 7, which is id, with a length, and the space at
    // offset 10 is the length 32, with 4 of the 15 bytes left.
    box_.Write("two_lines.txt", "id: 1\nmsg: \"a\"\n");
    // The first line alone is "models {", 8 characters with no closing brace, so a parser given
    // just that line fails at column 9.
    box_.Write("split_record.txt", "models {\n  name: \"x\"\n}\n");
    // Field 1 of Meta is name, a string; here it comes as a varint.
    box_.Write("mismatch.bin", Hex("08 01"));
  }

  // googletest builds a new fixture object for each test, so files that one test adds are not in
  // the listings of another.
  ToolSandbox box_;
};

// Standard error is compared whole, so a second hint, a further warning or a missing hint fails a
// case as surely as a changed word.
TEST_F(Mixups, EachGetsOneHintAfterItsError) {
  const struct {
    const char* args;
    // The name of a sandbox file to feed to standard input, not its text; empty where args name
    // the input. Messages about such input call it <stdin>.
    const char* in;
    // 1 where the input could not be read as asked, 2 where the command line itself is wrong, as
    // when a file name stands in the place of the type.
    int status;
    const char* error;  // the first line, without "qarnmsg: "
    const char* hint;   // the second line, without "qarnmsg: hint: "
  } cases[] = {
      {"decode Command stream.bin", "", 1,
       "stream.bin: not a valid Messages.Command: offset 0: Messages.Command: key with field number 0",
       "it reads as a stream of 2 records: add --delimited, or --chunked if they are the chunks of one record"},
      {"check Command stream.bin", "", 1, "stream.bin: offset 0: Messages.Command: key with field number 0",
       "it reads as a stream of 2 records: add --delimited, or --chunked if they are the chunks of one record"},
      {"chunk Command stream.bin -o out.chunks", "", 1,
       "stream.bin: not a valid Messages.Command: offset 0: Messages.Command: key with field number 0",
       "it reads as a stream of 2 records: add --chunked if they are the chunks of one record"},
      // A known number with another wire type is named as its field in a
      // failure too.
      {"decode Command two_lines.txt", "", 1,
       "two_lines.txt: not a valid Messages.Command: offset 10: Messages.Command.id (wire type length-delimited "
       "where the schema says varint): input ends inside a value of 32 bytes (4 left)",
       "the input is text: encode makes a record of text format"},
      {"check Command command.json", "", 1,
       "command.json: offset 2: Messages.Command.exec_count (wire type length-delimited where the schema says "
       "varint): input ends inside a value of 105 bytes (7 left)",
       "the input is JSON: encode --json makes a record of it"},
      {"encode Command command.json", "", 1,
       "command.json: not a valid Messages.Command in text format: line 1 column 1: Expected identifier, got: {",
       "the input looks like JSON: add --json"},
      {"encode Command --json", "json_lines.json", 1,
       "<stdin>: not a valid Messages.Command in JSON: line 2 column 1: Parsing terminated before end of input.",
       "the input has a JSON object on each of several lines: add --delimited for a stream of records"},
      {"encode Command --json", "command.txt", 1,
       "<stdin>: not a valid Messages.Command in JSON: line 1 column 1: Unexpected token.",
       "the input looks like text format: leave out --json"},
      {"encode Command stream.bin -o out.bin", "", 1,
       "stream.bin: not a valid Messages.Command in text format: line 1 column 1: Invalid control characters "
       "encountered in text.",
       "the input is binary: encode reads text format or JSON, decode reads binary records"},
      {"decode stream.bin", "", 2, "unknown message type 'stream.bin' (qarnmsg schema lists the types)",
       "'stream.bin' is a file: the message type comes first (qarnmsg identify stream.bin names the types that read "
       "it)"},
      {"encode System split_record.txt --delimited -o out.bin", "", 1,
       "split_record.txt: record 0 (line 1): not a valid Messages.System in text format: line 1 column 9: Expected "
       "identifier, got: ",
       "with --delimited each line is one record; a record written over several lines is encoded without "
       "--delimited"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Qarnmsg(c.args, c.in);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.err, std::string("qarnmsg: ") + c.error + "\nqarnmsg: hint: " + c.hint + "\n") << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
  // Checked once after all cases: the list is just what SetUp wrote, so no failed run with -o left
  // an out.chunks or out.bin, not even a partial one.
  EXPECT_EQ(box_.Files(), (std::vector<std::string>{"command.json", "command.txt", "json_lines.json", "mismatch.bin",
                                                    "split_record.txt", "stream.bin", "two_lines.txt"}));
}

// A hint does not always mean failure: here the run succeeds, writes its output and only then is
// doubted, because both readings of the input are valid.
TEST_F(Mixups, LinesOfOneRecordGivenAsAStreamAreEncodedWithAHint) {
  ToolResult run = box_.Qarnmsg("encode Command two_lines.txt --delimited -o lines.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "qarnmsg: hint: two_lines.txt: the 2 lines also read as one record: with --delimited each line is a "
            "record; leave out --delimited for one record\n");
  // Two framed records: 2 bytes holding id 1 (38 01), then 3 bytes holding msg "a" (52 01 61).
  // Read as one record, the lines would have given a single message with both fields.
  EXPECT_EQ(box_.Read("lines.bin"), Hex("02 38 01 03 52 01 61"));
  // Lines that are records each, as decode --delimited writes them, are
  // taken quietly; an empty record is an empty line both ways.
  box_.Write("records.txt", "id: 1 msg: \"a\"\n\nid: 2\n");
  run = box_.Qarnmsg("encode Command records.txt --delimited -o records.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The round trip is compared as text, so the spacing in records.txt has to be that of decode's
  // own output, and the empty middle record has to come back as an empty line.
  run = box_.Qarnmsg("decode Command records.bin --delimited");
  EXPECT_EQ(run.out, box_.Read("records.txt"));
}

// The bytes 08 01 are the key of field 1 as a varint and the value 1. The mismatch is a warning,
// not an error: check exits 0, decode drops the field since text format cannot carry it, and stats
// counts both bytes under the field's name.
TEST_F(Mixups, AKnownFieldNumberWithAnotherWireTypeIsNamedAsThatField) {
  ToolResult run = box_.Qarnmsg("check Meta mismatch.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "qarnmsg: warning: mismatch.bin: offset 0: Messages.Meta.name (wire type varint where the schema says "
            "length-delimited)\n");
  run = box_.Qarnmsg("decode Meta mismatch.bin");
  EXPECT_EQ(run.err,
            "qarnmsg: warning: mismatch.bin: text format cannot carry 1 unknown field, dropped: Messages.Meta.name "
            "(wire type varint where the schema says length-delimited)\n");
  run = box_.Qarnmsg("stats Meta mismatch.bin");
  EXPECT_EQ(run.out,
            "       bytes   share        count  path\n"
            "           2  100.0%            1  Messages.Meta\n"
            "           2  100.0%            1  Messages.Meta.name (wire type varint where the schema says "
            "length-delimited)\n");
  // A number the schema does not have keeps its own wording.
  box_.Write("unknown.bin", Hex("C0 02 07"));
  // The key C0 02 is the varint 320, that is 40 * 8 + 0: field 40 with wire type varint. With no
  // schema entry there is no declared type to set against the one found.
  run = box_.Qarnmsg("check Meta unknown.bin");
  EXPECT_EQ(run.err, "qarnmsg: warning: unknown.bin: offset 0: Messages.Meta.<unknown field 40> (varint)\n");
}

TEST_F(Mixups, TypeNamesInAnyCaseAndUsageErrorsPointAtTheSubcommandsHelp) {
  box_.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  EXPECT_EQ(box_.Qarnmsg("check system system.bin").status, 0);
  EXPECT_EQ(box_.Qarnmsg("check messages.SYSTEM system.bin").status, 0);
  ToolResult run = box_.Qarnmsg("check Nope system.bin");
  EXPECT_EQ(run.err, "qarnmsg: unknown message type 'Nope' (qarnmsg schema lists the types)\n");
  run = box_.Qarnmsg("count --bogus");
  EXPECT_EQ(run.err, "qarnmsg: The following argument was not expected: --bogus (see qarnmsg count --help)\n");
}

}  // namespace
