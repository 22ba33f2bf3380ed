// --json of check, count and stats: JSON Lines with the fields of their
// text, and the examples of "Output for scripts" in docs/tool.md, run as
// they stand (those through jq where it is installed).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;

// Every line of `out` reads as one JSON object.
void ExpectJsonLines(const qarnmsg::testing::ToolSandbox& box, const std::string& out, const std::string& what) {
  box.Write("lines.json", out);
  const ToolResult parsed = box.Shell(
      "/usr/bin/python3 -c 'import json, sys\n"
      "for line in sys.stdin: assert isinstance(json.loads(line), dict)' < lines.json");
  EXPECT_EQ(parsed.status, 0) << what << ": " << parsed.err;
}

TEST(JsonLines, CheckCountAndStatsWriteTheFieldsOfTheirText) {
  qarnmsg::testing::ToolSandbox box;
  // Revisions 0, 1 and 2 as a stream; one with unknown field 3 (varint 5);
  // one cut inside its second record; a System with meta.name "m", and one
  // with a name that is not UTF-8.
  box.Write("five.bin", Hex("02 08 00 02 08 01 02 08 02"));
  box.Write("unknown.bin", Hex("08 01 18 05"));
  box.Write("cut.bin", Hex("02 08 00 04 08"));
  box.Write("system.bin", Hex("0A 03 0A 01 6D"));
  box.Write("bad_name.bin", Hex("0A 03 0A 01 FF"));
  // Chunks of a Revision: major_rev 1, then minor_rev 2.
  box.Write("rev.chunks", Hex("02 08 01 02 10 02"));
  box.Write("empty.chunks", "");
  box.Write("cut_first.bin", Hex("05 08"));
  const struct {
    const char* args;
    int status;
    std::string out;
  } cases[] = {
      {"check System system.bin --json", 0,
       "{\"input\":\"system.bin\",\"type\":\"Messages.System\",\"verdict\":\"ok\",\"bytes\":5,\"messages\":2,"
       "\"unknown_fields\":0,\"unknown_fields_listed\":[]}\n"},
      {"check Revision five.bin --delimited --skip 1 --json", 0,
       "{\"input\":\"five.bin\",\"type\":\"Messages.Revision\",\"verdict\":\"ok\",\"records\":2,\"bytes\":6,"
       "\"messages\":2,\"unknown_fields\":0,\"unknown_fields_listed\":[]}\n"},
      {"check Revision unknown.bin --json", 0,
       "{\"input\":\"unknown.bin\",\"type\":\"Messages.Revision\",\"verdict\":\"ok\",\"bytes\":4,\"messages\":1,"
       "\"unknown_fields\":1,\"unknown_fields_listed\":[{\"offset\":2,\"path\":\"Messages.Revision.\\u003cunknown "
       "field 3\\u003e\",\"number\":3,\"wire_type\":\"varint\"}]}\n"},
      {"check Revision cut.bin --delimited --json", 1,
       "{\"input\":\"cut.bin\",\"type\":\"Messages.Revision\",\"verdict\":\"invalid\",\"records\":1,\"bytes\":5,"
       "\"messages\":1,\"unknown_fields\":0,\"unknown_fields_listed\":[],\"record\":1,\"offset\":3,\"path\":\"\","
       "\"reason\":\"length prefix announces 4 bytes but the input ends after 1\"}\n"},
      {"check System bad_name.bin --json", 1,
       "{\"input\":\"bad_name.bin\",\"type\":\"Messages.System\",\"verdict\":\"invalid\",\"bytes\":5,\"messages\":2,"
       "\"unknown_fields\":0,\"unknown_fields_listed\":[],\"offset\":4,\"path\":\"Messages.System.meta.name\","
       "\"reason\":\"invalid UTF-8 in a string field (1 byte)\"}\n"},
      {"check Revision rev.chunks --chunked --json", 0,
       "{\"input\":\"rev.chunks\",\"type\":\"Messages.Revision\",\"verdict\":\"ok\",\"chunks\":2,\"bytes\":6,"
       "\"messages\":2,\"unknown_fields\":0,\"unknown_fields_listed\":[],\"merged_bytes\":4}\n"},
      // Refused before any chunk is walked: the verdict without counts.
      {"check Revision empty.chunks --chunked --json", 1,
       "{\"input\":\"empty.chunks\",\"type\":\"Messages.Revision\",\"verdict\":\"invalid\",\"reason\":\"the "
       "input holds no chunk: even an empty record is one chunk of 0 bytes\"}\n"},
      // Commands whose JSON describes a valid input write none for an invalid one.
      {"count cut.bin --json", 1, ""},
      {"stats Revision cut.bin --delimited --json", 1, ""},
      {"stats Revision empty.chunks --chunked --json", 1, ""},
      {"info Revision cut.bin --delimited --json", 1, ""},
      {"identify cut_first.bin --delimited --json", 1, ""},
      {"diff Revision cut.bin five.bin --delimited --json", 2, ""},
      {"count five.bin --json", 0, "{\"input\":\"five.bin\",\"records\":3,\"bytes\":9}\n"},
      {"count --json", 0, "{\"input\":\"\\u003cstdin\\u003e\",\"records\":0,\"bytes\":0}\n"},
      {"stats System system.bin --json", 0,
       "{\"path\":\"Messages.System\",\"bytes\":5,\"share\":100,\"count\":1}\n"
       "{\"path\":\"Messages.System.meta\",\"bytes\":5,\"share\":100,\"count\":1}\n"
       "{\"path\":\"Messages.System.meta.name\",\"bytes\":3,\"share\":60,\"count\":1}\n"},
      {"stats Revision five.bin --delimited --json", 0,
       "{\"path\":\"Messages.Revision\",\"bytes\":6,\"share\":100,\"count\":3}\n"
       "{\"path\":\"Messages.Revision.major_rev\",\"bytes\":6,\"share\":100,\"count\":3}\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box.Qarnmsg(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
    ExpectJsonLines(box, run.out, c.args);
    // A failure keeps the one error line it has without --json.
    if (c.status != 0) {
      const std::string text_args = std::string(c.args).substr(0, std::string(c.args).rfind(" --json"));
      EXPECT_EQ(run.err, box.Qarnmsg(text_args).err) << c.args;
    }
  }
}

// The section's console blocks: "$ " lines are run in one folder, in order,
// with qarnmsg on the PATH; the lines after each are its standard output.
TEST(JsonLines, ToolDocsExamplesOfOutputForScriptsHold) {
  std::ifstream file(QARN_TOOL_DOC);
  ASSERT_TRUE(file) << QARN_TOOL_DOC;
  std::stringstream text;
  text << file.rdbuf();
  const std::string doc = text.str();
  const size_t begin = doc.find("\n## Output for scripts\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = doc.find("\n## ", begin + 1);
  std::istringstream section(doc.substr(begin, end - begin));
  struct Example {
    std::string command;
    std::string out;
  };
  std::vector<Example> examples;
  bool in_block = false;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block && line == "```console";
      continue;
    }
    if (!in_block) continue;
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
    } else {
      ASSERT_FALSE(examples.empty()) << line;
      examples.back().out += line + "\n";
    }
  }
  ASSERT_GE(examples.size(), 4u);
  qarnmsg::testing::ToolSandbox box;
  // The record identify's examples name.
  box.Write("heat_exchanger.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  const bool have_jq = box.Shell("command -v jq").status == 0;
  for (const Example& example : examples) {
    if (!have_jq && example.command.find("| jq ") != std::string::npos) continue;
    const ToolResult run = box.Shell("PATH=\"$(dirname \"$Q\"):$PATH\"; " + example.command);
    EXPECT_EQ(run.status, 0) << example.command << ": " << run.err;
    EXPECT_EQ(run.out, example.out) << example.command;
  }
}

}  // namespace
