// The checker's verdict must be the runtime's: it succeeds exactly when
// the generated classes parse the bytes.
#include <gtest/gtest.h>

#include "engines/check.h"
#include "engines/type_lookup.h"
#include "fixtures.h"
#include "golden_file.h"
#include "hex.h"

namespace qarnmsg {
namespace {

using testing::Hex;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. An
// unknown name is reported here and gives null.
const google::protobuf::Descriptor* Type(const std::string& name) {
  const TypeLookup lookup = FindLibraryType(name);
  EXPECT_NE(lookup.type, nullptr) << lookup.error;
  return lookup.type;
}

// Each case is judged twice: against the runtime, and against the outcome recorded in the file, so
// an error shared by checker and runtime would still show.
TEST(CheckAgreement, EveryGoldenVector) {
  const auto& golden = qarn::golden::ProjectGoldenCases();
  // Without these two checks a file that failed to load would leave the loop empty and the test
  // would pass.
  ASSERT_EQ(golden.error, "");
  ASSERT_FALSE(golden.cases.empty());
  for (const auto& c : golden.cases) {
    // A case with an input is checked on that input; a text case has none, so its expected bytes
    // serve as the wire data.
    const auto wire = qarn::test::BytesFromHex(c.has_input() ? c.input() : c.bytes());
    ASSERT_TRUE(wire.has_value()) << c.name();
    const google::protobuf::Descriptor* type = Type(c.type());
    ASSERT_NE(type, nullptr);
    const CheckResult check = CheckRecord(type, *wire);
    EXPECT_EQ(check.valid, RuntimeAccepts(type, *wire)) << c.name() << ": " << DescribeFailure(check);
    EXPECT_EQ(check.valid, !c.fails()) << c.name();
  }
}

// Inputs at the edges of the runtime's reading rules, where a checker of
// its own making could easily judge differently.
struct EdgeCase {
  // Used only in failure messages, to tell which row disagreed.
  const char* name;
  const char* type;
  const char* hex;
};

// The rows carry no expected verdict; the runtime supplies it. A key is the field number times 8
// plus the wire type: 0A is field 1 with a length, 1B and 1C open and close a group of field 3. In
// 52 01 80 01 the packed block of field 10 is one byte long, but its varint 80 continues into the
// byte after the block. In 88 80 80 80 70 the bits of the fifth byte land above bit 31, and the 32
// bits below them still read as key 8.
const EdgeCase kEdgeCases[] = {
    {"key_of_five_bytes", "Revision", "88 80 80 80 00 01"},
    {"key_of_six_bytes", "Revision", "88 80 80 80 80 00 01"},
    {"key_fifth_byte_wraps", "Revision", "88 80 80 80 70 01"},
    {"varint_of_ten_bytes", "Revision", "08 FF FF FF FF FF FF FF FF FF 01"},
    {"varint_tenth_byte_high", "Revision", "08 FF FF FF FF FF FF FF FF FF 7F"},
    {"varint_of_eleven_bytes", "Revision", "08 FF FF FF FF FF FF FF FF FF FF 01"},
    {"int32_of_ten_bytes", "Zone", "18 FF FF FF FF FF FF FF FF FF 01"},
    {"length_of_five_bytes", "File", "0A 81 80 80 80 00 61"},
    {"length_of_six_bytes", "File", "0A 81 80 80 80 80 00 61"},
    {"length_fifth_byte_eight", "File", "0A 81 80 80 80 08 61"},
    {"length_past_the_end", "File", "0A 05 61"},
    {"zero_key", "Revision", "08 01 00"},
    {"field_zero_varint", "Revision", "00 01"},
    {"field_zero_length", "Revision", "02 00"},
    {"field_zero_end_group", "Revision", "04"},
    {"end_group_key", "Revision", "0C"},
    {"wire_type_6", "Revision", "0E 00"},
    {"wire_type_7", "Revision", "0F 00"},
    {"unknown_group", "Revision", "1B 08 01 1C"},
    {"unknown_group_nested", "Revision", "1B 23 08 01 24 1C"},
    {"unknown_group_wrong_end", "Revision", "1B 24"},
    {"unknown_group_unterminated", "Revision", "1B 08 01"},
    {"unknown_group_zero_key_inside", "Revision", "1B 00 1C"},
    {"unknown_group_wire_type_7_inside", "Revision", "1B 0F 1C"},
    {"unknown_group_in_submessage_crossing_end", "System", "0A 02 1B 08 1C"},
    {"unknown_fixed32", "Revision", "1D 01 02 03 04"},
    {"unknown_fixed32_cut", "Revision", "1D 01 02 03"},
    {"unknown_fixed64", "Revision", "19 01 02 03 04 05 06 07 08"},
    {"known_field_wrong_wire_type", "Revision", "0D 01 02 03 04"},
    {"packed_double_of_8", "Extrema", "12 08 00 00 00 00 00 00 F0 3F"},
    {"packed_double_of_7", "Extrema", "12 07 00 00 00 00 00 00 F0"},
    {"packed_float_of_6", "Vector32", "52 06 00 00 80 3F 00 00"},
    {"packed_float_past_end", "Vector32", "52 08 00 00 80 3F"},
    {"single_double_element", "Extrema", "11 00 00 00 00 00 00 F0 3F"},
    {"single_double_cut", "Extrema", "11 00 00 00"},
    {"packed_varint_element_cut", "UIndices", "52 02 01 80"},
    {"packed_varint_crossing_block", "UIndices", "52 01 80 01"},
    {"packed_varint_eleven_bytes", "UIndices", "52 0B FF FF FF FF FF FF FF FF FF FF 01"},
    {"packed_varint_empty", "UIndices", "52 00"},
    {"submessage_value_crossing_end", "System", "0A 02 0A 05 61 62 63 64 65"},
    {"submessage_key_crossing_end", "System", "0A 01 A8 01"},
    {"submessage_exact", "System", "0A 03 0A 01 61"},
    {"submessage_fixed_crossing_end", "Extrema", "12 04 00 00 00 00 00 00 00 00"},
    {"string_invalid_utf8", "File", "0A 01 FF"},
    {"string_overlong_utf8", "File", "0A 02 C0 80"},
    {"string_surrogate_utf8", "File", "0A 03 ED A0 80"},
    {"string_four_byte_utf8", "File", "0A 04 F0 9F 98 80"},
    {"bytes_field_not_utf8", "File", "12 01 FF"},
    {"unknown_length_not_utf8", "Revision", "1A 01 FF"},
    {"truncated_key", "Revision", "88"},
    {"truncated_varint", "Revision", "08 80"},
};

TEST(CheckAgreement, EdgesOfTheReadingRules) {
  for (const EdgeCase& edge : kEdgeCases) {
    const google::protobuf::Descriptor* type = Type(edge.type);
    ASSERT_NE(type, nullptr);
    const std::string wire = Hex(edge.hex);
    const CheckResult check = CheckRecord(type, wire);
    EXPECT_EQ(check.valid, RuntimeAccepts(type, wire)) << edge.name << ": " << DescribeFailure(check);
  }
}

// Protobuf's default recursion limit is 100, so the levels tested lie just below, at, just above
// and well above it. The second expectation pins the number itself, which agreement alone would
// not.
TEST(CheckAgreement, NestingAtTheRecursionLimit) {
  const google::protobuf::Descriptor* type = Type("DirentNode");
  for (int levels : {99, 100, 101, 150}) {
    const std::string wire = testing::NestedDirents(levels);
    const CheckResult check = CheckRecord(type, wire);
    EXPECT_EQ(check.valid, RuntimeAccepts(type, wire)) << levels << " levels";
    EXPECT_EQ(check.valid, levels <= 100) << levels << " levels";
  }
}

TEST(CheckAgreement, UnknownGroupsCountAgainstTheLimit) {
  const google::protobuf::Descriptor* type = Type("Revision");
  for (int levels : {100, 101}) {
    std::string wire;
    // All start keys come before all end keys, so the groups nest instead of following one
    // another: two levels give 1B 1B 1C 1C.
    for (int i = 0; i < levels; ++i) wire += '\x1B';
    for (int i = 0; i < levels; ++i) wire += '\x1C';
    const CheckResult check = CheckRecord(type, wire);
    EXPECT_EQ(check.valid, RuntimeAccepts(type, wire)) << levels << " groups";
  }
}


// Every prefix of a typical record, and every byte of it replaced by
// values that change keys, lengths and varints.
TEST(CheckAgreement, EveryCutAndByteChangeOfATypicalRecord) {
  const google::protobuf::Descriptor* type = Messages::System::descriptor();
  const std::string wire = testing::TypicalSystem().SerializeAsString();
  int rejected = 0;
  // Runs from the empty input to the whole record. A cut between two top-level fields leaves a
  // shorter but well-formed record, so the expected verdict has to come from the runtime.
  for (size_t size = 0; size <= wire.size(); ++size) {
    const std::string cut = wire.substr(0, size);
    const CheckResult check = CheckRecord(type, cut);
    EXPECT_EQ(check.valid, RuntimeAccepts(type, cut)) << "first " << size << " bytes: " << DescribeFailure(check);
    rejected += check.valid ? 0 : 1;
  }
  for (size_t at = 0; at < wire.size(); ++at) {
    // Read as keys, 00 and 01 name field 0, 07 and 0F have the undefined wire type 7, and 0B and
    // 0C open and close a group of field 1. Read as varints or lengths, 7F is the largest single
    // byte, while 80 and FF announce a further byte.
    for (const char value : {'\x00', '\x01', '\x07', '\x0B', '\x0C', '\x0F', '\x7F', '\x80', '\xFF'}) {
      // Works on a fresh copy, so each input differs from the intact record in at most one byte.
      std::string changed = wire;
      changed[at] = value;
      const CheckResult check = CheckRecord(type, changed);
      EXPECT_EQ(check.valid, RuntimeAccepts(type, changed))
          << "byte " << at << " set to " << static_cast<int>(value) << ": " << DescribeFailure(check);
      rejected += check.valid ? 0 : 1;
    }
  }
  // Shows that the cuts and changes did produce inputs the checker refuses; agreement on accepted
  // inputs alone would prove little.
  EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace qarnmsg
