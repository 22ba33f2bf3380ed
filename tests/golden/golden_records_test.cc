// The replay helper the other suites share: it must not pass a test that
// checked nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "golden_records.h"

namespace {

TEST(ForEachGoldenRecord, FailsWhenEveryCaseIsPassedOver) {
  EXPECT_NONFATAL_FAILURE(
      qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) { record.passed_over = true; }),
      "no golden case was checked");
}

TEST(ForEachGoldenRecord, GivesEveryCaseThatParsesWithItsType) {
  int given = 0;
  qarn::test::ForEachGoldenRecord([&given](qarn::test::GoldenRecord& record) {
    EXPECT_FALSE(record.golden.fails()) << record.golden.name();
    EXPECT_EQ(record.type->full_name(), "Messages." + record.golden.type());
    ++given;
  });
  int reading = 0;
  for (const auto& c : qarn::golden::ProjectGoldenCases().cases) reading += c.fails() ? 0 : 1;
  EXPECT_EQ(given, reading);
}

}  // namespace
