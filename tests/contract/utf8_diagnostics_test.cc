// UTF-8 checks of string fields: a read fails, a write goes on, both are
// logged under the field's full name; the bytes field is never checked.
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "log_capture.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using qarn::test::LogCapture;
using qarn::test::LogEntry;

// A lone lead byte of a two-byte sequence.
const std::string kInvalidUtf8 = std::string("ok\xC3", 3) + "(";
// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the next letter, e, is one. The text holds two-byte and three-byte sequences.
const std::string kValidUtf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93";

// The tests compare the whole message for equality, so the wording must match the runtime's to the
// letter, including the space at the end.
std::string Diagnostic(const std::string& full_name, const std::string& operation) {
  return "String field '" + full_name + "' contains invalid UTF-8 data when " + operation +
         " a protocol buffer. Use the 'bytes' type if you intend to send raw bytes. ";
}

// Filters on the declared type, not the C++ type, because string and bytes fields share the
// latter.
std::vector<const FieldDescriptor*> StringFields() {
  std::vector<const FieldDescriptor*> fields;
  for (const FieldDescriptor* field : AllFields()) {
    if (field->type() == FieldDescriptor::TYPE_STRING) fields.push_back(field);
  }
  return fields;
}

// Builds a message of the type that declares the field, with only that field set. Reflection
// treats calling SetString on a repeated field as a fatal usage error, hence the branch; a
// repeated field gets one element, at index 0.
std::unique_ptr<Message> WithText(const FieldDescriptor* field, const std::string& text) {
  std::unique_ptr<Message> message(Prototype(field->containing_type()).New());
  if (field->is_repeated()) {
    message->GetReflection()->AddString(message.get(), field, text);
  } else {
    message->GetReflection()->SetString(message.get(), field, text);
  }
  return message;
}

TEST(StringFields, AllSixtyFiveAreChecked) { EXPECT_EQ(StringFields().size(), 65u); }

class StringFieldTest : public testing::TestWithParam<const FieldDescriptor*> {
 protected:
  // gtest builds a new fixture for each test, so every field starts with its own capture, in place
  // before the body runs.
  LogCapture log_;
};

// Serializing does not fail on bad text: the bytes must still be in the output, and exactly one
// error must be logged.
TEST_P(StringFieldTest, WriteOfInvalidUtf8KeepsTheBytesAndLogsTheField) {
  std::unique_ptr<Message> message = WithText(GetParam(), kInvalidUtf8);
  const std::string bytes = message->SerializeAsString();
  EXPECT_NE(bytes.find(kInvalidUtf8), std::string::npos);
  const std::vector<LogEntry> entries = log_.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, google::protobuf::LOGLEVEL_ERROR);
  EXPECT_EQ(entries[0].message, Diagnostic(GetParam()->full_name(), "serializing"));
}

TEST_P(StringFieldTest, ReadOfInvalidUtf8FailsAndLogsTheField) {
  const std::string bytes = WithText(GetParam(), kInvalidUtf8)->SerializeAsString();
  // Making the input already logged a "serializing" error; taking it out leaves only the parse
  // error for the count below.
  log_.Take();
  std::unique_ptr<Message> read(Prototype(GetParam()->containing_type()).New());
  EXPECT_FALSE(read->ParseFromString(bytes));
  const std::vector<LogEntry> entries = log_.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, google::protobuf::LOGLEVEL_ERROR);
  EXPECT_EQ(entries[0].message, Diagnostic(GetParam()->full_name(), "parsing"));
}

TEST_P(StringFieldTest, ValidUtf8RoundTripsWithoutLog) {
  const std::string bytes = WithText(GetParam(), kValidUtf8)->SerializeAsString();
  std::unique_ptr<Message> read(Prototype(GetParam()->containing_type()).New());
  ASSERT_TRUE(read->ParseFromString(bytes));
  const google::protobuf::Reflection* reflection = read->GetReflection();
  EXPECT_EQ(GetParam()->is_repeated() ? reflection->GetRepeatedString(*read, GetParam(), 0)
                                      : reflection->GetString(*read, GetParam()),
            kValidUtf8);
  // Nothing was taken earlier, so this covers both the write and the read.
  EXPECT_TRUE(log_.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(AllStringFields, StringFieldTest, testing::ValuesIn(StringFields()),
                         [](const testing::TestParamInfo<const FieldDescriptor*>& param_info) {
                           return FieldTestName(param_info.param);
                         });

// The parse starts at System, but the log must name the field that holds the bad text, three
// messages further down.
TEST(Utf8Diagnostics, FailureDeepInsideASystemNamesTheInnerField) {
  Messages::System system;
  system.mutable_meta()->set_name("root");
  system.add_script()->add_sequence()->add_before()->set_msg(kInvalidUtf8);
  LogCapture log;
  const std::string bytes = system.SerializeAsString();
  // Drops the entry logged by the write above, as only the parse is under test.
  log.Take();
  Messages::System read;
  EXPECT_FALSE(read.ParseFromString(bytes));
  const std::vector<LogEntry> entries = log.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, Diagnostic("Messages.Command.msg", "parsing"));
}

TEST(Utf8Diagnostics, PayloadAcceptsEveryByteValueWithoutLog) {
  std::string every_byte;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  Messages::File file;
  file.set_name("blob");
  // The single byte values are followed by the sequence that string fields reject, so the payload
  // is certainly not valid UTF-8.
  file.set_payload(every_byte + kInvalidUtf8);
  LogCapture log;
  const std::string bytes = file.SerializeAsString();
  Messages::File read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.payload(), every_byte + kInvalidUtf8);
  EXPECT_TRUE(log.Take().empty());
}

}  // namespace
}  // namespace qarn::contract
