// Text that people read: UTF-8 kept, records on one line, one record of a
// stream.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;

// Runs decode and stats on small inputs and compares the exact output: escaping of text, choice of
// records, parts of a record picked by --field, and the difference a terminal makes. Each test
// fills its own sandbox and walks a table of argument strings with expected results. Qarnmsg runs
// the tool directly, while Shell runs a line in which $Q is the tool, for pipes and
// pseudo-terminals.
TEST(Readable, Utf8CompactAndOneRecordOfAStream) {
  qarnmsg::testing::ToolSandbox box;
  // File.name "é" then a newline and DEL; File.payload "é".
  box.Write("file.bin", Hex("0A 04 C3 A9 0A 7F 12 02 C3 A9"));
  // Five records, each a length byte 02 and a Revision with major_rev 0 to 4. Indexes start at 0,
  // so --record 3 prints 3 and --skip 3 leaves 3 and 4.
  box.Write("five.bin", Hex("02 08 00 02 08 01 02 08 02 02 08 03 02 08 04"));
  // --utf8 affects the string field alone: payload holds bytes and keeps \303\251. Newline and DEL
  // stay escaped either way, so --compact can hold to one line. JSON writes bytes as base64, which
  // turns C3 A9 into w6k=.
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
  // The status also decides which text is compared: standard output for 0, standard error
  // otherwise. The record has one model, so models[1] is past the end. For a single record that is
  // an error; in a delimited stream such a record is skipped with a warning.
  const struct {
    const char* field;
    int status;
    std::string out_or_error;
  } cases[] = {
      {"models[0].sub_models[0]", 0, "sub_models {\n  name: \"turbulence\"\n}\n"},
      {"models[0].dofs", 0, "dofs: \"velocity\"\n"},
      {"Messages.System.meta.uid", 0, "uid: 4711\n"},
      {"script[0].Sequence[1].function.name", 0, "name: \"solve\"\n"},
      {"meta.revision --json --compact", 0, "{\"meta.revision\":{\"major_rev\":\"2\"}}\n"},
      {"models[1]", 2, "qarnmsg: --field: models[1] is past the end: models has 1 element\n"},
      {"meta.nosuch", 2, "qarnmsg: --field: Messages.Meta has no field 'nosuch'\n"},
      {"meta.uid.x", 2, "qarnmsg: --field: uid is no message, so it has no field 'x'\n"},
      {"meta[0]", 2, "qarnmsg: --field: meta is not repeated and takes no index\n"},
      {"script.name", 0, "name: \"transient\"\n"},
      {"models[one]", 2, "qarnmsg: --field: 'models[one]' is not a field name with an index such as models[1]\n"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("decode System system.bin --field ") + c.field;
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_EQ(run.status, c.status) << args;
    EXPECT_EQ(c.status == 0 ? run.out : run.err, c.out_or_error) << args;
  }
}

// A list step takes an index, [*] or none, the last two meaning every
// element; JSON keys the values by the paths as given.
TEST(FieldPath, WildcardsSeveralPathsAndValues) {
  qarnmsg::testing::ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  // Repeated steps on the way to a single value flatten into one list, as in
  // ["load_mesh","solve"]. If the last field is itself repeated, each parent gives a list of its
  // own, so models[*].dofs is [["velocity"]]. Several paths print in the order given.
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"--field script[*].Sequence[*].function.name --values", "load_mesh\nsolve\n"},
      {"--field script.Sequence.function.name --values", "load_mesh\nsolve\n"},
      {"--field script[0].Sequence[*].function.name", "name: \"load_mesh\"\nname: \"solve\"\n"},
      {"--field script[0].Sequence[1] --json --compact", "{\"script[0].Sequence[1]\":{\"function\":{\"name\":\"solve\"}}}\n"},
      {"--field script.Sequence.function.name --json --compact",
       "{\"script.Sequence.function.name\":[\"load_mesh\",\"solve\"]}\n"},
      {"--field models[*].dofs --json --compact", "{\"models[*].dofs\":[[\"velocity\"]]}\n"},
      {"--field meta.uid --field models[0].name --json", "{\n \"meta.uid\": \"4711\",\n \"models[0].name\": \"fluid\"\n}\n"},
      {"--field meta.uid --field models[0].name", "uid: 4711\nname: \"fluid\"\n"},
      {"--field meta.uid --field couplings[0].enabled --values", "4711\ntrue\n"},
      {"--field models[0].sub_models --values", "name: \"turbulence\"\n"},
      {"--field models[0].sub_models --values --json", "{\"name\":\"turbulence\"}\n"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("decode System system.bin ") + c.args;
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << args;
  }
  const ToolResult alone = box.Qarnmsg("decode System system.bin --values");
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err.rfind("qarnmsg: --values requires --field", 0), 0u) << alone.err;
}

// Numbers as decode writes them; a bytes field raw, to a file or a pipe only.
TEST(FieldPath, ValuesKeepDecodesNumbersAndRawBytes) {
  qarnmsg::testing::ToolSandbox box;
  box.Write("v.txt", "values: [0.1, -0.0, inf, -inf, nan, 1e300]\n");
  ASSERT_EQ(box.Qarnmsg("encode Vector64 v.txt -o v.bin").status, 0);
  ToolResult run = box.Qarnmsg("decode Vector64 v.bin --field values --values");
  EXPECT_EQ(run.out, "0.1\n-0\ninf\n-inf\nnan\n1e+300\n");
  // Index 4 is the nan. JSON has no such number, so it is written as the string "NaN".
  run = box.Qarnmsg("decode Vector64 v.bin --field values[4] --json --compact");
  EXPECT_EQ(run.out, "{\"values[4]\":\"NaN\"}\n");
  // File.payload: a newline, a zero byte and "é", none of them changed.
  const std::string payload = std::string("\n\0\xC3\xA9", 4);
  // 12 04 announces four bytes of field 2. The payload above is built with an explicit length,
  // because its zero byte would otherwise end the string after one character.
  box.Write("file.bin", Hex("12 04") + payload);
  run = box.Qarnmsg("decode File file.bin --field payload --values -o payload.raw");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box.Read("payload.raw"), payload);
  EXPECT_EQ(box.Shell("\"$Q\" decode File file.bin --field payload --values | od -An -tx1").out, " 0a 00 c3 a9\n");
  // The skip stands after the checks that need no terminal, so those still run where script is
  // missing.
  if (box.Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is not installed";
  // script runs the command on a pseudo-terminal and, with -e, returns its status. Standard error
  // goes to that terminal too, so the message arrives in run.out and ends in \r\n.
  run = box.Shell("script -qec \"'$Q' decode File file.bin --field payload --values\" /dev/null");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "qarnmsg: --values writes a bytes field raw, not to a terminal: give -o FILE or a pipe\r\n");
}

// The record lengths are 5, 0 and 10. models[1] exists in the third record alone, so two are
// skipped. A record that lacks one of several paths is skipped whole: "a" is not printed although
// models[*].name would find it. An unset meta.name is no missing path and prints an empty line.
// Skipping leaves the status at 0.
TEST(FieldPath, EachRecordOfAStreamTakesOneLine) {
  qarnmsg::testing::ToolSandbox box;
  // Systems with models "a"; none; "b" and "c".
  box.Write("stream.bin", Hex("05 5A 03 0A 01 61 00 0A 5A 03 0A 01 62 5A 03 0A 01 63"));
  // A record without the path is skipped and counted, not the end of the run.
  const struct {
    const char* args;
    std::string out;
    std::string err;
  } cases[] = {
      {"--field models --json", "{\"models\":[{\"name\":\"a\"}]}\n{\"models\":[]}\n{\"models\":[{\"name\":\"b\"},{\"name\":\"c\"}]}\n",
       ""},
      {"--field models[0].name --skip 2", "name: \"b\"\n", ""},
      {"--field meta.name --limit 2", "\n\n", ""},
      {"--field models[1]", "models { name: \"c\" }\n",
       "qarnmsg: warning: stream.bin: 2 records without models[1], skipped\n"},
      {"--field models[0] --record 1", "", "qarnmsg: warning: stream.bin: 1 record without models[0], skipped\n"},
      {"--field models[*].name --field models[1].name --values", "b\nc\nc\n",
       "qarnmsg: warning: stream.bin: 2 records without models[1].name, skipped\n"},
      {"--field models[*].name --json", "{\"models[*].name\":[\"a\"]}\n{\"models[*].name\":[]}\n{\"models[*].name\":[\"b\",\"c\"]}\n", ""},
  };
  for (const auto& c : cases) {
    const std::string args = std::string("decode System stream.bin --delimited ") + c.args;
    const ToolResult run = box.Qarnmsg(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out, c.out) << args;
    EXPECT_EQ(run.err, c.err) << args;
  }
  // A broken record fails as it does without --field, offset in the stream.
  box.Write("broken.bin", Hex("05 5A 03 0A 01 61 04 5A 05 0A 01"));
  // The second record's length 4 fits the stream, but the model inside announces 5 bytes with 2
  // left. The failure therefore comes after a good record.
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
    // One past the newline, so a row keeps its own line end. The table has to end with a newline
    // for this scan to finish.
    const size_t end = table.find('\n', start) + 1;
    const std::string row = table.substr(start, end - start);
    // The path is the last column. For "3 a.b\n" the last space is at 1 and the size is 6, so 6 -
    // 1 - 2 = 3 characters from index 2 give "a.b".
    const std::string row_path = row.substr(row.rfind(' ') + 1, row.size() - row.rfind(' ') - 2);
    // The added dot keeps siblings out: meta.name would take meta.name.x but not meta.names.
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
  const struct {
    const char* path;
    const char* row;
  } paths[] = {
      {"models", "models"},
      {"models.sub_models", "models.sub_models"},
      {"models[*].sub_models[*]", "models.sub_models"},
      {"Messages.System.meta.revision", "meta.revision"},
      {"meta.name", "meta.name"},
  };
  for (const auto& [path, row] : paths) {
    const std::string full = std::string("Messages.System.") + row;
    const ToolResult run = box.Qarnmsg(std::string("stats System system.bin --field ") + path);
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    EXPECT_EQ(run.out, RowsUnder(whole.out, full)) << path;
    // For a path without rows RowsUnder returns the bare header, so the comparison above could
    // hold with nothing selected. This makes sure that the row itself is present.
    EXPECT_NE(run.out.find(full + "\n"), std::string::npos) << path;
  }
  // stats has no counts for a single element, so it refuses the index that decode accepts. The
  // other two paths fail with the same text as in decode.
  const struct {
    const char* field;
    const char* error;
  } errors[] = {
      {"models[0]", "qarnmsg: --field: stats counts every element of models: give the path without [0]\n"},
      {"meta.nosuch", "qarnmsg: --field: Messages.Meta has no field 'nosuch'\n"},
      {"meta.uid.x", "qarnmsg: --field: uid is no message, so it has no field 'x'\n"},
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
  // What matters is where the tool itself writes. With | cat inside script the terminal belongs to
  // cat, so the tool sees a pipe and escapes. In the third case it writes to a file, which the
  // outer shell prints after script has ended, hence no \r.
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
