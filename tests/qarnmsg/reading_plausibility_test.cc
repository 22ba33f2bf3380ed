// What identify weighs in a reading: each signal on the smallest record
// that shows it.
#include <string>

#include <gtest/gtest.h>

#include "engines/reading_plausibility.h"
#include "engines/type_lookup.h"
#include "fixtures.h"

namespace qarnmsg {
namespace {

// Checks how a reading of a record is weighed and how two weights compare. Weigh finds a library
// type by name, walks the record with a PlausibilityVisitor and returns what it gathered; the walk
// must end without a fault, since even odd values belong to a readable record. The second test
// fills in Plausibility values by hand and needs no record.
Plausibility Weigh(const std::string& type_name, const std::string& hex) {
  const std::string record = testing::Hex(hex);
  const TypeLookup lookup = FindLibraryType(type_name);
  EXPECT_NE(lookup.type, nullptr) << type_name;
  PlausibilityVisitor visitor(record, 0);
  EXPECT_EQ(WalkRecord(lookup.type, record, &visitor).fault, Fault::kNone) << type_name << " " << hex;
  return visitor.plausibility();
}

TEST(ReadingPlausibility, EachSignalCountsTheBytesThatShowIt) {
  const struct Case {
    const char* what;
    const char* type;
    const char* hex;
    // What is counted differs by signal. A bool of 2 or a uint32 of 2^32 counts only its value
    // bytes, 1 and 5, but a field given twice or not packed counts its key as well. For digits,
    // 1.5 gives 2, the floats 0 and 1.9375 give 5 together, and three opaque bytes give 9.
    uint64_t unknown, odd, text, digits, known;
  } cases[] = {
      {"a double of few digits", "Vector64", "52 08 00 00 00 00 00 00 f8 3f", 0, 0, 0, 2, 1},
      {"the same bytes as two floats", "Vector32", "52 08 00 00 00 00 00 00 f8 3f", 0, 0, 0, 5, 1},
      {"a NaN double", "Vector64", "52 08 00 00 00 00 00 00 f8 7f", 0, 8, 0, 0, 1},
      {"a huge double", "Vector64", "52 08 00 00 00 00 00 00 f0 4f", 0, 8, 0, 0, 1},
      {"text in a string field", "Vector64", "0a 02 61 62", 0, 0, 2, 0, 1},
      {"control characters in a string field", "Vector64", "0a 02 08 01", 0, 2, 0, 0, 1},
      {"a singular field given twice", "Revision", "08 01 08 02", 0, 2, 0, 2, 2},
      {"a repeated number not packed", "Vector32", "58 05", 0, 2, 0, 1, 1},
      {"a uint32 beyond its range", "Vector32", "10 80 80 80 80 10", 0, 5, 0, 0, 1},
      {"-1 in an int32, ten bytes", "Zone", "10 ff ff ff ff ff ff ff ff ff 01", 0, 0, 0, 1, 1},
      {"a bool that is 2", "File", "18 02", 0, 1, 0, 0, 1},
      {"opaque bytes", "File", "12 03 01 02 03", 0, 0, 0, 9, 1},
      {"an unknown field", "Revision", "18 01", 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Plausibility p = Weigh(c.type, c.hex);
    EXPECT_EQ(p.unknown_bytes, c.unknown) << c.what;
    EXPECT_EQ(p.odd_bytes, c.odd) << c.what;
    EXPECT_EQ(p.text_bytes, c.text) << c.what;
    EXPECT_EQ(p.digits, c.digits) << c.what;
    EXPECT_EQ(p.known_fields, c.known) << c.what;
  }
}

TEST(ReadingPlausibility, FewerImplausibleBytesWinThenTextThenFewerDigitsThenKnownFields) {
  Plausibility base;
  base.known_fields = 3;
  base.text_bytes = 4;
  base.digits = 10;
  Plausibility unknown = base;
  unknown.unknown_bytes = 1;
  unknown.text_bytes = 100;
  Plausibility less_text = base;
  less_text.text_bytes = 3;
  less_text.digits = 0;
  Plausibility more_digits = base;
  more_digits.digits = 11;
  more_digits.known_fields = 9;
  Plausibility fewer_fields = base;
  fewer_fields.known_fields = 2;
  // All but the last of these are better than base in a later signal, such as 100 text bytes
  // against 4 beside one unknown byte. They must still lose, so an earlier signal cannot be
  // outweighed by a later one.
  for (const Plausibility& worse : {unknown, less_text, more_digits, fewer_fields}) {
    EXPECT_TRUE(MorePlausible(base, worse));
    EXPECT_FALSE(MorePlausible(worse, base));
    EXPECT_FALSE(SamePlausibility(base, worse));
  }
  EXPECT_TRUE(SamePlausibility(base, base));
}

}  // namespace
}  // namespace qarnmsg
