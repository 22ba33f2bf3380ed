// MergeFrom: lists append, set scalars and strings replace, sub-messages
// merge; on the heap and on an arena.
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_tree.h"

namespace qarn::contract {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// One row of the merge table: `target` and `source` are text-format messages of `type`, and
// `merged` is what the target must hold once the source has been merged into it.
struct MergeCase {
  const char* name;
  const char* type;
  const char* target;
  const char* source;
  const char* merged;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the raw bytes of the struct.
void PrintTo(const MergeCase& merge_case, std::ostream* out) { *out << merge_case.name; }

// Proto3 scalars written as zero or false in a source are the same as unset ones, so those rows
// expect the target's value to stay: `uid: 9` merged with `uid: 0` remains 9. The doubled
// backslash in '\\001' leaves the escape for the text-format parser, which turns it into a single
// byte of value 1.
const MergeCase kMergeCases[] = {
    {"ExtremaAppendsListsKeepsUnsetScalars", "Messages.Extrema", "dims: 2 min: 1 is_set: true",
     "min: [2, 3] max: 4", "dims: 2 min: [1, 2, 3] max: 4 is_set: true"},
    {"RevisionZeroMinorKeepsTarget", "Messages.Revision", "major_rev: 1 minor_rev: 5",
     "major_rev: 2", "major_rev: 2 minor_rev: 5"},
    {"FileFalseFlagDoesNotClear", "Messages.File",
     "name: 'a' payload: 'x' is_local: true", "name: 'b' is_exported: true",
     "name: 'b' payload: 'x' is_local: true is_exported: true"},
    {"DirentNodeConcatenatesChildren", "Messages.DirentNode",
     "dirname: 'd' files: 'a' subdirs { dirname: 's' }",
     "files: 'b' subdirs { dirname: 's' files: 'x' }",
     "dirname: 'd' files: ['a', 'b'] subdirs { dirname: 's' } subdirs { dirname: 's' files: 'x' }"},
    {"ZoneMergesSubMessages", "Messages.Zone", "name: 'z' revision { major_rev: 1 } bounds { min: 1 }",
     "revision { minor_rev: 2 } bounds { min: 2 } elements: 7",
     "name: 'z' revision { major_rev: 1 minor_rev: 2 } bounds { min: [1, 2] } elements: 7"},
    {"ZoneTakesPresentEmptySubMessage", "Messages.Zone", "name: 'z'", "bounds { }",
     "name: 'z' bounds { }"},
    {"CommandMergesFunctionAppendsBefore", "Messages.Command",
     "function { name: 'f' inputs: 'a' } msg: 'old' progress: 0.5",
     "function { inputs: 'b' } msg: 'new' before { msg: 'x' }",
     "function { name: 'f' inputs: ['a', 'b'] } msg: 'new' progress: 0.5 before { msg: 'x' }"},
    {"ScriptAppendsSequence", "Messages.Script", "name: 's' Sequence { msg: '1' }",
     "Sequence { msg: '2' } variables { int_names: 'i' } before { name: 'b' }",
     "name: 's' Sequence { msg: '1' } Sequence { msg: '2' } variables { int_names: 'i' } "
     "before { name: 'b' }"},
    {"MetaZeroAndFalseLeaveTarget", "Messages.Meta", "enabled: true uid: 9 name: 'm'",
     "locked: true uid: 0 enabled: false", "enabled: true uid: 9 name: 'm' locked: true"},
    {"SystemMergesAcrossFiles", "Messages.System",
     "meta { name: 'm' uid: 5 } models { name: 'a' }",
     "meta { revision { major_rev: 3 } } models { name: 'b' rules { pk: 'r' } } "
     "embedded_files { payload: '\\001' } physical_constants { data { values: 1 } }",
     "meta { name: 'm' uid: 5 revision { major_rev: 3 } } models { name: 'a' } "
     "models { name: 'b' rules { pk: 'r' } } embedded_files { payload: '\\001' } "
     "physical_constants { data { values: 1 } }"},
};

// (case, target on an arena, source on an arena)
class MergeTest : public testing::TestWithParam<std::tuple<MergeCase, bool, bool>> {
 protected:
  const MergeCase& Case() const { return std::get<0>(GetParam()); }
  bool TargetOnArena() const { return std::get<1>(GetParam()); }
  bool SourceOnArena() const { return std::get<2>(GetParam()); }
  // The lookup by name gives null for a type the pool does not know, so each test asserts on the
  // result before it makes a message from it.
  const google::protobuf::Descriptor* Type() const {
    return DescriptorPool::generated_pool()->FindMessageTypeByName(Case().type);
  }

  // Owns the messages of one test. GoogleTest builds a new fixture for each test, so they and the
  // arena go away together when that test ends.
  MessagePlacer placer_;
};

TEST_P(MergeTest, MergesAsTheTableSays) {
  ASSERT_NE(Type(), nullptr) << Case().type;
  Message* target = placer_.Make(Type(), Case().target, TargetOnArena());
  const Message* source = placer_.Make(Type(), Case().source, SourceOnArena());
  // Taken before the merge, so that the last check can show that merging left the source
  // untouched.
  const std::string source_bytes = source->SerializeAsString();
  target->MergeFrom(*source);
  // The expected message is always built on the heap, because where a message lives has no
  // influence on its content or its bytes.
  const Message* merged = placer_.Make(Type(), Case().merged, false);
  std::string difference;
  MessageDifferencer differencer;
  differencer.ReportDifferencesToString(&difference);
  // The differencer compares field by field, including list order and the presence of
  // sub-messages, and explains a mismatch in `difference`. The byte comparison after it also
  // covers what is written to the wire.
  EXPECT_TRUE(differencer.Compare(*merged, *target)) << difference;
  EXPECT_EQ(target->SerializeAsString(), merged->SerializeAsString());
  EXPECT_EQ(source->SerializeAsString(), source_bytes);
}

// Merging has to copy sub-messages into the target's own storage. A pointer shared with the source
// would dangle or be freed twice once one of the two goes away, above all when one is on the arena
// and the other on the heap.
TEST_P(MergeTest, MergedTreeLivesOnTheTargetsArena) {
  ASSERT_NE(Type(), nullptr) << Case().type;
  Message* target = placer_.Make(Type(), Case().target, TargetOnArena());
  target->MergeFrom(*placer_.Make(Type(), Case().source, SourceOnArena()));
  // A heap target expects a null arena throughout its tree, an arena target expects the placer's
  // arena. Comparing with an empty list makes a failure print the type names of the misplaced
  // messages.
  EXPECT_EQ(MessagesOffArena(*target, TargetOnArena() ? placer_.arena() : nullptr),
            std::vector<std::string>());
}

// Ten rows times two places for the target and two for the source make 40 runs of each test above.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest, testing::Combine(testing::ValuesIn(kMergeCases), testing::Bool(), testing::Bool()),
    [](const testing::TestParamInfo<MergeTest::ParamType>& param_info) {
      // Test names must be unique and free of punctuation, so the row names have to be distinct
      // identifiers: "ScriptAppendsSequence_ArenaTarget_HeapSource".
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) ? "_ArenaTarget" : "_HeapTarget") +
             (std::get<2>(param_info.param) ? "_ArenaSource" : "_HeapSource");
    });

// Key 0x18 is field 3 as a varint, which the type does not know. The target holds 5 there and the
// source 7; both survive, in merge order. Field 2 comes after the unknown field in the source's
// input, yet is written before it, because known fields go out first.
TEST(Merge, UnknownFieldsAreAppendedAndWrittenLast) {
  Messages::Revision target;
  ASSERT_TRUE(target.ParseFromString(std::string("\x08\x01\x18\x05", 4)));
  Messages::Revision source;
  ASSERT_TRUE(source.ParseFromString(std::string("\x18\x07\x10\x02", 4)));
  target.MergeFrom(source);
  EXPECT_EQ(target.SerializeAsString(), std::string("\x08\x01\x10\x02\x18\x05\x18\x07", 8));
}

// The runtime counts -0.0 as set, so it replaces the target's value and keeps
// its sign; +0.0 leaves the target alone, NaN replaces it.
TEST(Merge, SignedZeroAndNanOfADouble) {
  struct Case {
    double source;
    bool replaces;
  };
  // The target starts at 1.5, which is none of the source values, so a value that was kept can be
  // told from one that was replaced.
  const Case cases[] = {{-0.0, true}, {0.0, false}, {std::nan(""), true}};
  for (const Case& c : cases) {
    Messages::Rule target;
    target.set_value(1.5);
    Messages::Rule source;
    source.set_value(c.source);
    target.MergeFrom(source);
    if (!c.replaces) {
      EXPECT_EQ(target.value(), 1.5) << c.source;
      continue;
    }
    // Plain equality cannot judge these rows: -0.0 equals +0.0, and NaN is not equal even to
    // itself. Comparing the sign bit and NaN-ness checks both.
    EXPECT_EQ(std::signbit(target.value()), std::signbit(c.source)) << c.source;
    EXPECT_EQ(std::isnan(target.value()), std::isnan(c.source)) << c.source;
    EXPECT_NE(target.value(), 1.5) << c.source;
  }
}

}  // namespace
}  // namespace qarn::contract
