// Replays every case of vectors.json against the generated message classes.
#include <cctype>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "concept.pb.h"
#include "golden_file.h"
#include "hex.h"
#include "log_capture.h"

namespace qarn::golden {

// Lets gtest name a failing case instead of dumping its bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name(); }

namespace {

using google::protobuf::Message;
using qarn::test::BytesFromHex;
using qarn::test::HexFromBytes;
using qarn::test::LogCapture;

const Message* PrototypeFor(const std::string& type) {
  const auto* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("Messages." + type);
  if (descriptor == nullptr) return nullptr;
  return google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
}

// What the format requires of a case before it can be replayed; empty when
// the case is well formed.
std::string ShapeError(const GoldenCase& golden) {
  if (golden.source_case() == GoldenCase::SOURCE_NOT_SET) return "needs \"text\" or \"input\"";
  if (golden.has_text() && !golden.has_bytes()) return "a text case needs \"bytes\"";
  if (golden.has_input() && golden.fails() && golden.has_bytes())
    return "an input that fails to parse has no \"bytes\"";
  if (!golden.fails() && !golden.has_bytes()) return "a parse that succeeds needs \"bytes\"";
  return "";
}

// The cases must run against the library's own classes, not a dynamic
// stand-in built from the descriptors.
TEST(GoldenRunner, FindsTheGeneratedClasses) {
  EXPECT_EQ(PrototypeFor("System"), &Messages::System::default_instance());
  EXPECT_EQ(PrototypeFor("Revision"), &Messages::Revision::default_instance());
  EXPECT_EQ(PrototypeFor("System.meta"), nullptr);
}

class GoldenVector : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenVector, Holds) {
  const GoldenCase& golden = GetParam();
  ASSERT_EQ(ShapeError(golden), "");
  const Message* prototype = PrototypeFor(golden.type());
  ASSERT_NE(prototype, nullptr) << "no message type Messages." << golden.type();

  std::string expected;
  if (golden.has_bytes()) {
    const auto bytes = BytesFromHex(golden.bytes());
    ASSERT_TRUE(bytes.has_value()) << "\"bytes\" is not hex: " << golden.bytes();
    expected = *bytes;
  }

  LogCapture log;
  std::string wire = expected;
  if (golden.has_text()) {
    std::unique_ptr<Message> message(prototype->New());
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(golden.text(), message.get()))
        << "\"text\" does not parse: " << log.Text();
    EXPECT_EQ(HexFromBytes(message->SerializeAsString()), HexFromBytes(expected))
        << "serialization of \"text\"";
  } else {
    const auto input = BytesFromHex(golden.input());
    ASSERT_TRUE(input.has_value()) << "\"input\" is not hex: " << golden.input();
    wire = *input;
  }

  std::unique_ptr<Message> parsed(prototype->New());
  const bool parsed_ok = parsed->ParseFromString(wire);
  EXPECT_EQ(parsed_ok, !golden.fails()) << "parse of " << HexFromBytes(wire) << "\nlog:\n" << log.Text();
  if (parsed_ok && !golden.fails()) {
    EXPECT_EQ(HexFromBytes(parsed->SerializeAsString()), HexFromBytes(expected))
        << "reserialization of the parsed message";
  }
  if (!golden.log().empty()) {
    EXPECT_THAT(log.Text(), ::testing::HasSubstr(golden.log()));
  }
}

// Test names are the case names; a name gtest cannot take, or one already
// used by an earlier case, is made unique here so that every case still
// runs and the file test reports the bad name.
std::string TestName(const ::testing::TestParamInfo<GoldenCase>& info) {
  const auto& cases = ProjectGoldenCases().cases;
  std::string name = info.param.name();
  bool usable = !name.empty();
  for (const char c : name) usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  for (std::size_t i = 0; usable && i < info.index; ++i) usable = cases[i].name() != name;
  return usable ? name : "unnamed_or_duplicate_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenVector, ::testing::ValuesIn(ProjectGoldenCases().cases), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenVector);

}  // namespace
}  // namespace qarn::golden
