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
