/*
 * Decodes the hex of each readable golden case and hands it to the caller's check, with gtest
 * assertions guarding the steps before it.
 */
#include "golden_records.h"

#include <optional>

#include <gtest/gtest.h>

#include "hex.h"

namespace qarn::test {

void ForEachGoldenRecord(const std::function<void(GoldenRecord&)>& check) {
  const qarn::golden::GoldenCases& golden = qarn::golden::ProjectGoldenCases();
  ASSERT_EQ(golden.error, "");
  int checked = 0;
  for (const qarn::golden::GoldenCase& c : golden.cases) {
    if (c.fails()) continue;
    const google::protobuf::Descriptor* type =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("Messages." + c.type());
    ASSERT_NE(type, nullptr) << c.name() << ": no type " << c.type();
    // Without a separate input, the case reads the same bytes it is expected to write.
    const std::optional<std::string> wire = BytesFromHex(c.has_input() ? c.input() : c.bytes());
    const std::optional<std::string> expected = BytesFromHex(c.bytes());
    ASSERT_TRUE(wire && expected) << c.name() << ": bad hex";
    GoldenRecord record{c, type, *wire, *expected};
    check(record);
    // An ASSERT inside `check` returns only from `check`, so the loop has to ask gtest whether to
    // go on.
    if (::testing::Test::HasFatalFailure()) return;
    if (!record.passed_over) ++checked;
  }
  EXPECT_GT(checked, 0) << "no golden case was checked";
}

}  // namespace qarn::test
