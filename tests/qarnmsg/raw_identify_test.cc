// Raw decode without a schema and identify's ranking of the library's types.
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "qarnmsg/identify.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/raw_decode.h"
#include "qarnmsg/type_lookup.h"
#include "wire_bytes.h"

namespace qarnmsg {
namespace {

using testing::Hex;

// Covers two ways of reading a record whose type is not given. RawDecode prints the fields from
// the wire bytes alone, and its tests compare text and error offsets obtained through Raw.
// IdentifyRecord reads the record as each library type and returns the readings best first, with
// failing types at the end; IdentifyDelimited does so for the first records of a stream and also
// reports how many it read and what stopped it. SameRank decides when two readings tie.
std::string Raw(const std::string& bytes, RawDecodeResult* result) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    *result = RawDecode(bytes, &stream);
  }
  return out;
}

TEST(RawDecode, NestedPackedStringFixedAndGroupFields) {
  // A key is the field number times 8 plus the wire type: 3b opens group 7 (7 * 8 + 3) and 3c
  // closes it (7 * 8 + 4). The value 96 01 is 22 + 1 * 128 = 150.
  const std::string record = Hex(
      "08 96 01"                    // 1: 150
      "12 04 08 01 10 02"           // 2: a message {1: 1, 2: 2}
      "1a 06 03 8e 02 9e a7 05"     // 3: packed varints 3, 270, 86942
      "22 03 68 69 21"              // 4: "hi!"
      "2d 00 00 80 3f"              // 5: fixed32
      "31 01 00 00 00 00 00 00 00"  // 6: fixed64
      "3b 08 07 3c"                 // 7: a group {1: 7}
      "42 00");                     // 8: empty
  RawDecodeResult result;
  EXPECT_EQ(Raw(record, &result),
            "1: 150  # @0 varint\n"
            "2 {  # @3 len 4, message\n"
            "  1: 1  # @5 varint\n"
            "  2: 2  # @7 varint\n"
            "}\n"
            "3: \"\\003\\216\\002\\236\\247\\005\"  # @9 len 6, bytes\n"
            "4: \"hi!\"  # @17 len 3, string\n"
            "5: 0x3f800000  # @22 fixed32\n"
            "6: 0x0000000000000001  # @27 fixed64\n"
            "7 {  # @36 group\n"
            "  1: 7  # @37 varint\n"
            "}\n"
            "8: \"\"  # @40 len 0, string\n");
  EXPECT_TRUE(result.ok) << result.error;
}

TEST(RawDecode, MalformedRecordsFailWithTheirOffsetAndWriteNothing) {
  struct Case {
    std::string hex;
    std::string error;
  } cases[] = {
      {"08 01 12 05 08", "offset 3:"},  // length past the end
      {"08 01 00", "offset 2:"},        // field number 0
      {"0f", "offset 0:"},              // wire type 7
      {"08 01 0c", "offset 2:"},        // end group with no start
      {"0b 08 01", "offset 0:"},        // group with no end
  };
  for (const Case& c : cases) {
    RawDecodeResult result;
    EXPECT_EQ(Raw(Hex(c.hex), &result), "") << c.hex;
    EXPECT_FALSE(result.ok) << c.hex;
    // rfind with position 0 can match only at the start, so the error has to open with the offset.
    // In the first case that is 3, the place of the length byte and not of its key at 2.
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.hex << ": " << result.error;
  }
}

TEST(RawDecode, NestingStopsAtTheRecursionLimit) {
  std::string record = Hex("08 01");
  for (int level = 0; level < kRecursionLimit + 20; ++level) {
    // Each pass wraps the record in field 1 of a new message. The first turns 08 01 into 0a 00 08
    // 01, then puts the length 2 in place of the zero.
    record = Hex("0a") + static_cast<char>(0) + record;
    std::string length;
    for (uint64_t n = record.size() - 2; ; n >>= 7) {
      length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
      // The last length byte is the one without the continuation bit; testing after the append
      // gives even a short length its one byte.
      if (n < 0x80) break;
    }
    record = record.substr(0, 1) + length + record.substr(2);
  }
  RawDecodeResult result;
  const std::string text = Raw(record, &result);
  ASSERT_TRUE(result.ok) << result.error;
  size_t messages = 0;
  for (size_t at = text.find(", message"); at != std::string::npos; at = text.find(", message", at + 1)) {
    ++messages;
  }
  // The count is exact: the limit itself is still opened as messages, and the level below it is
  // printed as bytes.
  EXPECT_EQ(messages, static_cast<size_t>(kRecursionLimit));
  EXPECT_NE(text.find(", bytes\n"), std::string::npos);
}

// Compares the figures of two readings and ignores their types, so two different types can tie.
bool SameRank(const TypeReading& a, const TypeReading& b) {
  return a.check.ok == b.check.ok && a.unknown_bytes == b.unknown_bytes && a.known_fields == b.known_fields;
}

// Vectors with unknown fields are left out: the true type leaves bytes
// unknown that another type may well read.
TEST(Identify, TrueTypeRanksFirstForEveryGoldenVectorItReadsWhole) {
  int unique = 0;
  qarn::test::ForEachGoldenRecord([&unique](qarn::test::GoldenRecord& record) {
    const std::string& name = record.golden.name();
    const std::vector<TypeReading> readings = IdentifyRecord(record.wire);
    // Failing types are listed too, so the true type must be found somewhere in the list.
    ASSERT_EQ(readings.size(), LibraryTypes().size());
    size_t position = 0;
    while (position < readings.size() && readings[position].type != record.type) ++position;
    ASSERT_LT(position, readings.size()) << name;
    ASSERT_TRUE(readings[position].check.ok) << name;
    // The record comes by non-const reference, so the mark reaches the caller. The return leaves
    // only the lambda, not the test.
    if (readings[position].unknown_bytes > 0) {
      record.passed_over = true;
      return;
    }
    // Types that read the record just as well may share the first rank.
    EXPECT_TRUE(SameRank(readings[0], readings[position]))
        << name << ": " << record.type->full_name() << " ranks behind " << readings[0].type->full_name()
        << " (" << DescribeReading(readings[0]) << " against " << DescribeReading(readings[position]) << ")";
    // If all readings tied, the check above would pass whatever the order. Counting records with a
    // sole winner shows that the ranking does separate types.
    if (readings.size() > 1 && !SameRank(readings[0], readings[1])) ++unique;
  });
  EXPECT_GT(unique, 0);
}

TEST(Identify, FailingTypesComeLastWithTheirCheckResult) {
  // Messages.System reads it; a type whose field 1 is not a message fails.
  const std::string record = testing::TypicalSystem().SerializeAsString();
  const std::vector<TypeReading> readings = IdentifyRecord(record);
  ASSERT_FALSE(readings.empty());
  EXPECT_EQ(readings.front().type->full_name(), "Messages.System") << DescribeReading(readings.front());
  EXPECT_FALSE(readings.back().check.ok);
  EXPECT_EQ(DescribeReading(readings.back()).rfind("fails: offset ", 0), 0u) << DescribeReading(readings.back());
  // Once a reading fails the flag stays set, so ok, fail, fail passes, while ok, fail, ok is
  // caught at the third.
  bool seen_failure = false;
  for (const TypeReading& reading : readings) {
    seen_failure = seen_failure || !reading.check.ok;
    EXPECT_FALSE(seen_failure && reading.check.ok) << reading.type->full_name();
  }
}

TEST(Identify, DelimitedReadsTheFirstRecordsAndNamesFramingFaults) {
  const std::string record = testing::TypicalSystem().SerializeAsString();
  const std::string stream = qarn::test::DelimitedStream({record, record});
  ASSERT_LT(record.size(), 0x80u);
  {
    google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
    // With a limit of 1 the second record is left unread, which is not an error.
    const StreamIdentity identity = IdentifyDelimited(&in, 1);
    EXPECT_EQ(identity.records, 1u);
    EXPECT_EQ(identity.error, "");
    ASSERT_FALSE(identity.readings.empty());
    EXPECT_EQ(identity.readings.front().type->full_name(), "Messages.System");
  }
  {
    // The second record is cut short: the first is still read.
    const std::string cut = stream.substr(0, stream.size() - 1);
    google::protobuf::io::ArrayInputStream in(cut.data(), static_cast<int>(cut.size()));
    // The limit of 10 lets the reader reach the damaged record. Records are numbered from 0 in the
    // error, so "record 1" is the second, while the count of 1 covers only the whole one.
    const StreamIdentity identity = IdentifyDelimited(&in, 10);
    EXPECT_EQ(identity.records, 1u);
    EXPECT_EQ(identity.error.rfind("record 1: ", 0), 0u) << identity.error;
    EXPECT_FALSE(identity.readings.empty());
  }
  {
    // The length says 5 but one byte follows, so no record is complete and there is nothing to
    // rank.
    const std::string bad = Hex("05 08");
    google::protobuf::io::ArrayInputStream in(bad.data(), static_cast<int>(bad.size()));
    const StreamIdentity identity = IdentifyDelimited(&in, 10);
    EXPECT_EQ(identity.records, 0u);
    EXPECT_NE(identity.error, "");
    EXPECT_TRUE(identity.readings.empty());
  }
}

}  // namespace
}  // namespace qarnmsg
