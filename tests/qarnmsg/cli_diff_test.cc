// qarnmsg diff from the command line: tolerances, the line limit and the
// summary, streams compared record by record, and bad options.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vector.pb.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// Serializes the values as a packed list: the key 52, a length and 8 bytes for a value. One double
// therefore takes 10 bytes and two take 18, sizes on which offsets and chunk cuts below depend. An
// empty list gives an empty record.
std::string Doubles(std::vector<double> values) {
  Messages::Vector64 record;
  for (const double value : values) record.add_values(value);
  return record.SerializeAsString();
}

// One command line with its complete result. Both outputs are compared whole, so an empty string
// means that nothing may be written there. Status 0 stands for no difference, 1 for a difference
// and 2 for trouble.
struct Case {
  const char* args;
  int status;
  const char* out;
  const char* err;
};

// Runs one case in a sandbox that already holds its input files. It uses EXPECT throughout, so one
// wrong case shows its status and both outputs and the remaining cases still run.
void Expect(const ToolSandbox& box, const Case& c) {
  const ToolResult run = box.Qarnmsg(c.args);
  EXPECT_EQ(run.status, c.status) << c.args;
  EXPECT_EQ(run.out, c.out) << c.args;
  EXPECT_EQ(run.err, c.err) << c.args;
}

TEST(CliDiff, TolerancesLimitsAndTheSummary) {
  ToolSandbox box;
  box.Write("one.bin", Doubles({1.0, 1e-3, 7}));
  box.Write("near.bin", Doubles({1.0 + 1e-12, 1e-3, 7}));
  // Against one.bin the absolute differences are 0.5, 0.001 and 1, and the relative ones, taken
  // against the larger value, are 0.5/1.5, 0.001/0.002 and 1/8. The largest of each kind thus sits
  // at a different index, 2 and 1.
  box.Write("far.bin", Doubles({1.5, 2e-3, 8}));
  // The 5 put before the 7 makes the lists part at index 2. That is reported as one difference
  // with both lengths, and the values after it are not compared, hence 3 compared values.
  box.Write("longer.bin", Doubles({1.0, 1e-3, 5, 7}));
  // A limit below the number of differences brings the summary even without --summary, and the
  // summary still covers what was not shown; a limit of exactly 3 hides nothing and adds none. A
  // margin may be 0 or more, infinity included, while a fraction must stay below 1. Text that is
  // no number and a number outside the range get different messages.
  const Case cases[] = {
      {"diff Vector64 one.bin near.bin --margin 1e-9", 0, "", ""},
      {"diff Vector64 one.bin near.bin --fraction 1e-9", 0, "", ""},
      {"diff Vector64 one.bin near.bin", 1, "modified: Messages.Vector64.values[0]: 1 -> 1.000000000001\n", ""},
      {"diff Vector64 one.bin far.bin --margin 0.6", 1, "modified: Messages.Vector64.values[2]: 7 -> 8\n", ""},
      {"diff Vector64 one.bin far.bin --max-diffs 1", 1,
       "modified: Messages.Vector64.values[0]: 1 -> 1.5\n"
       "summary: 3 fields differ (1 shown); 3 floating-point values compared; largest absolute difference 1 at "
       "Messages.Vector64.values[2]; largest relative difference 0.5 at Messages.Vector64.values[1]\n",
       ""},
      {"diff Vector64 one.bin far.bin --max-diffs 3", 1,
       "modified: Messages.Vector64.values[0]: 1 -> 1.5\nmodified: Messages.Vector64.values[1]: 0.001 -> "
       "0.002\nmodified: Messages.Vector64.values[2]: 7 -> 8\n",
       ""},
      {"diff Vector64 one.bin one.bin --summary", 0, "summary: 0 fields differ; 3 floating-point values compared\n",
       ""},
      {"diff Vector64 one.bin longer.bin --summary", 1,
       "modified: Messages.Vector64.values[2]: 7 -> 5 (lists of 3 and 4 values part here)\n"
       "summary: 1 field differs; 3 floating-point values compared; largest absolute difference 2 at "
       "Messages.Vector64.values[2]; largest relative difference 0.2857142857142857 at Messages.Vector64.values[2]\n",
       ""},
      {"diff Vector64 one.bin far.bin --margin abc", 2, "", "qarnmsg: diff: --margin 'abc' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin 1e-3x", 2, "", "qarnmsg: diff: --margin '1e-3x' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin nan", 2, "", "qarnmsg: diff: --margin 'nan' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin=-1", 2, "", "qarnmsg: diff: --margin -1 is out of range\n"},
      {"diff Vector64 one.bin far.bin --fraction 1", 2, "", "qarnmsg: diff: --fraction 1 is out of range\n"},
      {"diff Vector64 one.bin far.bin --margin 1e400", 2, "", "qarnmsg: diff: --margin 1e400 is out of range\n"},
      {"diff Vector64 one.bin far.bin --margin=-inf", 2, "", "qarnmsg: diff: --margin -inf is out of range\n"},
      {"diff Vector64 one.bin far.bin --margin ''", 2, "", "qarnmsg: diff: --margin '' is not a number\n"},
      {"diff Vector64 one.bin far.bin --max-diffs -1", 2, "",
       "qarnmsg: --max-diffs: expects a whole number from 0 to 18446744073709551615, not '-1' (see qarnmsg diff --help)\n"},
      {"diff Vector64 one.bin far.bin --max-diffs many", 2, "",
       "qarnmsg: --max-diffs: expects a whole number from 0 to 18446744073709551615, not 'many' (see qarnmsg diff --help)\n"},
  };
  for (const Case& c : cases) Expect(box, c);
}

TEST(CliDiff, StreamsRecordByRecord) {
  ToolSandbox box;
  // The shared base stream. The other streams change one value of it, end early or go on longer,
  // so that a row can be traced by record index, counted from 0.
  const std::vector<std::string> records = {Doubles({1}), Doubles({2, 3}), Doubles({4})};
  box.Write("a.bin", qarn::test::DelimitedStream(records));
  box.Write("changed.bin", qarn::test::DelimitedStream({Doubles({1}), Doubles({2, 3.5}), Doubles({4})}));
  box.Write("short.bin", qarn::test::DelimitedStream({Doubles({1})}));
  box.Write("long.bin", qarn::test::DelimitedStream({Doubles({1}), Doubles({2, 3}), Doubles({4}), Doubles({5})}));
  box.Write("empty.bin", "");
  // The second record's length announces more than there is.
  box.Write("cut.bin", qarn::test::DelimitedStream({Doubles({1})}) + "\x20\x52");
  // The second record holds a packed double cut short.
  box.Write("bad.bin", qarn::test::DelimitedStream({Doubles({1}), std::string("\x52\x08\x00", 3)}));
  // Compared values add up over the records present in both streams: 1 + 2 + 1 = 4 for a.bin and
  // changed.bin. A run of records found in one stream is one line, and that line counts against
  // --max-diffs: changed.bin and long.bin give two lines, of which one is shown. The largest
  // relative difference there is 0.5/3.5. Records beyond --limit are not parsed either, so bad.bin
  // passes with --limit 1.
  const Case cases[] = {
      {"diff Vector64 --delimited a.bin a.bin", 0, "", ""},
      {"diff Vector64 --delimited empty.bin empty.bin --summary", 0, "summary: 0 fields differ\n", ""},
      {"diff Vector64 --delimited a.bin changed.bin --summary", 1,
       "record 1: modified: Messages.Vector64.values[1]: 3 -> 3.5\n"
       "summary: 1 field differs; 4 floating-point values compared; largest absolute difference 0.5 at "
       "Messages.Vector64.values[1] of record 1; largest relative difference 0.14285714285714285 at "
       "Messages.Vector64.values[1] of record 1\n",
       ""},
      {"diff Vector64 --delimited a.bin changed.bin --margin 0.5", 0, "", ""},
      {"diff Vector64 --delimited a.bin short.bin", 1, "only in A: records 1 to 2\n", ""},
      {"diff Vector64 --delimited a.bin long.bin", 1, "only in B: record 3\n", ""},
      {"diff Vector64 --delimited empty.bin a.bin", 1, "only in B: records 0 to 2\n", ""},
      {"diff Vector64 --delimited changed.bin long.bin --max-diffs 1", 1,
       "record 1: modified: Messages.Vector64.values[1]: 3.5 -> 3\n"
       "summary: 1 field differs (1 shown); 1 record only in B; 4 floating-point values compared; largest absolute "
       "difference 0.5 at Messages.Vector64.values[1] of record 1; largest relative difference 0.14285714285714285 at "
       "Messages.Vector64.values[1] of record 1\n",
       ""},
      // Selected records keep their index in the whole stream; skipped ones
      // are not parsed.
      {"diff Vector64 --delimited a.bin changed.bin --skip 2", 0, "", ""},
      {"diff Vector64 --delimited a.bin changed.bin --record 1", 1,
       "record 1: modified: Messages.Vector64.values[1]: 3 -> 3.5\n", ""},
      {"diff Vector64 --delimited a.bin long.bin --skip 2", 1, "only in B: record 3\n", ""},
      {"diff Vector64 --delimited a.bin long.bin --limit 3", 0, "", ""},
      {"diff Vector64 --delimited bad.bin changed.bin --limit 1", 0, "", ""},
      {"diff Vector64 --delimited changed.bin bad.bin --skip 2", 1, "only in A: record 2\n", ""},
      // A record past the end of one stream is a record of the other only.
      {"diff Vector64 --delimited long.bin a.bin --record 3", 1, "only in A: record 3\n", ""},
      {"diff Vector64 --delimited a.bin long.bin --record 3 --summary", 1,
       "only in B: record 3\nsummary: 0 fields differ; 1 record only in B\n", ""},
  };
  for (const Case& c : cases) Expect(box, c);

  // The lines of the records before trouble stay written; the summary does
  // not come.
  box.Write("changed_then_bad.bin", qarn::test::DelimitedStream({Doubles({9}), std::string("\x52\x08\x00", 3)}));
  // Record 0 differs, which alone would give status 1, but the unreadable record 1 raises it to 2.
  // Lines are written as the records are read, so the first one is already out by then.
  const ToolResult partial = box.Qarnmsg("diff Vector64 --delimited a.bin changed_then_bad.bin --summary");
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(partial.out, "record 0: modified: Messages.Vector64.values[0]: 1 -> 9\n");
  // rfind with position 0 tests for a prefix; the detail after the colon is left open here.
  EXPECT_EQ(partial.err.rfind("qarnmsg: changed_then_bad.bin: record 1: not a valid Messages.Vector64: ", 0), 0u)
      << partial.err;

  // Streams that cannot be read are trouble, not a difference.
  const struct {
    const char* args;
    const char* err;
  } troubles[] = {
      {"diff Vector64 --delimited a.bin cut.bin", "qarnmsg: cut.bin: record 1: "},
      {"diff Vector64 --delimited bad.bin a.bin", "qarnmsg: bad.bin: record 1: not a valid Messages.Vector64: "},
      {"diff Vector64 --delimited a.bin missing.bin", "qarnmsg: missing.bin: no such file\n"},
      {"diff Vector64 --delimited long.bin a.bin --record 4",
       "qarnmsg: long.bin: --record 4 is past the end: the stream has 4 records\n"},
      {"diff Vector64 --delimited short.bin short.bin --record 1",
       "qarnmsg: short.bin: --record 1 is past the end: the stream has 1 record\n"},
      {"diff Vector64 a.bin a.bin --skip 1", "qarnmsg: --skip, --limit and --record need --delimited\n"},
  };
  for (const auto& c : troubles) {
    const ToolResult run = box.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.args << "\n" << run.err;
    // Trouble must be exactly one line, so a second message or a usage text after it fails.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
  }
}

// What a user choosing a tolerance needs: every value compared is measured,
// those within the tolerance too, and a float field is held to the margin
// as given, not rounded to float.
TEST(CliDiff, TheSummaryMeasuresEveryValueAndFloatsKeepTheMargin) {
  ToolSandbox box;
  // The first pair differs by 1, but relative to 1e10 that is about 1e-10 and within a fraction of
  // 1e-9. The second differs by 0.5, a third of 1.5, and is not.
  box.Write("big.bin", Doubles({1e10, 1}));
  box.Write("moved.bin", Doubles({1e10 + 1, 1.5}));
  Messages::Vector32 floats;
  floats.add_values(1);
  box.Write("f1.bin", floats.SerializeAsString());
  floats.set_values(0, 1.5);
  box.Write("f2.bin", floats.SerializeAsString());
  // 0.49999999 becomes 0.5 when rounded to float, which would let the difference of 0.5 pass, so
  // that row fails if the margin loses precision. The row with 0.5 itself shows that the limit is
  // inclusive. The long fraction rounds to 1 as a double and is refused like 1.
  const Case cases[] = {
      {"diff Vector64 big.bin moved.bin --fraction 1e-9 --summary", 1,
       "modified: Messages.Vector64.values[1]: 1 -> 1.5\n"
       "summary: 1 field differs; 2 floating-point values compared, 1 within tolerance; largest absolute difference 1 "
       "at Messages.Vector64.values[0]; largest relative difference 0.3333333333333333 at "
       "Messages.Vector64.values[1]\n",
       ""},
      {"diff Vector64 big.bin moved.bin --margin 1 --summary", 0,
       "summary: 0 fields differ; 2 floating-point values compared, 2 within tolerance; largest absolute difference 1 "
       "at Messages.Vector64.values[0]; largest relative difference 0.3333333333333333 at "
       "Messages.Vector64.values[1]\n",
       ""},
      {"diff Vector64 big.bin moved.bin --margin inf", 0, "", ""},
      {"diff Vector32 f1.bin f2.bin --margin 0.49999999", 1, "modified: Messages.Vector32.values[0]: 1 -> 1.5\n", ""},
      {"diff Vector32 f1.bin f2.bin --margin 0.5", 0, "", ""},
      {"diff Vector32 f1.bin f2.bin --fraction 0.99999999999999999", 2, "",
       "qarnmsg: diff: --fraction 0.99999999999999999 is out of range\n"},
  };
  for (const Case& c : cases) Expect(box, c);
}

// Paths as check writes them, numbers as decode writes them.
TEST(CliDiff, PathsAndNumbersAsTheOtherSubcommandsWriteThem) {
  ToolSandbox box;
  // Field 40, unknown to Vector64: varint 1, then 2.
  box.Write("a.bin", Doubles({0.4922991328917098}) + "\xc0\x02\x01");
  // The unknown field differs as well as the list, and its line comes first in the output although
  // it follows the list in the wire.
  box.Write("b.bin", Doubles({0.1}) + "\xc0\x02\x02");
  const ToolResult check = box.Qarnmsg("check Vector64 a.bin");
  // The list with its one double fills bytes 0 to 9, so the key of the unknown field is at offset
  // 10. The path is the one the diff below must use.
  EXPECT_EQ(check.err, "qarnmsg: warning: a.bin: offset 10: Messages.Vector64.<unknown field 40> (varint)\n");
  // The same digits must appear in the diff line below.
  EXPECT_EQ(box.Qarnmsg("decode Vector64 a.bin").out, "values: 0.4922991328917098\n");
  Expect(box, {"diff Vector64 a.bin b.bin", 1,
               "modified: Messages.Vector64.<unknown field 40>: 1 -> 2\n"
               "modified: Messages.Vector64.values[0]: 0.4922991328917098 -> 0.1\n",
               ""});
}

// Text, JSON and chunked inputs lead to the same lines as binary records with the same values. The
// values differ at index 1 in these three forms, so the expected line is the same too.
TEST(CliDiff, TextJsonAndChunkedInputs) {
  ToolSandbox box;
  box.Write("a.txt", "values: [1, 2]\n");
  // Repeating the field is the other way to write a list in text format; how it is written must
  // not count as a difference.
  box.Write("b.txt", "values: 1\nvalues: 2.5\n");
  box.Write("bad.txt", "values: [1,\n");
  box.Write("a.json", "{\"values\": [1, 2]}");
  box.Write("b.json", "{\"values\": [1, 2.5]}");
  box.Write("a.jsonl", "{\"values\": [1]}\n{\"values\": [2]}\n");
  // The third record is empty and still a record: it is reported as present in one stream.
  box.Write("b.jsonl", "{\"values\": [1]}\n{\"values\": [3]}\n{}\n");
  // The escape \xbc ends at the h, which is no hex digit. A letter from a to f there would be
  // taken into the escape.
  box.Write("u1.txt", "name: \"K\xc3\xbchler\"\n");
  box.Write("u2.txt", "name: \"Kessel\"\n");
  box.Write("plain.bin", Doubles({1, 2}));
  // One double with its header takes 10 bytes and two take 18, so a chunk size of 12 puts each
  // value in a chunk of its own. The difference at index 1 then has to be found in the second
  // chunk under its index in the merged list.
  ASSERT_EQ(box.Shell("\"$Q\" encode Vector64 --chunked --chunk-size 12 a.txt -o a.chunks").status, 0);
  ASSERT_EQ(box.Shell("\"$Q\" encode Vector64 --chunked --chunk-size 12 b.txt -o b.chunks").status, 0);
  // Strings are escaped in octal unless --utf8 is given, so the two bytes of the umlaut show as
  // \303\274. Messages on bad text or JSON include the parser's own words and are compared whole,
  // which ties these rows to the wording of the protobuf library.
  const Case cases[] = {
      {"diff Vector64 a.txt b.txt --format text", 1, "modified: Messages.Vector64.values[1]: 2 -> 2.5\n", ""},
      {"diff Vector64 a.json b.json --format json", 1, "modified: Messages.Vector64.values[1]: 2 -> 2.5\n", ""},
      {"diff Vector64 a.jsonl b.jsonl --format json --delimited", 1,
       "record 1: modified: Messages.Vector64.values[0]: 2 -> 3\nonly in B: record 2\n", ""},
      {"diff Vector64 a.jsonl b.jsonl --format json --delimited --record 0", 0, "", ""},
      {"diff Vector64 a.jsonl b.jsonl --format json --delimited --skip 1 --limit 1", 1,
       "record 1: modified: Messages.Vector64.values[0]: 2 -> 3\n", ""},
      {"diff Vector64 a.jsonl b.jsonl --format json --delimited --record 2", 1, "only in B: record 2\n", ""},
      {"diff Meta u1.txt u2.txt --format text", 1, "modified: Messages.Meta.name: \"K\\303\\274hler\" -> \"Kessel\"\n",
       ""},
      {"diff Meta u1.txt u2.txt --format text --utf8", 1,
       "modified: Messages.Meta.name: \"K\xc3\xbchler\" -> \"Kessel\"\n", ""},
      {"diff Vector64 a.chunks b.chunks --chunked", 1, "modified: Messages.Vector64.values[1]: 2 -> 2.5\n", ""},
      {"diff Vector64 a.chunks a.chunks --chunked", 0, "", ""},
      {"diff Vector64 a.txt bad.txt --format text", 2, "",
       "qarnmsg: bad.txt: not a valid Messages.Vector64 in text format: line 2 column 1: Expected double, got: \n"},
      {"diff Vector64 a.jsonl a.txt --format json --delimited", 2, "",
       "qarnmsg: a.txt: record 0: not a valid Messages.Vector64 in JSON: line 1 column 1: Unexpected token.\n"},
      {"diff Vector64 a.txt b.txt --format yaml", 2, "",
       "qarnmsg: --format: yaml not in {binary,text,json} (see qarnmsg diff --help)\n"},
      {"diff Meta u1.txt u2.txt --format text --utf8 --json", 2, "",
       "qarnmsg: diff: --utf8 is for text lines; JSON strings are UTF-8\n"},
      {"diff Vector64 a.chunks a.txt --chunked --format text", 2, "",
       "qarnmsg: diff: --chunked reads binary inputs only\n"},
  };
  for (const Case& c : cases) Expect(box, c);
  // A plain record is no chunked one: trouble, as for the other readers.
  const ToolResult plain = box.Qarnmsg("diff Vector64 a.chunks plain.bin --chunked");
  // The key 52 is read as a chunk length of 82 while 17 bytes follow, so the input fails instead
  // of being compared as an empty or partial record.
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err.rfind("qarnmsg: plain.bin: chunk ", 0), 0u) << plain.err;
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;
}

TEST(CliDiff, JsonLinesOnePerDifferenceAndTheSummary) {
  ToolSandbox box;
  box.Write("a.bin", qarn::test::DelimitedStream({Doubles({1}), Doubles({2, 3})}));
  box.Write("b.bin", qarn::test::DelimitedStream({Doubles({1.5}), Doubles({2, 4}), Doubles({5}), Doubles({6})}));
  box.Write("one.bin", Doubles({1}));
  box.Write("cut.bin", "\x52\x08\x00");
  // The summary comes without being asked for in JSON. In the first row 2 differences and one line
  // for records 2 to 3 make 3 lines, of which 2 are shown, while only_in_b counts the 2 records.
  // The largest absolute difference, 1, is in record 1, the largest relative one, 0.5/1.5 against
  // 1/4, in record 0. Without a difference both are null, not 0.
  const Case cases[] = {
      {"diff Vector64 a.bin b.bin --delimited --json --max-diffs 2", 1,
       "{\"record\":0,\"kind\":\"modified\",\"path\":\"Messages.Vector64.values[0]\",\"a\":1,\"b\":1.5}\n"
       "{\"record\":1,\"kind\":\"modified\",\"path\":\"Messages.Vector64.values[1]\",\"a\":3,\"b\":4}\n"
       "{\"kind\":\"summary\",\"differences\":2,\"only_in_a\":0,\"only_in_b\":2,\"lines\":3,\"shown\":2,"
       "\"compared\":3,\"within_tolerance\":0,\"largest_absolute_difference\":{\"value\":1,\"path\":"
       "\"Messages.Vector64.values[1]\",\"record\":1},\"largest_relative_difference\":{\"value\":0.3333333333333333,"
       "\"path\":\"Messages.Vector64.values[0]\",\"record\":0}}\n",
       ""},
      {"diff Vector64 a.bin a.bin --delimited --json --record 0", 0,
       "{\"kind\":\"summary\",\"differences\":0,\"only_in_a\":0,\"only_in_b\":0,\"lines\":0,\"shown\":0,"
       "\"compared\":1,\"within_tolerance\":0,\"largest_absolute_difference\":null,"
       "\"largest_relative_difference\":null}\n",
       ""},
  };
  for (const Case& c : cases) Expect(box, c);
  // Trouble is one line on standard error, as without --json.
  const ToolResult cut = box.Qarnmsg("diff Vector64 one.bin cut.bin --json");
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err.rfind("qarnmsg: cut.bin: not a valid Messages.Vector64: ", 0), 0u) << cut.err;
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
}

// The example of diff's JSON Lines in docs/tool.md, run as written there.
TEST(CliDiff, TheDocumentedJsonExampleWritesWhatItShows) {
  std::ifstream file(QARN_SCHEMA_DIR "/docs/tool.md");
  std::stringstream doc;
  doc << file.rdbuf();
  const std::string text = doc.str();
  // The newlines on both sides make this match the heading as a whole line. If the document cannot
  // be read, the text is empty and the check below stops the test.
  const size_t section = text.find("\n### diff --json\n");
  ASSERT_NE(section, std::string::npos);
  const std::string fence = "```console\n";
  const size_t begin = text.find(fence, section) + fence.size();
  // The search starts behind the opening fence, so it finds the one that closes the block.
  const size_t end = text.find("```\n", begin);
  ASSERT_NE(end, std::string::npos);
  std::istringstream block(text.substr(begin, end - begin));
  // Shared by the commands of the example, so files made by an earlier one are there for the later
  // ones.
  ToolSandbox box;
  std::string command;
  std::string shown;
  int commands = 0;
  // Runs the command collected so far and compares its output with the lines shown under it. The
  // first call finds no command and does nothing. A failed ASSERT leaves just this lambda, without
  // counting the command, so the total at the end fails as well.
  const auto run = [&] {
    if (command.empty()) return;
    const std::string tool = "qarnmsg ";
    ASSERT_EQ(command.rfind(tool, 0) == 0 || command.rfind("printf ", 0) == 0, true) << command;
    // The document calls the tool by its name, while the sandbox shell knows it as $Q; a printf
    // line is run unchanged.
    const std::string line = command.rfind(tool, 0) == 0 ? "\"$Q\" " + command.substr(tool.size()) : command;
    const ToolResult result = box.Shell(line);
    EXPECT_EQ(result.out, shown) << command;
    EXPECT_EQ(result.err, "") << command;
    ++commands;
  };
  std::string line;
  // A command's output is complete when the next line starting with "$ " arrives, so the previous
  // command runs at that point. Other lines are taken as expected output, so a command has to fit
  // on one line.
  while (std::getline(block, line)) {
    if (line.rfind("$ ", 0) == 0) {
      run();
      command = line.substr(2);
      shown.clear();
    } else {
      shown += line + "\n";
    }
  }
  // No further command follows the last one, so it has to be run here.
  run();
  // Guards against a block that was found but parsed into fewer commands, which would pass without
  // testing them; a change to the number of commands in the document must be made here too.
  EXPECT_EQ(commands, 3);
}

}  // namespace
