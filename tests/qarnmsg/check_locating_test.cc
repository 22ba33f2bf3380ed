// The checker names the byte offset, the field path and the reason of a
// failure, and lists unknown fields without failing.
#include <gtest/gtest.h>

#include "engines/check.h"
#include "engines/type_lookup.h"
#include "fixtures.h"

namespace qarnmsg {
namespace {

using testing::Hex;

// One broken record with the failure CheckRecord must report for it. The offset counts bytes from
// the start of the whole wire, also when the fault lies inside nested messages. The path begins
// with the full type name, although type holds the short one.
struct Broken {
  const char* name;
  const char* type;
  std::string wire;
  Fault fault;
  uint64_t offset;
  std::string path;
};

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Builds a chain of empty nodes, one inside the other, below the root. With 101 levels the 37
// outer headers take 3 bytes (a key and a two-byte length, as their bodies hold 128 bytes or more)
// and the 64 inner ones take 2, which makes 239 bytes. The last header then starts at 237, the
// offset expected by the nesting case.
std::string DirentsWithoutLeaf(int levels) {
  Messages::DirentNode root;
  Messages::DirentNode* node = &root;
  // add_subdirs returns the new child, which its parent owns, so node can walk down while root
  // keeps the whole chain alive.
  for (int i = 0; i < levels; ++i) node = node->add_subdirs();
  return root.SerializeAsString();
}

// System keys: meta 0A, script 12, models 5A; Script.Sequence 62;
// Command.function 0A; Function.name 0A; Model.name 0A, sub_models 4A,
// markov_matrix 7A; SparseMatrix.values 22 (packed double).
std::vector<Broken> BrokenInputs() {
  // The offset points at the item that failed: the key for a bad wire type, an end group or too
  // deep nesting, the length when it runs past the end, the first content byte for invalid UTF-8.
  // When nested lengths overrun together, the innermost is blamed. In 12 08 62 06 0A 04 0A 02 61
  // the outer 08 is one byte short too, yet the fault is the name's 02 at offset 7. With 12 09 and
  // a complete name, the script's own length at offset 1 is the fault.
  return {
      {"cut_in_a_length_at_the_root", "System", Hex("0A"), Fault::kTruncated, 1, "Messages.System.meta"},
      {"cut_in_a_key_at_the_root", "System", Hex("0A 00 A8"), Fault::kTruncated, 2, "Messages.System"},
      {"cut_in_meta_name", "System", Hex("0A 05 0A 03 61"), Fault::kTruncated, 3, "Messages.System.meta.name"},
      {"cut_in_function_name_four_deep", "System", Hex("12 08 62 06 0A 04 0A 02 61"), Fault::kTruncated, 7,
       "Messages.System.script[0].Sequence[0].function.name"},
      {"cut_after_a_complete_field_of_a_sub_message", "System", Hex("12 09 62 06 0A 04 0A 02 61 62"),
       Fault::kTruncated, 1, "Messages.System.script[0]"},
      {"value_past_its_message_end", "System", Hex("0A 02 10 FF 01"), Fault::kTruncated, 3,
       "Messages.System.meta.uid"},
      {"invalid_utf8_nested_in_a_system", "System", Hex("5A 00 5A 07 4A 00 4A 03 0A 01 FF"),
       Fault::kInvalidUtf8, 10, "Messages.System.models[1].sub_models[1].name"},
      {"invalid_utf8_in_a_repeated_string", "System", Hex("2A 01 61 2A 02 C3 28"), Fault::kInvalidUtf8, 5,
       "Messages.System.children[1]"},
      {"packed_double_length_7", "System", Hex("5A 0B 7A 09 22 07 00 00 00 00 00 00 00"),
       Fault::kBadPackedLength, 5, "Messages.System.models[0].markov_matrix.values"},
      {"malformed_varint_in_meta", "System", Hex("0A 0C 10 FF FF FF FF FF FF FF FF FF FF 01"),
       Fault::kMalformedVarint, 3, "Messages.System.meta.uid"},
      {"nesting_past_the_limit", "DirentNode", DirentsWithoutLeaf(101), Fault::kTooDeep, 237,
       "Messages.DirentNode" + Repeat(".subdirs[0]", 101)},
      {"end_group_in_meta", "System", Hex("0A 01 0C"), Fault::kEndGroup, 2, "Messages.System.meta"},
      {"wire_type_7_at_the_root", "System", Hex("0A 00 0F"), Fault::kBadWireType, 2, "Messages.System"},
      {"wire_type_6_in_a_model", "System", Hex("5A 02 0E 00"), Fault::kBadWireType, 2,
       "Messages.System.models[0]"},
      {"unknown_field_cut_in_a_model", "System", Hex("5A 03 C2 02 05"), Fault::kTruncated, 4,
       "Messages.System.models[0].<unknown field 40>"},
      {"mismatched_wire_type_cut_in_meta", "System", Hex("0A 02 08 80"), Fault::kTruncated, 3,
       "Messages.System.meta.name (wire type varint where the schema says length-delimited)"},
      {"record_ends_in_a_group", "System", Hex("0A 03 1B 08 01"), Fault::kUnterminatedGroup, 2,
       "Messages.System.meta"},
  };
}

TEST(CheckLocating, BrokenInputs) {
  for (const Broken& broken : BrokenInputs()) {
    const TypeLookup lookup = FindLibraryType(broken.type);
    // Ends the test at a name the lookup does not know, before a null type reaches CheckRecord.
    ASSERT_NE(lookup.type, nullptr);
    const CheckResult check = CheckRecord(lookup.type, broken.wire);
    EXPECT_FALSE(check.valid) << broken.name;
    // The runtime has to refuse the same bytes, so a checker stricter than the parser would show
    // up here.
    EXPECT_FALSE(RuntimeAccepts(lookup.type, broken.wire)) << broken.name;
    EXPECT_EQ(FaultName(check.failure.fault), std::string(FaultName(broken.fault))) << broken.name;
    EXPECT_EQ(check.failure.offset, broken.offset) << broken.name << ": " << DescribeFailure(check);
    EXPECT_EQ(check.failure.path, broken.path) << broken.name;
    EXPECT_FALSE(check.failure.reason.empty()) << broken.name;
  }
}

// Pins the wording, which the table test leaves open by asking just for a reason that is not
// empty. The numbers come from the input: in 0A 05 0A 03 61 the name announces 3 bytes and 1 is
// left.
TEST(CheckLocating, ReasonsSayWhatFailed) {
  const auto* system = FindLibraryType("System").type;
  EXPECT_EQ(CheckRecord(system, Hex("0A 05 0A 03 61")).failure.reason,
            "input ends inside a value of 3 bytes (1 left)");
  EXPECT_EQ(CheckRecord(system, Hex("5A 0B 7A 09 22 07 00 00 00 00 00 00 00")).failure.reason,
            "packed block length 7 is not a multiple of 8");
  EXPECT_EQ(CheckRecord(system, Hex("2A 01 FF")).failure.reason, "invalid UTF-8 in a string field (1 byte)");
  // One wording for field number 0, whatever the key's wire type.
  EXPECT_EQ(CheckRecord(system, Hex("00")).failure.reason, "key with field number 0");
  // Key 02 is field 0 with wire type 2, where 00 above is field 0 with wire type 0.
  EXPECT_EQ(CheckRecord(system, Hex("02 00")).failure.reason, "key with field number 0");
  EXPECT_EQ(CheckRecord(FindLibraryType("DirentNode").type, DirentsWithoutLeaf(101)).failure.reason,
            "nesting deeper than the recursion limit of 100");
}

TEST(CheckLocating, UnknownFieldsAreWarningsWithPathAndNumber) {
  const auto* system = FindLibraryType("System").type;
  // meta { revision 3: 5 (unknown in Revision) }, then field 40 at the root.
  const std::string fixed = Hex("0A 05 A2 01 02 18 05 C0 02 07");
  // The unknown key 18 follows 0A 05 A2 01 02 and so stands at offset 5. C0 02 is the two-byte key
  // 40 << 3 at offset 7. The offset of an unknown field is that of its key, not of its value.
  const CheckResult check = CheckRecord(system, fixed);
  ASSERT_TRUE(check.valid) << DescribeFailure(check);
  EXPECT_TRUE(RuntimeAccepts(system, fixed));
  // Has to stop the test on a wrong size, because the lines below index into the list.
  ASSERT_EQ(check.unknown_fields.size(), 2u);
  EXPECT_EQ(check.unknown_fields[0].path, "Messages.System.meta.revision.<unknown field 3>");
  EXPECT_EQ(check.unknown_fields[0].number, 3u);
  EXPECT_EQ(check.unknown_fields[0].offset, 5u);
  EXPECT_EQ(check.unknown_fields[1].path, "Messages.System.<unknown field 40>");
  EXPECT_EQ(check.unknown_fields[1].number, 40u);
  EXPECT_EQ(DescribeUnknownField(check.unknown_fields[1]), "offset 7: Messages.System.<unknown field 40> (varint)");
  // The root, meta and revision; the unknown fields add nothing to the count.
  EXPECT_EQ(check.messages, 3u);
}

TEST(CheckLocating, CountsMessagesOfTheTypicalSystem) {
  const Messages::System system = testing::TypicalSystem();
  const CheckResult check = CheckRecord(Messages::System::descriptor(), system.SerializeAsString());
  ASSERT_TRUE(check.valid);
  // System, meta, revision, script, 2 commands, 2 functions, model, sub-model, coupling.
  EXPECT_EQ(check.messages, 11u);
  EXPECT_EQ(check.bytes, system.ByteSizeLong());
}


TEST(CheckLocating, KeepsTheFirstUnknownFieldsAndCountsAll) {
  std::string wire;
  // One copy takes 3 bytes, so copy i starts at offset 3 * i.
  for (int i = 0; i < 1000; ++i) wire += std::string("\xC0\x02\x07", 3);  // field 40 again and again
  const CheckResult check = CheckRecord(Messages::System::descriptor(), wire);
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.unknown_field_count, 1000u);
  EXPECT_EQ(check.unknown_fields.size(), kKeptUnknownFields);
  // Shows that the kept entries are the first ones: the last of the 1000 copies starts at 2997.
  EXPECT_EQ(check.unknown_fields.back().offset, 3 * (kKeptUnknownFields - 1));
}

}  // namespace
}  // namespace qarnmsg
