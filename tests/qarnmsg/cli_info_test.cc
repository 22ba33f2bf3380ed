// qarnmsg info: records and their sizes, the largest lists, and the
// extremes, NaNs and infinities of lists of numbers.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;

// Holds the sample files that the tests query by name. GoogleTest builds a new fixture for each
// test, so SetUp writes the files again and no test sees what another one left behind.
class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five doubles packed into one field take 40 bytes, plus one byte each for tag and length: the
    // 42 bytes the tests expect.
    Encode("values: [0.5, -2, inf, nan, 7]\n", "Vector64", "values.bin");
    // A limit of 20 leaves room for two doubles a chunk (2 + 16 = 18 bytes), so the five values
    // split 2, 2, 1 into chunks of 18, 18 and 10 bytes, 46 in all.
    Run("chunk Vector64 values.bin --chunk-size 20 -o values.chunks");
    // Two unpacked elements (1 and -inf), then a packed block (2).
    box_.Write("mixed.bin", Hex("51 00 00 00 00 00 00 F0 3F 51 00 00 00 00 00 00 F0 FF 52 08 00 00 00 00 00 00 00 40"));
    // Records of 0, 10 and 26 bytes.
    Encode("\nvalues: [1]\nvalues: [1, 2, 3]\n", "Vector64", "stream.bin", " --delimited");
    // Twelve models with 0 to 11 dofs.
    std::string models;
    // Model i gets i dofs, so a list's index is also its length, and model 0 has no dofs at all.
    for (int i = 0; i < 12; ++i) {
      models += "models { name: \"m" + std::to_string(i) + "\"";
      for (int j = 0; j < i; ++j) models += " dofs: \"d\"";
      models += " }\n";
    }
    Encode(models, "System", "models.bin");
  }

  // Writes the text to `name`.txt and has the tool encode it into `name`. `options` is appended
  // directly to the command, so it must begin with a space.
  void Encode(const std::string& text, const std::string& type, const std::string& name,
              const std::string& options = "") {
    box_.Write(name + ".txt", text);
    // ASSERT_EQ leaves only this helper, so SetUp goes on to its next step, but GoogleTest then
    // skips the test body.
    ASSERT_EQ(Run("encode " + type + " " + name + ".txt -o " + name + options).status, 0) << name;
  }

  ToolResult Run(const std::string& args) const { return box_.Qarnmsg(args); }

  qarnmsg::testing::ToolSandbox box_;
};

// Compares whole outputs, so wording, order and column widths count too. Min and max cover finite
// values only: 0.5, -2, inf, nan, 7 gives -2 and 7, with the other two counted apart.
TEST_F(Info, RecordsListsAndTheirNumbers) {
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"info Vector64 values.bin",
       "input: values.bin\ntype: Messages.Vector64\nreading: record\nrecords: 1\n"
       "record bytes: 42 in all, min 42, median 42, max 42\nlargest lists:\n"
       "           5  Messages.Vector64.values: min -2, max 7, 1 NaN, 1 infinite\n"},
      // The chunks' pieces of the list make one list, as the merged record has it.
      {"info Vector64 values.chunks --chunked --field values --json",
       "{\"path\":\"Messages.Vector64.values\",\"elements\":5,\"min\":-2,\"max\":7,\"nans\":1,\"infinities\":1}\n"
       "{\"input\":\"values.chunks\",\"type\":\"Messages.Vector64\",\"reading\":\"chunked\",\"chunks\":3,"
       "\"chunk_bytes\":46,\"min_bytes\":10,\"median_bytes\":18,\"max_bytes\":18}\n"},
      {"info Vector64 mixed.bin --json",
       "{\"path\":\"Messages.Vector64.values\",\"elements\":3,\"min\":1,\"max\":2,\"nans\":0,\"infinities\":1}\n"
       "{\"input\":\"mixed.bin\",\"type\":\"Messages.Vector64\",\"reading\":\"record\",\"records\":1,"
       "\"record_bytes\":28,\"min_bytes\":28,\"median_bytes\":28,\"max_bytes\":28}\n"},
      {"info Vector64 stream.bin --delimited",
       "input: stream.bin\ntype: Messages.Vector64\nreading: delimited\nrecords: 3\n"
       "record bytes: 36 in all, min 0, median 10, max 26\nlargest lists:\n"
       "           3  record 2: Messages.Vector64.values: min 1, max 3, 0 NaN, 0 infinite\n"
       "           1  record 1: Messages.Vector64.values: min 1, max 1, 0 NaN, 0 infinite\n"},
      {"info Vector64 stream.bin --delimited --record 0",
       "input: stream.bin\ntype: Messages.Vector64\nreading: delimited\nrecords: 1\n"
       "record bytes: 0 in all, min 0, median 0, max 0\nlargest lists: none\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = Run(c.args);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
}

// There are twelve non-empty lists: models with 12 elements and the dofs of models 1 to 11. The
// ten largest are therefore models and dofs 11 down to 3.
TEST_F(Info, TheTenLargestListsMostElementsFirst) {
  ToolResult run = Run("info System models.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string want = "largest lists:\n          12  Messages.System.models\n";
  for (int i = 11; i >= 3; --i) {
    // Counts are right-aligned to 12 columns, so a one-digit count needs one more space.
    want += "          " + std::string(i < 10 ? " " : "") + std::to_string(i) + "  Messages.System.models[" +
            std::to_string(i) + "].dofs\n";
  }
  // Comparing through to the end of the output also catches an eleventh list.
  EXPECT_EQ(run.out.substr(run.out.find("largest lists:")), want);
  // Only the lists at one path, every element of the models.
  run = Run("info System models.bin --field models[*].dofs");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n          10  Messages.System.models[10].dofs\n"), std::string::npos) << run.out;
  // The newline in the pattern matters: without the field filter the models list's own line ends
  // there, while the dofs lines go on with an index.
  EXPECT_EQ(run.out.find("Messages.System.models\n"), std::string::npos) << run.out;
}

// Status 2 marks a request that can't be met as given, status 1 input that doesn't parse. Read as
// delimited, values.bin starts with its tag byte 0x52, taken as a length of 82, with 41 bytes left
// after it.
TEST_F(Info, BadInputAndPathsAreOneLine) {
  const struct {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"info System models.bin --field models[0].dofs", 2,
       "qarnmsg: --field: info counts every element of models: give the path without [0]\n"},
      {"info System models.bin --field models.name", 2, "qarnmsg: --field: name is no list\n"},
      {"info System models.bin --field meta", 2, "qarnmsg: --field: meta is no list\n"},
      {"info Vector64 values.bin --delimited", 1,
       "qarnmsg: values.bin: record 0: offset 0: length prefix announces 82 bytes but the input ends after 41\n"},
      {"info Vector64 values.bin --record 1", 2, "qarnmsg: --skip, --limit and --record need --delimited\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    // Nothing may reach standard output on failure, so a script can't mistake part of a report for
    // a result.
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
  }
  // On Linux, writes to /dev/full fail with ENOSPC, which shows that a report that can't be
  // written ends in an error, not in status 0.
  const ToolResult full = box_.Shell("\"$Q\" info Vector64 values.bin > /dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

}  // namespace
