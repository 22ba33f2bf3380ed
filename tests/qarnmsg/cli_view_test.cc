// qarnmsg view through its command line: what the page carries, and the
// tool's rules for bad input and failing output. The page in a browser is
// view/browser_test.mjs.
#include <string>

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// Runs qarnmsg view and inspects the HTML page it writes. The page carries its data as JSON in a
// script element that opens with this exact tag; DataOf cuts the JSON out, ParseData turns it into
// a Struct, and the tests look up entries such as nodes, base and bytes. Each node is a plain list
// read by position: 2 is the label, 5 the offset and 11 the string value, so a change in that
// order breaks these tests. Failing runs are judged by status, error line and an out.html that
// keeps its old contents.
constexpr char kDataStart[] = "<script type=\"application/json\" id=\"qarnmsg-view-data\">";

// Returns an empty string when the page has no data element. Stopping at the first closing tag is
// right only while the JSON holds no '<', which StringsOfTheRecordStayText checks.
std::string DataOf(const std::string& page) {
  const size_t start = page.find(kDataStart);
  if (start == std::string::npos) return {};
  // sizeof counts the terminating null of the array, hence the 1 taken off.
  const size_t begin = start + sizeof(kDataStart) - 1;
  return page.substr(begin, page.find("</script>", begin) - begin);
}

google::protobuf::Struct ParseData(const std::string& page) {
  google::protobuf::Struct data;
  // A fatal assertion cannot be used in a function that returns a value, so a parse failure is
  // recorded and the caller goes on with what was parsed.
  EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(DataOf(page), &data).ok());
  return data;
}

class ViewCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test has to ask for the
    // bundled page itself.
    if (!QARNMSG_VIEWER_BUNDLED) GTEST_SKIP() << "qarnmsg was built without the page of view";
    record_ = qarnmsg::testing::TypicalSystem().SerializeAsString();
    box_.Write("system.bin", record_);
    // A known old output, by which the failure tests can tell that a run did not touch it.
    box_.Write("out.html", "previous");
  }

  // For runs that must succeed; tests of failures call box_ directly, since this records any
  // status other than 0 as a failure.
  ToolResult Run(const std::string& args) const {
    const ToolResult run = box_.Qarnmsg(args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    return run;
  }

  ToolSandbox box_;
  std::string record_;
};

// No string of the record can end the data's element or start markup: the
// data holds no '<' at all, and the page's only script ends are its own.
TEST_F(ViewCli, StringsOfTheRecordStayText) {
  // The strings try to close the element in lower and upper case, to open a comment with a script
  // in it, and to slip in U+2028, which JavaScript has treated as a line break.
  for (const std::string text : {"</script><img src=x onerror=alert(1)>", "</SCRIPT >", "<!--<script>", "a\u2028b</"}) {
    SCOPED_TRACE(text);
    Messages::Vector64 record;
    record.set_units(text);
    box_.Write("vector.bin", record.SerializeAsString());
    const std::string page = Run("view Vector64 vector.bin").out;
    const std::string data = DataOf(page);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.find('<'), std::string::npos);
    size_t ends = 0;
    for (size_t at = page.find("</script"); at != std::string::npos; at = page.find("</script", at + 1)) ++ends;
    // One end belongs to the data element and one to another script of the page; a third would
    // have come from the record. The search is case-sensitive, so the upper-case variant is caught
    // by the check for '<' above.
    EXPECT_EQ(ends, 2u);
    const google::protobuf::Struct parsed = ParseData(page);
    const auto& nodes = parsed.fields().at("nodes").list_value();
    // Node 0 is the record itself and node 1 its field units, whose text must come back unchanged
    // after escaping and parsing.
    ASSERT_EQ(nodes.values_size(), 2);
    EXPECT_EQ(nodes.values(1).list_value().values(11).string_value(), text);
  }
}

// Fields the schema does not know, or knows with another wire type, are
// named in the page's tree as check's warnings name them.
TEST_F(ViewCli, UnknownFieldsAreNamedAsCheckNamesThem) {
  // Meta: name (field 1) as a varint, then field 40, which Meta lacks.
  box_.Write("meta.bin", std::string("\x08\x07\xC0\x02\x01", 5));
  const google::protobuf::Struct data = ParseData(Run("view Meta meta.bin").out);
  const auto& nodes = data.fields().at("nodes").list_value();
  // The record and its two fields. 08 07 is field 1 as a varint at offset 0; C0 02 01 is field 40
  // at offset 2, the offsets that check prints below.
  ASSERT_EQ(nodes.values_size(), 3);
  EXPECT_EQ(nodes.values(1).list_value().values(2).string_value(),
            "name (wire type varint where the schema says length-delimited)");
  EXPECT_EQ(nodes.values(2).list_value().values(2).string_value(), "<unknown field 40>");
  EXPECT_EQ(box_.Qarnmsg("check Meta meta.bin").err,
            "qarnmsg: warning: meta.bin: offset 0: Messages.Meta.name (wire type varint where the schema says "
            "length-delimited)\nqarnmsg: warning: meta.bin: offset 2: Messages.Meta.<unknown field 40> (varint)\n");
}

// A record check refuses gets check's own line and status, and no page.
TEST_F(ViewCli, RefusedRecordGetsChecksLine) {
  // The second case appends a zero byte, a key with the invalid field number 0. Its length is
  // passed explicitly because a string built from the bare literal would end at the null and be
  // empty.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short", record_.substr(0, record_.size() - 3)},
      {"bad key", record_ + std::string("\x00", 1)},
      {"invalid UTF-8", qarnmsg::testing::Hex("0A 03 0A 01 FF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box_.Write("bad.bin", c.bytes);
    const ToolResult check = box_.Qarnmsg("check System bad.bin");
    const ToolResult view = box_.Qarnmsg("view System bad.bin -o out.html");
    EXPECT_EQ(view.status, 1);
    EXPECT_EQ(check.status, 1);
    // The line is compared with what check prints now, not with a fixed text, so the two commands
    // cannot drift apart.
    EXPECT_EQ(view.err, check.err);
    EXPECT_EQ(box_.Read("out.html"), "previous");
  }
}

TEST_F(ViewCli, OutputThatFailsLeavesNothingBehind) {
  box_.Write("stream.bin", qarn::test::LengthPrefixed(record_));
  const auto files = box_.Files();
  // These go through a shell for the redirections, the closed descriptor and the size limit. The
  // parentheses confine ulimit to its own subshell; there the tool must outlive SIGXFSZ, which
  // kills by default, to report the error. The last row is a usage error, found before any page is
  // written.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"\"$Q\" view System system.bin -o /dev/full", "qarnmsg: /dev/full: write failed: No space left on device\n"},
      {"\"$Q\" view System system.bin > /dev/full", "qarnmsg: <stdout>: write failed: No space left on device\n"},
      {"\"$Q\" view System system.bin >&-", "qarnmsg: <stdout>: write failed: Bad file descriptor\n"},
      {"(ulimit -f 4; exec \"$Q\" view System system.bin -o out.html)",
       "qarnmsg: out.html: write failed: File too large\n"},
      {"\"$Q\" view System stream.bin --delimited -o out.html",
       "qarnmsg: view shows one record: with --delimited give --record N, without --skip or --limit\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Shell(c.line);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.err, c.error) << c.line;
    EXPECT_EQ(box_.Read("out.html"), "previous") << c.line;
    EXPECT_EQ(box_.Files(), files) << c.line;
  }
}

// One record of a stream, at its offsets in the stream as check prints them.
TEST_F(ViewCli, RecordOfAStreamKeepsTheStreamsOffsets) {
  box_.Write("stream.bin", qarn::test::DelimitedStream({record_, record_}));
  const std::string page = Run("view System stream.bin --delimited --record 1").out;
  const google::protobuf::Struct data = ParseData(page);
  // Record 1 is the second one. Before its first byte lie two length prefixes of one byte each and
  // the whole first record: with 100 bytes per record the base would be 102. A record of 128 bytes
  // or more would need longer prefixes and break the 2.0.
  const double base = 2.0 + static_cast<double>(record_.size());
  EXPECT_EQ(data.fields().at("base").number_value(), base);
  const auto& nodes = data.fields().at("nodes").list_value();
  EXPECT_EQ(nodes.values(0).list_value().values(5).number_value(), base);
  // The first field starts where the record starts, so both nodes share one offset.
  EXPECT_EQ(nodes.values(1).list_value().values(5).number_value(), base);
  // The bytes are those of the one record.
  EXPECT_EQ(data.fields().at("size").number_value(), static_cast<double>(record_.size()));
  const std::string whole = Run("view System system.bin").out;
  EXPECT_EQ(data.fields().at("bytes").string_value(), ParseData(whole).fields().at("bytes").string_value());
}

TEST_F(ViewCli, ChunkedRecordIsViewedMerged) {
  Run("chunk System system.bin --chunk-size 40 -o system.chunks");
  const google::protobuf::Struct chunked = ParseData(Run("view System system.chunks --chunked").out);
  const google::protobuf::Struct plain = ParseData(Run("view System system.bin").out);
  EXPECT_EQ(chunked.fields().at("bytes").string_value(), plain.fields().at("bytes").string_value());
  EXPECT_EQ(chunked.fields().at("nodes").list_value().values_size(), plain.fields().at("nodes").list_value().values_size());
  // The 4 follows from the size of TypicalSystem and the chunk size of 40, and has to be adapted
  // when either changes.
  EXPECT_NE(chunked.fields().at("note").string_value().find("merged from 4 chunks"), std::string::npos);
}

}  // namespace
