// Text that people read: UTF-8 kept, records on one line, one record of a
// stream.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;

TEST(Readable, Utf8CompactAndOneRecordOfAStream) {
  qarnmsg::testing::ToolSandbox box;
  // File.name "é" then a newline and DEL; File.payload "é".
  box.Write("file.bin", Hex("0A 04 C3 A9 0A 7F 12 02 C3 A9"));
  box.Write("five.bin", Hex("02 08 00 02 08 01 02 08 02 02 08 03 02 08 04"));
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"decode File file.bin", "name: \"\\303\\251\\n\\177\"\npayload: \"\\303\\251\"\n"},
      {"decode File file.bin --utf8", "name: \"\xC3\xA9\\n\\177\"\npayload: \"\\303\\251\"\n"},
      {"decode File file.bin --compact --utf8", "name: \"\xC3\xA9\\n\\177\" payload: \"\\303\\251\"\n"},
      {"decode File file.bin --json --compact", "{\"name\":\"\xC3\xA9\\n\\u007f\",\"payload\":\"w6k=\"}\n"},
      {"decode Revision five.bin --delimited --record 3", "major_rev: 3\n"},
      {"decode Revision five.bin --delimited --skip 3 --json", "{\"major_rev\":\"3\"}\n{\"major_rev\":\"4\"}\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box.Qarnmsg(c.args);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
}

}  // namespace

namespace {

TEST(FieldPath, DecodePrintsOneFieldAsTheWholeRecordWould) {
  qarnmsg::testing::ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  const struct {
    const char* field;
    int status;
    std::string out_or_error;
  } cases[] = {
      {"models[0].sub_models[0]", 0, "sub_models {\n  name: \"turbulence\"\n}\n"},
      {"models[0].dofs", 0, "dofs: \"velocity\"\n"},
      {"Messages.System.meta.uid", 0, "uid: 4711\n"},
      {"script[0].Sequence[1].function.name", 0, "name: \"solve\"\n"},
      {"meta.revision --json --compact", 0, "{\"revision\":{\"major_rev\":\"2\"}}\n"},
      {"models[1]", 2, "qarnmsg: --field: models[1] is past the end: models has 1 element\n"},
      {"meta.nosuch", 2, "qarnmsg: --field: Messages.Meta has no field 'nosuch'\n"},
      {"meta.uid.x", 2, "qarnmsg: --field: uid is no message, so it has no field 'x'\n"},
      {"meta[0]", 2, "qarnmsg: --field: meta is not repeated and takes no index\n"},
      {"script.name", 2, "qarnmsg: --field: script is repeated: give an index, script[0]\n"},
      {"models[one]", 2, "qarnmsg: --field: 'models[one]' is not a field name with an index such as models[1]\n"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("decode System system.bin --field ") + c.field;
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_EQ(run.status, c.status) << args;
    EXPECT_EQ(c.status == 0 ? run.out : run.err, c.out_or_error) << args;
  }
}

TEST(FieldPath, EachRecordOfAStreamTakesOneLine) {
  qarnmsg::testing::ToolSandbox box;
  // Systems with models "a"; none; "b" and "c".
  box.Write("stream.bin", Hex("05 5A 03 0A 01 61 00 0A 5A 03 0A 01 62 5A 03 0A 01 63"));
  const struct {
    const char* args;
    int status;
    std::string out_or_error;
  } cases[] = {
      {"--field models --json", 0, "{\"models\":[{\"name\":\"a\"}]}\n{}\n{\"models\":[{\"name\":\"b\"},{\"name\":\"c\"}]}\n"},
      {"--field models[0].name --skip 2", 0, "name: \"b\"\n"},
      {"--field meta.name --limit 2", 0, "\n\n"},
      {"--field models[1]", 2, "qarnmsg: record 0: --field: models[1] is past the end: models has 1 element\n"},
      {"--field models[0] --record 1", 2, "qarnmsg: record 1: --field: models[0] is past the end: models has 0 elements\n"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("decode System stream.bin --delimited ") + c.args;
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_EQ(run.status, c.status) << args;
    EXPECT_EQ(c.status == 0 ? run.out : run.err, c.out_or_error) << args;
  }
  // A broken record fails as it does without --field, offset in the stream.
  box.Write("broken.bin", Hex("05 5A 03 0A 01 61 04 5A 05 0A 01"));
  const ToolResult whole = box.Qarnmsg("decode System broken.bin --delimited -o whole.txt");
  const ToolResult field = box.Qarnmsg("decode System broken.bin --delimited --field models -o field.txt");
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(field.status, 1);
  EXPECT_EQ(field.err, whole.err);
}

}  // namespace

namespace {

// The rows of the whole table that are the path or lie below it.
std::string RowsUnder(const std::string& table, const std::string& path) {
  std::string out = table.substr(0, table.find('\n') + 1);
  size_t start = out.size();
  while (start < table.size()) {
    const size_t end = table.find('\n', start) + 1;
    const std::string row = table.substr(start, end - start);
    const std::string row_path = row.substr(row.rfind(' ') + 1, row.size() - row.rfind(' ') - 2);
    if (row_path == path || row_path.rfind(path + ".", 0) == 0) out += row;
    start = end;
  }
  return out;
}

TEST(FieldPath, StatsKeepsThePathAndWhatLiesBelowIt) {
  qarnmsg::testing::ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  const ToolResult whole = box.Qarnmsg("stats System system.bin");
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* path : {"models", "models.sub_models", "Messages.System.meta.revision", "meta.name"}) {
    const std::string full = std::string(path).rfind("Messages.", 0) == 0 ? path : std::string("Messages.System.") + path;
    const ToolResult run = box.Qarnmsg(std::string("stats System system.bin --field ") + path);
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    EXPECT_EQ(run.out, RowsUnder(whole.out, full)) << path;
    EXPECT_NE(run.out.find(full + "\n"), std::string::npos) << path;
  }
  const struct {
    const char* field;
    const char* error;
  } errors[] = {
      {"models[0]", "qarnmsg: --field: stats counts every element of models: give the path without [0]\n"},
      {"meta.nosuch", "qarnmsg: --field: Messages.Meta has no field 'nosuch'\n"},
      {"meta.uid.x", "qarnmsg: --field: Messages.System.meta.uid is no message, so it has no field 'x'\n"},
  };
  for (const auto& c : errors) {
    const ToolResult run = box.Qarnmsg(std::string("stats System system.bin --field ") + c.field);
    EXPECT_EQ(run.status, 2) << c.field;
    EXPECT_EQ(run.err, c.error) << c.field;
  }
}

}  // namespace

namespace {

// A terminal reads UTF-8; a file or pipe keeps the escapes any reader takes.
TEST(Readable, Utf8IsTheDefaultOnATerminalOnly) {
  qarnmsg::testing::ToolSandbox box;
  if (box.Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is not installed";
  box.Write("file.bin", Hex("0A 02 C3 A9"));
  const struct {
    const char* line;
    std::string out;
  } cases[] = {
      // script(1) runs the tool on a pseudo-terminal, whose line ends gain a \r.
      {"script -qec \"'$Q' decode File file.bin\" /dev/null", "name: \"\xC3\xA9\"\r\n"},
      {"script -qec \"'$Q' decode File file.bin | cat\" /dev/null", "name: \"\\303\\251\"\r\n"},
      {"script -qec \"'$Q' decode File file.bin -o out.txt\" /dev/null && cat out.txt", "name: \"\\303\\251\"\n"},
      {"\"$Q\" decode File file.bin", "name: \"\\303\\251\"\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box.Shell(c.line);
    EXPECT_EQ(run.status, 0) << c.line << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.line;
  }
}

}  // namespace
