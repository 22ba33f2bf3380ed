// The executable: split and cat between a stream and one file per record.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"
#include "wire_bytes.h"

namespace {

using qarnmsg::testing::Hex;
using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives split, which turns a delimited stream into a folder with one numbered file per record,
// and cat, which joins files or folders back into a stream. The tests check that cat restores the
// bytes that split took apart, that selection counts the right records, and that a failed run
// leaves no partial folder and no changed output. Many records are 42 01 and one character: field
// 8, notes, holding a string of one byte.
TEST(SplitCat, RoundTripGivesOneFilePerRecordAndTheSameBytes) {
  Messages::System noted;
  noted.add_notes("hello");
  Messages::System large = qarnmsg::testing::TypicalSystem();
  large.add_notes(std::string(300, 'x'));  // a length prefix of two bytes
  const std::string typical = large.SerializeAsString();
  // An empty record still needs its own file, unlike an empty stream. In c0 02 2a the tag is 0x40
  // + (2 << 7) = 320, field 40 as a varint, with the value 42; its bytes must pass through
  // unchanged.
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::string> records;
  } cases[] = {
      {"empty stream", "", {}},
      {"one empty record", Hex("00"), {""}},
      {"records of several sizes, unknown field kept",
       qarn::test::DelimitedStream({typical, noted.SerializeAsString(), "", Hex("c0 02 2a")}),
       {typical, noted.SerializeAsString(), "", Hex("c0 02 2a")}},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    box.Write("in.bin", c.stream);
    ToolResult run = box.Qarnmsg("split System in.bin -o parts");
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out + run.err, "") << c.name;
    EXPECT_THAT(box.Files(), ElementsAre("in.bin", "parts")) << c.name;
    std::string listing;
    for (size_t i = 0; i < c.records.size(); ++i) {
      // No case has more than ten records, so five zeros and one digit make the six-digit name.
      const std::string name = "00000" + std::to_string(i) + ".bin";
      listing += name + "\n";
      EXPECT_EQ(box.Read("parts/" + name), c.records[i]) << c.name << " record " << i;
    }
    // ls -A lists hidden names too, so leftovers of the write would show. For the empty stream the
    // folder exists and is empty.
    EXPECT_EQ(box.Shell("ls -A parts").out, listing) << c.name;
    run = box.Qarnmsg("cat System parts -o out.bin");
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(box.Read("out.bin"), c.stream) << c.name;
  }
}

TEST(SplitCat, SplitFromStandardInputAndCatToStandardOutput) {
  ToolSandbox box;
  box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61"), Hex("42 01 62")}));
  ToolResult run = box.Qarnmsg("split Messages.System - -o parts/", "in.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box.Read("parts/000001.bin"), Hex("42 01 62"));
  // The order follows the arguments, not the numbers: file 1 comes first, then -, which is file 0
  // here.
  run = box.Shell("\"$Q\" cat System parts/000001.bin - < parts/000000.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, qarn::test::DelimitedStream({Hex("42 01 62"), Hex("42 01 61")}));
}

// Split selects records of its stream and numbers them afresh; cat selects
// of the records it is given, a folder's in number order.
TEST(SplitCat, SelectionPicksRecordsOfTheStreamOrOfTheFilesGiven) {
  const std::vector<std::string> records = {Hex("42 01 61"), Hex("42 01 62"), Hex("42 01 63"), Hex("42 01 64")};
  // For "all/000003.bin all" the sequence is 3, 0, 1, 2, 3, so --limit 2 takes 3 and 0. For "all
  // all" it is 0 to 3 twice, so --record 5 is record 1 again.
  const struct {
    const char* args;
    std::vector<int> records;  // of `records`, in the output
  } cases[] = {
      {"split System in.bin -o parts --skip 1 --limit 2", {1, 2}},
      {"split System in.bin -o parts --record 3", {3}},
      {"split System in.bin -o parts --skip 9", {}},
      {"cat System all --skip 2 -o out.bin", {2, 3}},
      {"cat System all/000003.bin all --limit 2 -o out.bin", {3, 0}},
      {"cat System all all --record 5 -o out.bin", {1}},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    box.Write("in.bin", qarn::test::DelimitedStream(records));
    ASSERT_EQ(box.Qarnmsg("split System in.bin -o all").status, 0);
    const ToolResult run = box.Qarnmsg(c.args);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    std::vector<std::string> expected;
    for (const int i : c.records) expected.push_back(records[static_cast<size_t>(i)]);
    // split leaves a folder, so cat joins it and both commands can be compared through out.bin. As
    // cat refuses a folder that does not start at 000000.bin, this also proves the new numbering.
    if (std::string(c.args).rfind("split", 0) == 0) {
      ASSERT_EQ(box.Qarnmsg("cat System parts -o out.bin").status, 0) << c.args;
    }
    EXPECT_EQ(box.Read("out.bin"), qarn::test::DelimitedStream(expected)) << c.args;
  }
}

TEST(SplitCat, SelectionPastTheEndOrStandardInputTwiceIsAUsageErrorAndWritesNothing) {
  // Four records have the indexes 0 to 3, so 4 is the first past the end, for a folder as for a
  // stream. Standard input can be consumed only once, so a second - is refused.
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"split System in.bin -o parts --record 4", "qarnmsg: --record 4 is past the end: the stream has 4 records\n"},
      {"cat System all --record 4 -o out.bin", "qarnmsg: --record 4 is past the end: the stream has 4 records\n"},
      {"cat System - - -o out.bin", "qarnmsg: standard input (-) is named more than once\n"},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61"), Hex("42 01 62"), Hex("42 01 63"), ""}));
    ASSERT_EQ(box.Qarnmsg("split System in.bin -o all").status, 0);
    const ToolResult run = box.Qarnmsg(c.args, "all/000000.bin");
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
    EXPECT_THAT(box.Files(), ElementsAre("all", "in.bin")) << c.args;
  }
}

TEST(SplitCat, BadStreamFailsWithTheRecordIndexAndLeavesNoFiles) {
  // Offsets count from the start of the stream. In the first case record 0 takes bytes 0 to 3,
  // then come the prefix at 4, the tag at 5 and the length 05 at 6. In the second the two empty
  // records take one byte each, which puts ff at 5.
  const struct {
    const char* name;
    std::string stream;
    const char* error;
  } cases[] = {
      {"record cut inside a value", qarn::test::DelimitedStream({Hex("42 01 61"), Hex("42 05 61")}),
       "qarnmsg: in.bin: record 1: offset 6: Messages.System.notes[0]: input ends inside a value"},
      {"invalid UTF-8 in a string", qarn::test::DelimitedStream({"", "", Hex("42 01 ff")}),
       "qarnmsg: in.bin: record 2: offset 5: Messages.System.notes[0]: invalid UTF-8"},
      {"length past the end", qarn::test::DelimitedStream({Hex("42 01 61")}) + Hex("09 42"),
       "qarnmsg: in.bin: record 1: offset 4: "},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    box.Write("in.bin", c.stream);
    const ToolResult run = box.Qarnmsg("split System in.bin -o parts");
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.name << "\n" << run.err;
    // The good records ahead of the bad one leave nothing either: parts does not exist.
    EXPECT_THAT(box.Files(), ElementsAre("in.bin")) << c.name;
  }
}

TEST(SplitCat, AFailedWriteLeavesNoFiles) {
  ToolSandbox box;
  Messages::System large;
  large.add_notes(std::string(3000, 'x'));
  box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61"), large.SerializeAsString()}));
  // Shells count this limit in units of 512 or 1024 bytes, so 2 allows at most 2048 and the note
  // of 3000 is too large either way. Record 0 fits, so one file is already written when the
  // failure comes. The signal for an oversized file ends a process by default; status 2 shows that
  // the tool lived to report the error.
  const ToolResult run = box.Shell("ulimit -f 2 && \"$Q\" split System in.bin -o parts");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: parts/000001.bin: write failed: File too large\n");
  EXPECT_THAT(box.Files(), ElementsAre("in.bin"));
}

TEST(SplitCat, SplitReplacesOnlyAnEmptyFolder) {
  ToolSandbox box;
  box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61")}));
  ASSERT_EQ(box.Shell("mkdir empty full && echo keep > full/notes.txt && touch plain").status, 0);
  ToolResult run = box.Qarnmsg("split System in.bin -o empty");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box.Read("empty/000000.bin"), Hex("42 01 61"));
  // split builds a temporary folder beside its target, so the parent has to exist. That message
  // goes on with the system's reason, hence the comparison by prefix.
  const struct {
    const char* target;
    const char* error;
  } refused[] = {
      {"full", "qarnmsg: full: folder exists and is not empty\n"},
      {"plain", "qarnmsg: plain: exists and is not a folder\n"},
      {"missing/parts", "qarnmsg: missing/parts: cannot create a temporary folder in missing: "},
  };
  for (const auto& c : refused) {
    run = box.Qarnmsg(std::string("split System in.bin -o ") + c.target);
    EXPECT_EQ(run.status, 2) << c.target;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.target << "\n" << run.err;
  }
  EXPECT_EQ(box.Read("full/notes.txt"), "keep\n");
  EXPECT_THAT(box.Files(), ElementsAre("empty", "full", "in.bin", "plain"));
}

TEST(SplitCat, CatTakesAFoldersRecordFilesInNumberOrder) {
  ToolSandbox box;
  ASSERT_EQ(box.Shell("mkdir parts").status, 0);
  std::vector<std::string> records;
  // Twelve records bring in 000010.bin and 000011.bin, so the order is tested across the step to
  // two digits.
  for (int i = 0; i < 12; ++i) {
    records.push_back(Hex("42 01") + static_cast<char>('a' + i));
    box.Write("parts/" + std::string(i < 10 ? "00000" : "0000") + std::to_string(i) + ".bin", records.back());
  }
  const ToolResult run = box.Qarnmsg("cat System parts");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, qarn::test::DelimitedStream(records));
}

// 2.bin has too few digits and 0000001.bin too many, so both count as foreign although they hold a
// number. A gap is reported with the missing name and the one after it.
TEST(SplitCat, CatRefusesAFolderWithGapsOrForeignNamesNamingTheFile) {
  // Joined anyway, such a folder would lose records or add some.
  const struct {
    std::vector<std::string> names;
    const char* error;
  } cases[] = {
      {{"000000.bin", "000002.bin"}, "qarnmsg: parts/000001.bin: missing, where 000002.bin follows\n"},
      {{"000001.bin"}, "qarnmsg: parts/000000.bin: missing, where 000001.bin follows\n"},
      {{"000000.bin", "000001.bin", "2.bin", "000002.bin"}, "qarnmsg: parts/2.bin: not a record file as split "
                                                            "names them (000000.bin, 000001.bin, ...)\n"},
      {{"000000.bin", "0000001.bin"}, "qarnmsg: parts/0000001.bin: not a record file as split names them "
                                      "(000000.bin, 000001.bin, ...)\n"},
      {{"000000.bin", "notes.txt"}, "qarnmsg: parts/notes.txt: not a record file as split names them "
                                    "(000000.bin, 000001.bin, ...)\n"},
      {{"000000.bin", "000001.bin~"}, "qarnmsg: parts/000001.bin~: not a record file as split names them "
                                      "(000000.bin, 000001.bin, ...)\n"},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    ASSERT_EQ(box.Shell("mkdir parts").status, 0);
    for (const std::string& name : c.names) box.Write("parts/" + name, Hex("42 01 61"));
    const ToolResult run = box.Qarnmsg("cat System parts -o out.bin");
    // The arguments are fine and the folder's content is not, so this is 1 and not 2.
    EXPECT_EQ(run.status, 1) << c.names.back();
    EXPECT_EQ(run.err, c.error);
    EXPECT_THAT(box.Files(), ElementsAre("parts"));
  }
}

TEST(SplitCat, SplitThroughASymbolicLinkFillsTheFolderItPointsTo) {
  ToolSandbox box;
  box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61"), Hex("42 01 62")}));
  ASSERT_EQ(box.Shell("mkdir real && ln -s real link && ln -s nowhere dangling").status, 0);
  ToolResult run = box.Qarnmsg("split System in.bin -o link");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box.Read("link/000001.bin"), Hex("42 01 62"));
  // split has to fill the folder behind the link, not put a new folder in the link's place.
  EXPECT_EQ(box.Shell("test -L link && test -d real && ! test -L real").status, 0);
  // The link's target does not exist, and the list below shows that split does not create it.
  run = box.Qarnmsg("split System in.bin -o dangling");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: dangling: cannot follow the symbolic link: No such file or directory\n");
  EXPECT_THAT(box.Files(), ElementsAre("dangling", "in.bin", "link", "real"));
}

// The hidden folder written first takes a shortened name, as encode's
// temporary file does: a name near the disk's limit is still a folder.
TEST(SplitCat, SplitWritesAFolderWhoseNameIsNearTheLimit) {
  ToolSandbox box;
  box.Write("in.bin", qarn::test::DelimitedStream({Hex("42 01 61")}));
  // Common file systems allow 255 bytes in a name, so a temporary name that added more than 5 to
  // these 250 could not be created.
  const std::string name(250, 'd');
  ToolResult run = box.Qarnmsg("split System in.bin -o " + name);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(box.Read(name + "/000000.bin"), Hex("42 01 61"));
  EXPECT_THAT(box.Files(), ElementsAre(name, "in.bin"));
}

TEST(SplitCat, CatOfABadRecordNamesItsFileAndWritesNothing) {
  ToolSandbox box;
  box.Write("good.bin", Hex("42 01 61"));
  box.Write("bad.bin", Hex("42 01 ff"));
  box.Write("out.bin", "old");
  // good.bin is read first, so the run fails after a valid record, yet out.bin must keep its old
  // content. The offset counts within bad.bin, where ff is at 2.
  ToolResult run = box.Qarnmsg("cat System good.bin bad.bin -o out.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("qarnmsg: bad.bin: offset 2: Messages.System.notes[0]: invalid UTF-8", 0), 0u) << run.err;
  EXPECT_EQ(box.Read("out.bin"), "old");
  // A file that cannot be found gives status 2, one with bad content 1.
  run = box.Qarnmsg("cat System good.bin missing.bin -o out.bin");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: missing.bin: no such file\n");
  EXPECT_THAT(box.Files(), ElementsAre("bad.bin", "good.bin", "out.bin"));
}

}  // namespace
