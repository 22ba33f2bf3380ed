// Chunked records through the tool: written by encode --chunked and chunk,
// read by decode, check, stats and unchunk, and located when they break.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "vector.pb.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;

// Gives a test its own sandbox with two plain records to cut: system.bin, which has nested
// messages, and values.bin, which is one long packed list. Files written by one command stay in
// the sandbox for the next, so the order of the commands within a test matters.
class Chunked : public ::testing::Test {
 protected:
  // The 1000 doubles make a record of 8003 bytes: a one-byte key, a two-byte length and 8000 bytes
  // of values. The chunk counts expected below follow from these sizes.
  void SetUp() override {
    box_.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
    Messages::Vector64 values;
    for (int i = 0; i < 1000; ++i) values.add_values(i * 0.25 - 7);
    box_.Write("values.bin", values.SerializeAsString());
  }

  // For commands that must succeed. It uses EXPECT because ASSERT cannot be used in a function
  // that returns a value, so a failed command is reported and the test goes on with its output.
  // Commands expected to fail call box_.Qarnmsg directly.
  ToolResult Run(const std::string& args) const {
    const ToolResult run = box_.Qarnmsg(args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    return run;
  }

  ToolSandbox box_;
};

TEST_F(Chunked, EveryWayInReadsBackAsThePlainRecord) {
  // A chunk repeats the key and length of the list it continues. In 1000 bytes that leaves 997 for
  // values, so 124 doubles fit and 1000 of them need 9 chunks; in 1K, which is 1024 bytes, 127 fit
  // and 8 chunks do. The 64M row covers a record that fits into one chunk.
  const struct {
    const char* type;
    const char* plain;
    const char* chunk_size;
    const char* chunks;  // as count reports them
  } cases[] = {
      {"System", "system.bin", "40", "4 records"},
      {"System", "system.bin", "64M", "1 record,"},
      {"Vector64", "values.bin", "1000", "9 records"},
      {"Vector64", "values.bin", "1K", "8 records"},
  };
  for (const auto& c : cases) {
    const std::string type = c.type, plain = c.plain, size = c.chunk_size;
    SCOPED_TRACE(type + " in chunks of " + size);
    // Comes first because encode reads plain.txt; the later comparisons use it as the expected
    // text too.
    Run("decode " + type + " " + plain + " -o plain.txt");
    Run("encode " + type + " plain.txt --chunked --chunk-size " + size + " -o encoded.chunks");
    Run("chunk " + type + " " + plain + " --chunk-size " + size + " -o chunked.chunks");
    // Cutting while encoding from text and cutting the binary record must give identical bytes.
    EXPECT_EQ(box_.Read("encoded.chunks"), box_.Read("chunked.chunks"));
    // The position must equal the length of the file name prefix, so the count stands right behind
    // it and a match inside a larger number fails.
    EXPECT_EQ(Run("count chunked.chunks").out.find(c.chunks), std::string("chunked.chunks: ").size());
    EXPECT_EQ(Run("decode " + type + " chunked.chunks --chunked").out, box_.Read("plain.txt"));
    EXPECT_EQ(Run("decode " + type + " chunked.chunks --chunked --json").out,
              Run("decode " + type + " " + plain + " --json").out);
    Run("unchunk " + type + " chunked.chunks -o merged.bin");
    EXPECT_EQ(box_.Read("merged.bin"), box_.Read(plain));
    // stats walks the chunks as a stream: its first row counts them.
    const std::string count = std::string(c.chunks).substr(0, std::string(c.chunks).find(' '));
    // The leading space keeps a longer number that ends in the same digits from matching.
    EXPECT_NE(Run("stats " + type + " chunked.chunks --chunked").out.find(" " + count + "  Messages." + type + "\n"),
              std::string::npos);
    const std::string checked = Run("check " + type + " chunked.chunks --chunked").out;
    EXPECT_NE(checked.find(", merged record " + std::to_string(box_.Read(plain).size()) + " bytes\n"),
              std::string::npos)
        << checked;
  }
  // Reads the chunked.chunks left by the last row, so that row has to stay a Vector64 one. Index
  // 999 is the last value and lies in the last chunk: seven chunks of 127 values end at index 888.
  EXPECT_EQ(Run("decode Vector64 values.bin --field values[999]").out,
            Run("decode Vector64 chunked.chunks --chunked --field values[999]").out);
}

TEST_F(Chunked, BrokenChunksAreNamedAndNothingIsWritten) {
  Run("chunk System system.bin --chunk-size 40 -o good.chunks");
  const std::string good = box_.Read("good.chunks");
  // The fourth chunk's length byte is at offset 78, so 21 of its 33 bytes remain before the cut at
  // 100.
  box_.Write("cut.chunks", good.substr(0, 100));
  // The first chunk's meta.name cut: its length says 3, then invalid UTF-8.
  box_.Write("bad.chunks", Hex("05 0A 03 0A 01 FF") + good);
  box_.Write("empty.chunks", "");
  // A Topology whose data is present and empty.
  box_.Write("empty_data.bin", Hex("7A 00"));
  // Bad data exits with 1 and bad usage with 2. Offsets count from the start of the file, length
  // prefixes included: in bad.chunks the byte FF is at 5, after 05 0A 03 0A 01. The room for a
  // field is the chunk size less the headers around it, so at size 10 meta's key and length leave
  // 8 bytes for the name.
  const struct {
    const char* args;
    int status;
    const char* error;
  } cases[] = {
      {"decode System cut.chunks --chunked -o out",
       1, "qarnmsg: cut.chunks: chunk 3: offset 78: length prefix announces 33 bytes but the input ends after 21\n"},
      {"check System cut.chunks --chunked",
       1, "qarnmsg: cut.chunks: chunk 3: offset 78: length prefix announces 33 bytes but the input ends after 21\n"},
      {"unchunk System cut.chunks -o out",
       1, "qarnmsg: cut.chunks: chunk 3: offset 78: length prefix announces 33 bytes but the input ends after 21\n"},
      {"decode System bad.chunks --chunked -o out", 1,
       "qarnmsg: bad.chunks: chunk 0: not a valid Messages.System: offset 5: Messages.System.meta.name: invalid UTF-8 "
       "in a string field (1 byte)\n"},
      {"check System bad.chunks --chunked", 1,
       "qarnmsg: bad.chunks: chunk 0: offset 5: Messages.System.meta.name: invalid UTF-8 in a string field (1 byte)\n"},
      {"unchunk System empty.chunks -o out", 1,
       "qarnmsg: empty.chunks: the input holds no chunk: even an empty record is one chunk of 0 bytes\n"},
      {"stats System empty.chunks --chunked", 1,
       "qarnmsg: empty.chunks: the input holds no chunk: even an empty record is one chunk of 0 bytes\n"},
      {"identify empty.chunks --chunked", 1,
       "qarnmsg: empty.chunks: the input holds no chunk: even an empty record is one chunk of 0 bytes\n"},
      {"chunk System system.bin --chunk-size 10 -o out", 1,
       "qarnmsg: system.bin: cannot be chunked: Messages.System.meta.name takes 16 bytes, more than the 8 that a "
       "chunk has room for there\n"},
      {"chunk Topology empty_data.bin --chunk-size 1 -o out", 1,
       "qarnmsg: empty_data.bin: cannot be chunked: Messages.Topology.data takes 2 bytes, more than the 1 that a "
       "chunk has room for there\n"},
      {"encode System system.bin --chunk-size 10 -o out", 2, "qarnmsg: --chunk-size needs --chunked\n"},
      {"decode System good.chunks --chunked --delimited -o out", 2,
       "qarnmsg: --delimited excludes --chunked (see qarnmsg decode --help)\n"},
  };
  for (const auto& c : cases) {
    const ToolResult run = box_.Qarnmsg(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
    // The listing must be the same after each command, so a failed run leaves neither the output
    // nor a temporary file behind.
    EXPECT_EQ(box_.Files(), (std::vector<std::string>{"bad.chunks", "cut.chunks", "empty.chunks", "empty_data.bin",
                                                      "good.chunks", "system.bin", "values.bin"}))
        << c.args;
  }
}

TEST_F(Chunked, LossesNameTheirChunkAndStrictRefuses) {
  // Two chunks of a Revision; the second holds unknown field 3.
  box_.Write("unknown.chunks", Hex("02 08 01 04 10 02 18 07"));
  // The loss is a warning here and the exit status stays 0; with --strict below the same loss is
  // an error with status 1.
  ToolResult run = Run("decode Revision unknown.chunks --chunked");
  EXPECT_EQ(run.out, "major_rev: 1\nminor_rev: 2\n");
  EXPECT_EQ(run.err,
            "qarnmsg: warning: unknown.chunks: chunk 1: text format cannot carry 1 unknown field, dropped: "
            "Messages.Revision.<unknown field 3>\n");
  run = box_.Qarnmsg("decode Revision unknown.chunks --chunked --strict -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qarnmsg: unknown.chunks: chunk 1: text format cannot carry 1 unknown field: "
            "Messages.Revision.<unknown field 3> (--strict)\n");
  // Offset 6 is the key 18 in the file: 3 bytes of the first chunk with its prefix, then the
  // prefix 04 and the field 10 02.
  EXPECT_EQ(Run("check Revision unknown.chunks --chunked").err,
            "qarnmsg: warning: unknown.chunks: chunk 1: offset 6: Messages.Revision.<unknown field 3> (varint)\n");
}

}  // namespace

namespace {

// chunk --chunked cuts a chunked record anew: the same bytes as chunking
// the plain record at that size.
TEST_F(Chunked, ChunkOfAChunkedRecordCutsItAnew) {
  // One size joins the small chunks into larger ones, the other into a single chunk. Equal bytes
  // mean that the old cuts leave no trace in the new ones.
  for (const char* size : {"1000", "64M"}) {
    Run("chunk Vector64 values.bin --chunk-size 300 -o small.chunks");
    Run(std::string("chunk Vector64 values.bin --chunk-size ") + size + " -o direct.chunks");
    Run(std::string("chunk Vector64 small.chunks --chunked --chunk-size ") + size + " -o again.chunks");
    EXPECT_EQ(box_.Read("again.chunks"), box_.Read("direct.chunks")) << size;
  }
  // A plain record is not accepted as a chunked one: its first byte, the key 52, is read as a
  // length of 82, and what follows is no valid chunk.
  const ToolResult run = box_.Qarnmsg("chunk Vector64 values.bin --chunked -o out.chunks");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("qarnmsg: values.bin: chunk 0: ", 0), 0u) << run.err;
}

}  // namespace
