// qarnmsg diff from the command line: tolerances, the line limit and the
// summary, streams compared record by record, and bad options.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vector.pb.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

std::string Doubles(std::vector<double> values) {
  Messages::Vector64 record;
  for (const double value : values) record.add_values(value);
  return record.SerializeAsString();
}

struct Case {
  const char* args;
  int status;
  const char* out;
  const char* err;
};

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
  box.Write("far.bin", Doubles({1.5, 2e-3, 8}));
  box.Write("longer.bin", Doubles({1.0, 1e-3, 5, 7}));
  const Case cases[] = {
      {"diff Vector64 one.bin near.bin --margin 1e-9", 0, "", ""},
      {"diff Vector64 one.bin near.bin --fraction 1e-9", 0, "", ""},
      {"diff Vector64 one.bin near.bin", 1, "modified: values[0]: 1 -> 1.000000000001\n", ""},
      {"diff Vector64 one.bin far.bin --margin 0.6", 1, "modified: values[2]: 7 -> 8\n", ""},
      {"diff Vector64 one.bin far.bin --max-diffs 1", 1,
       "modified: values[0]: 1 -> 1.5\n"
       "summary: 3 fields differ (1 shown); largest absolute difference 1 at values[2]; largest relative difference "
       "0.5 at values[1]\n",
       ""},
      {"diff Vector64 one.bin far.bin --max-diffs 3", 1,
       "modified: values[0]: 1 -> 1.5\nmodified: values[1]: 0.001 -> 0.002\nmodified: values[2]: 7 -> 8\n", ""},
      {"diff Vector64 one.bin one.bin --summary", 0, "summary: 0 fields differ\n", ""},
      {"diff Vector64 one.bin longer.bin --summary", 1,
       "modified: values[2]: 7 -> 5 (lists of 3 and 4 values part here)\n"
       "summary: 1 field differs; largest absolute difference 2 at values[2]; largest relative difference "
       "0.285714 at values[2]\n",
       ""},
      {"diff Vector64 one.bin far.bin --margin abc", 2, "", "qarnmsg: diff: --margin 'abc' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin 1e-3x", 2, "", "qarnmsg: diff: --margin '1e-3x' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin nan", 2, "", "qarnmsg: diff: --margin 'nan' is not a number\n"},
      {"diff Vector64 one.bin far.bin --margin=-1", 2, "", "qarnmsg: diff: --margin -1 is out of range\n"},
      {"diff Vector64 one.bin far.bin --fraction 1", 2, "", "qarnmsg: diff: --fraction 1 is out of range\n"},
      {"diff Vector64 one.bin far.bin --max-diffs -1", 2, "",
       "qarnmsg: --max-diffs: expects a whole number from 0 to 18446744073709551615, not '-1' (see qarnmsg diff --help)\n"},
      {"diff Vector64 one.bin far.bin --max-diffs many", 2, "",
       "qarnmsg: --max-diffs: expects a whole number from 0 to 18446744073709551615, not 'many' (see qarnmsg diff --help)\n"},
  };
  for (const Case& c : cases) Expect(box, c);
}

TEST(CliDiff, StreamsRecordByRecord) {
  ToolSandbox box;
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
  const Case cases[] = {
      {"diff Vector64 --delimited a.bin a.bin", 0, "", ""},
      {"diff Vector64 --delimited empty.bin empty.bin --summary", 0, "summary: 0 fields differ\n", ""},
      {"diff Vector64 --delimited a.bin changed.bin --summary", 1,
       "record 1: modified: values[1]: 3 -> 3.5\n"
       "summary: 1 field differs; largest absolute difference 0.5 at values[1] of record 1; largest relative "
       "difference 0.142857 at values[1] of record 1\n",
       ""},
      {"diff Vector64 --delimited a.bin changed.bin --margin 0.5", 0, "", ""},
      {"diff Vector64 --delimited a.bin short.bin", 1, "only in A: records 1 to 2\n", ""},
      {"diff Vector64 --delimited a.bin long.bin", 1, "only in B: record 3\n", ""},
      {"diff Vector64 --delimited empty.bin a.bin", 1, "only in B: records 0 to 2\n", ""},
      {"diff Vector64 --delimited changed.bin long.bin --max-diffs 1", 1,
       "record 1: modified: values[1]: 3.5 -> 3\n"
       "summary: 2 fields differ (1 shown); largest absolute difference 0.5 at values[1] of record 1; largest "
       "relative difference 0.142857 at values[1] of record 1\n",
       ""},
      // Selected records keep their index in the whole stream; skipped ones
      // are not parsed.
      {"diff Vector64 --delimited a.bin changed.bin --skip 2", 0, "", ""},
      {"diff Vector64 --delimited a.bin changed.bin --record 1", 1, "record 1: modified: values[1]: 3 -> 3.5\n", ""},
      {"diff Vector64 --delimited a.bin long.bin --skip 2", 1, "only in B: record 3\n", ""},
      {"diff Vector64 --delimited a.bin long.bin --limit 3", 0, "", ""},
      {"diff Vector64 --delimited bad.bin changed.bin --limit 1", 0, "", ""},
      {"diff Vector64 --delimited changed.bin bad.bin --skip 2", 1, "only in A: record 2\n", ""},
  };
  for (const Case& c : cases) Expect(box, c);

  // Streams that cannot be read are trouble, not a difference.
  const struct {
    const char* args;
    const char* err;
  } troubles[] = {
      {"diff Vector64 --delimited a.bin cut.bin", "qarnmsg: cut.bin: record 1: "},
      {"diff Vector64 --delimited bad.bin a.bin", "qarnmsg: bad.bin: record 1: not a valid Messages.Vector64: "},
      {"diff Vector64 --delimited a.bin missing.bin", "qarnmsg: missing.bin: no such file\n"},
      {"diff Vector64 --delimited long.bin a.bin --record 3",
       "qarnmsg: a.bin: --record 3 is past the end: the stream has 3 records\n"},
      {"diff Vector64 a.bin a.bin --skip 1", "qarnmsg: --skip, --limit and --record need --delimited\n"},
  };
  for (const auto& c : troubles) {
    const ToolResult run = box.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.args << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
  }
}

}  // namespace
