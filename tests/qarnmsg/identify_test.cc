// Identify: the library's types ranked by how well each reads a record.
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fixtures.h"
#include "golden_records.h"
#include "typical_records.h"
#include "engines/identify.h"
#include "engines/type_lookup.h"
#include "wire_bytes.h"

namespace qarnmsg {
namespace {

using testing::Hex;

bool SameRank(const TypeReading& a, const TypeReading& b) {
  return a.check.valid == b.check.valid && SamePlausibility(a.plausibility, b.plausibility);
}

// Vectors with unknown fields are left out: the true type leaves bytes
// unknown that another type may well read. So are those with values its
// writers would hardly write (NaN, a field given twice, numbers not packed):
// they are there for the parser, and weigh against the true type.
TEST(Identify, TrueTypeRanksFirstForEveryGoldenVectorItReadsWhole) {
  int unique = 0;
  qarn::test::ForEachGoldenRecord([&unique](qarn::test::GoldenRecord& record) {
    const std::string& name = record.golden.name();
    const std::vector<TypeReading> readings = IdentifyRecord(record.wire);
    ASSERT_EQ(readings.size(), LibraryTypes().size());
    size_t position = 0;
    while (position < readings.size() && readings[position].type != record.type) ++position;
    ASSERT_LT(position, readings.size()) << name;
    ASSERT_TRUE(readings[position].check.valid) << name;
    if (readings[position].plausibility.implausible_bytes() > 0) {
      record.passed_over = true;
      return;
    }
    // Types that read the record just as well may share the first rank.
    EXPECT_TRUE(SameRank(readings[0], readings[position]))
        << name << ": " << record.type->full_name() << " ranks behind " << readings[0].type->full_name()
        << " (" << DescribeReading(readings[0]) << " against " << DescribeReading(readings[position]) << ")";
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
  EXPECT_FALSE(readings.back().check.valid);
  EXPECT_EQ(DescribeReading(readings.back()).rfind("fails: offset ", 0), 0u) << DescribeReading(readings.back());
  bool seen_failure = false;
  for (const TypeReading& reading : readings) {
    seen_failure = seen_failure || !reading.check.valid;
    EXPECT_FALSE(seen_failure && reading.check.valid) << reading.type->full_name();
  }
}

TEST(Identify, DelimitedReadsTheFirstRecordsAndNamesFramingFaults) {
  const std::string record = testing::TypicalSystem().SerializeAsString();
  const std::string stream = qarn::test::DelimitedStream({record, record});
  ASSERT_LT(record.size(), 0x80u);
  {
    google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
    RecordSelection first;
    first.limit = 1;
    const Identity identity = IdentifyStream(&in, first, Reading::kDelimited);
    EXPECT_EQ(identity.records, 1u);
    EXPECT_EQ(identity.error, "");
    ASSERT_FALSE(identity.readings.empty());
    EXPECT_EQ(identity.readings.front().type->full_name(), "Messages.System");
  }
  {
    // The second record is cut short: the first is still read.
    const std::string cut = stream.substr(0, stream.size() - 1);
    google::protobuf::io::ArrayInputStream in(cut.data(), static_cast<int>(cut.size()));
    const Identity identity = IdentifyStream(&in, RecordSelection(), Reading::kDelimited);
    EXPECT_EQ(identity.records, 1u);
    EXPECT_EQ(identity.error.rfind("record 1: ", 0), 0u) << identity.error;
    EXPECT_FALSE(identity.readings.empty());
  }
  {
    const std::string bad = Hex("05 08");
    google::protobuf::io::ArrayInputStream in(bad.data(), static_cast<int>(bad.size()));
    const Identity identity = IdentifyStream(&in, RecordSelection(), Reading::kDelimited);
    EXPECT_EQ(identity.records, 0u);
    EXPECT_NE(identity.error, "");
    EXPECT_TRUE(identity.readings.empty());
  }
}

std::vector<TypeReading> ReadingsOf(const testing::TypicalRecord& record) {
  if (!record.delimited) return IdentifyRecord(record.bytes);
  // As `identify --delimited --limit 1`: one record to go by.
  google::protobuf::io::ArrayInputStream in(record.bytes.data(), static_cast<int>(record.bytes.size()));
  RecordSelection first;
  first.limit = 1;
  return IdentifyStream(&in, first, Reading::kDelimited).readings;
}

// The writer's type first; where a look-alike reads the bytes just as well,
// the two share the first rank and both say so.
TEST(Identify, TypicalRecordsRankTheirTypeFirstOrShowTheTie) {
  int first = 0;
  const std::vector<testing::TypicalRecord> records = testing::TypicalRecords();
  ASSERT_GE(records.size(), 30u);
  for (const testing::TypicalRecord& record : records) {
    const std::vector<TypeReading> readings = ReadingsOf(record);
    ASSERT_FALSE(readings.empty()) << record.name;
    const TypeReading& best = readings.front();
    ASSERT_TRUE(best.check.valid) << record.name;
    const std::string shown = record.name + ": first " + best.type->full_name() + " (" + DescribeReading(best) + ")";
    if (best.type->full_name() == record.type) {
      ++first;
      EXPECT_TRUE(record.may_tie || !best.tie) << shown << " against " << readings[1].type->full_name() << " ("
                                               << DescribeReading(readings[1]) << ")";
      continue;
    }
    EXPECT_TRUE(record.may_tie) << shown;
    EXPECT_TRUE(best.tie) << shown;
    size_t i = 1;
    while (i < readings.size() && readings[i].type->full_name() != record.type &&
           SamePlausibility(readings[i].plausibility, best.plausibility)) {
      ++i;
    }
    ASSERT_LT(i, readings.size()) << shown;
    EXPECT_TRUE(readings[i].tie && SamePlausibility(readings[i].plausibility, best.plausibility))
        << shown << "; " << record.type << " " << DescribeReading(readings[i]);
  }
  ::testing::Test::RecordProperty("first", first);
  std::cout << "typical records with their type first: " << first << " of " << records.size() << "\n";
}

}  // namespace
}  // namespace qarnmsg
