// Every message and field, compared against the committed schema table.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FieldOptions;
using google::protobuf::util::MessageDifferencer;

// The path is a macro set from outside the source. A file that cannot be opened gives an empty
// list, not an error, so callers have to check for that. Blank lines are skipped and do not count
// in the positions reported later.
std::vector<std::string> ReadExpectedSchema() {
  std::ifstream in(QARN_EXPECTED_SCHEMA);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// "packed" for exactly the option packed = true, the options in full for
// anything else, nothing when the field declares no option.
std::string OptionsToken(const FieldDescriptor* field) {
  FieldOptions packed_only;
  packed_only.set_packed(true);
  if (MessageDifferencer::Equals(field->options(), packed_only)) return " packed";
  // A size of zero means that no option was set. An explicit `packed = false` has a size and is
  // written out as " options{packed: false}".
  if (field->options().ByteSizeLong() == 0) return "";
  return " options{" + field->options().ShortDebugString() + "}";
}

// Builds one line in the format of the table. Script's Sequence field starts "field
// Messages.Script.Sequence 12 message repeated", followed by the full name of its element type.
std::string FieldLine(const FieldDescriptor* field) {
  std::ostringstream line;
  line << "field " << field->full_name() << ' ' << field->number() << ' '
       << FieldDescriptor::TypeName(field->type()) << ' '
       << (field->is_repeated() ? "repeated" : field->is_required() ? "required" : "singular");
  if (field->message_type() != nullptr) line << ' ' << field->message_type()->full_name();
  line << OptionsToken(field);
  return line.str();
}

// A type's line comes directly before the lines of its fields, and types follow the order of
// AllMessageTypes; the table has to keep the same order, as it is compared by position.
std::vector<std::string> ActualSchema() {
  std::vector<std::string> lines;
  for (const Descriptor* type : AllMessageTypes()) {
    lines.push_back("message " + type->file()->name() + ' ' + std::to_string(type->index()) + ' ' +
                    type->full_name());
    for (int i = 0; i < type->field_count(); ++i) lines.push_back(FieldLine(type->field(i)));
  }
  return lines;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t count = 0;
  // Searching backwards from position 0 can match only at the start of the line, which makes this
  // a test for a prefix.
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// Checks the table by itself, so that rows lost from it are noticed independently of what
// reflection reports.
TEST(SchemaShape, ExpectedTableIsComplete) {
  const std::vector<std::string> expected = ReadExpectedSchema();
  EXPECT_EQ(CountPrefix(expected, "message "), 29u);
  EXPECT_EQ(CountPrefix(expected, "field "), 295u);
  size_t packed = 0;
  // " packed" has seven characters. The size is tested first because the unsigned subtraction
  // would wrap for a shorter line and substr would throw.
  for (const std::string& line : expected) packed += line.size() > 7 && line.substr(line.size() - 7) == " packed";
  EXPECT_EQ(packed, 18u);
}

TEST(SchemaShape, ReflectionMatchesTheTableLineByLine) {
  const std::vector<std::string> expected = ReadExpectedSchema();
  const std::vector<std::string> actual = ActualSchema();
  ASSERT_FALSE(expected.empty()) << "cannot read " << QARN_EXPECTED_SCHEMA;
  const size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
    // One inserted or missing line shifts all that follow, so only the first difference is
    // reported.
    if (actual[i] != expected[i]) break;
  }
  // Catches extra lines at the end of either list, which the loop over the common part does not
  // reach.
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(SchemaShape, DescriptorIndicesFollowDeclarationOrder) {
  for (const Descriptor* type : AllMessageTypes()) {
    EXPECT_EQ(type->file()->message_type(type->index()), type) << type->full_name();
    EXPECT_EQ(type->full_name(), "Messages." + type->name());
    EXPECT_EQ(type->nested_type_count(), 0) << type->full_name();
    EXPECT_EQ(type->oneof_decl_count(), 0) << type->full_name();
    EXPECT_EQ(type->options().ByteSizeLong(), 0u) << type->full_name();
    int previous_number = 0;
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      EXPECT_EQ(field->index(), i) << field->full_name();
      // Numbers must rise strictly from above 0 within each type, so declaration order is also the
      // order by field number.
      EXPECT_GT(field->number(), previous_number) << field->full_name();
      previous_number = field->number();
    }
  }
}

TEST(SchemaShape, EveryRepeatedNumericFieldIsPacked) {
  int packed = 0;
  for (const FieldDescriptor* field : AllFields()) {
    // Bytes fields share CPPTYPE_STRING with strings, so this leaves just the fields whose wire
    // format allows packing.
    if (!field->is_repeated() || field->cpp_type() == FieldDescriptor::CPPTYPE_STRING ||
        field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      EXPECT_FALSE(field->is_packed()) << field->full_name();
      continue;
    }
    EXPECT_TRUE(field->is_packed()) << field->full_name();
    ++packed;
  }
  // Proto3 packs repeated numeric fields even without the option. The table has 18 fields that
  // state it, so a higher count shows that the default is at work as well.
  EXPECT_GT(packed, 18);
}

// Field lookup is case-sensitive: the capital S is part of the name, and the lower-case spelling
// must find nothing, neither in the type nor in the pool.
TEST(SchemaShape, SequenceIsFoundByItsExactName) {
  const Descriptor* script = Messages::Script::descriptor();
  const FieldDescriptor* sequence = script->FindFieldByName("Sequence");
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->full_name(), "Messages.Script.Sequence");
  EXPECT_EQ(sequence->number(), 12);
  EXPECT_EQ(script->FindFieldByName("sequence"), nullptr);
  EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFieldByName(
                "Messages.Script.sequence"),
            nullptr);
}

}  // namespace
}  // namespace qarn::contract
