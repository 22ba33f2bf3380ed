// The seeds that make_corpus.py writes are read by the fuzz targets as it
// meant them: the same type, the same format, the same payload.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fuzz_input.h"
#include "tool_sandbox.h"

namespace {

TEST(FuzzInput, TheSeedWriterAndTheTargetsAgreeOnTheLayout) {
  const qarnmsg::testing::ToolSandbox box;
  const auto run = box.Shell("\"" QARN_PYTHON "\" \"" QARN_MAKE_CORPUS "\" --layout-samples .");
  ASSERT_EQ(run.status, 0) << run.err;
  int read = 0;
  for (const std::string& name : box.Files()) {
    SCOPED_TRACE(name);
    const std::string sample = box.Read(name);
    const std::optional<qarn_fuzz::FuzzInput> input =
        qarn_fuzz::ReadFuzzInput(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size());
    ASSERT_TRUE(input);
    const std::string format = input->format == qarnmsg::Format::kJson ? "json" : "text";
    EXPECT_EQ(name, input->type->name() + "_" + format);
    EXPECT_EQ(input->payload, input->type->name() + " " + format);
    ++read;
  }
  EXPECT_EQ(read, 2 * 29);
}

}  // namespace
