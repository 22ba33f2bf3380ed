// Identify: the library's types ranked by how well each reads a record.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fixtures.h"
#include "golden_records.h"
#include "engines/identify.h"
#include "engines/type_lookup.h"
#include "wire_bytes.h"

namespace qarnmsg {
namespace {

using testing::Hex;

bool SameRank(const TypeReading& a, const TypeReading& b) {
  return a.check.valid == b.check.valid && a.unknown_bytes == b.unknown_bytes && a.known_fields == b.known_fields;
}

// Vectors with unknown fields are left out: the true type leaves bytes
// unknown that another type may well read.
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
    if (readings[position].unknown_bytes > 0) {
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
    const StreamIdentity identity = IdentifyDelimited(&in, 10);
    EXPECT_EQ(identity.records, 1u);
    EXPECT_EQ(identity.error.rfind("record 1: ", 0), 0u) << identity.error;
    EXPECT_FALSE(identity.readings.empty());
  }
  {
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
