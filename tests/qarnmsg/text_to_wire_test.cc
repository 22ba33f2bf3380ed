// The fast text encoder against the runtime's parser, its referee: whatever
// the encoder takes, it writes the bytes the runtime serializes for the
// message its parser builds, and it takes nothing the parser refuses. It
// must also take what the printers write, or the fast path would be idle.
#include "formats/text_to_wire.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include "base/limits.h"
#include "concept.pb.h"
#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "records.h"
#include "vector.pb.h"
#include "engines/codec.h"
#include "engines/type_lookup.h"
#include "formats/direct_writers.h"
#include "formats/shortest_text_printer.h"
#include "formats/utf8_check.h"
#include "wire/wire_fields.h"

namespace qarnmsg {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

const Descriptor* Type(const char* name) { return FindLibraryType(name).type; }

class Quiet : public google::protobuf::io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override {}
};

// What the runtime makes of the text, as encode's runtime path does: the
// serialized record, or nothing when it refuses it.
std::optional<std::string> Referee(const Message& prototype, const std::string& text) {
  std::unique_ptr<Message> message(prototype.New());
  google::protobuf::TextFormat::Parser parser;
  parser.SetRecursionLimit(kRecursionLimit);
  Quiet quiet;
  parser.RecordErrorsTo(&quiet);
  if (!parser.ParseFromString(text, message.get())) return std::nullopt;
  if (!FindInvalidUtf8(*message).empty()) return std::nullopt;
  return message->SerializeAsString();
}

std::optional<std::string> Fast(const Descriptor* type, const std::string& text) {
  NamedFieldTables tables;
  WireBuffer wire;
  if (!EncodeTextToWire(type, text, &tables, {}, &wire)) return std::nullopt;
  return std::string(wire.view());
}

// The fast encoder agrees with the referee; returns whether it took the text.
bool Agrees(const Message& prototype, const std::string& text) {
  const std::optional<std::string> fast = Fast(prototype.GetDescriptor(), text);
  if (!fast) return false;
  const std::optional<std::string> referee = Referee(prototype, text);
  EXPECT_TRUE(referee.has_value()) << "the runtime refuses what the fast encoder took:\n" << text;
  if (referee) {
    EXPECT_EQ(qarn::test::HexFromBytes(*fast), qarn::test::HexFromBytes(*referee)) << text;
  }
  return true;
}

const Message& Prototype(const Descriptor* type) {
  static std::vector<std::unique_ptr<Message>> made;
  made.push_back(NewMessage(type));
  return *made.back();
}

std::string Printed(const Message& message, bool single_line, bool shortest, bool utf8 = false) {
  google::protobuf::TextFormat::Printer printer;
  if (shortest) {
    ConfigureShortestTextPrinter(single_line, &printer, utf8);
  } else {
    printer.SetSingleLineMode(single_line);
  }
  std::string text;
  printer.PrintToString(message, &text);
  return text;
}

// Every way the tool and the runtime print a record, each taken and agreed on.
void ExpectTakenAsPrinted(const Message& message, const std::string& what) {
  for (const bool single_line : {false, true}) {
    for (const bool shortest : {false, true}) {
      const std::string text = Printed(message, single_line, shortest, shortest && single_line);
      EXPECT_TRUE(Agrees(message, text)) << what << " printed" << (single_line ? " on one line" : "")
                                         << (shortest ? " with shortest numbers" : "") << " is left to the runtime";
    }
  }
}

TEST(TextToWire, GoldenVectorsAsPrinted) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    std::unique_ptr<Message> message = NewMessage(record.type);
    ASSERT_TRUE(message->ParseFromString(record.wire));
    // The tool's printers hide them; the runtime's would print their numbers.
    message->DiscardUnknownFields();
    ExpectTakenAsPrinted(*message, record.golden.name());
  });
}

TEST(TextToWire, GeneratedRecordsAsPrinted) {
  ExpectTakenAsPrinted(qarn::bench::MakeBulkRecord(10000), "doubles");
  ExpectTakenAsPrinted(qarn::bench::MakeMeshRecord(2000), "mesh");
  ExpectTakenAsPrinted(qarn::bench::MakeTreeRecord(200), "tree");
  ExpectTakenAsPrinted(testing::TypicalSystem(), "typical system");
}

TEST(TextToWire, FloatingPointValuesOfEveryKind) {
  const testing::FloatingPointRecords records =
      testing::FloatingPointValues({0.0, -0.0, 5e-324, 1.7976931348623157e308, 3.4028235677973366e38,
                                    3.4028235677973362e38, 1.401298464324817e-45, 7e-46});
  ExpectTakenAsPrinted(records.floats, "floats");
  ExpectTakenAsPrinted(records.doubles, "doubles");
}

struct Form {
  const char* type;
  const char* text;
  bool taken;  // by the fast encoder; otherwise the runtime decides
};

// The forms of values, fields and syntax: taken ones agree with the
// referee, and the rest are left to it, valid or not.
TEST(TextToWire, FormsTakenOrLeft) {
  const Form forms[] = {
      // Floating-point values, as the runtime reads them.
      {"Rule", "value: inf", true},
      {"Rule", "value: -inf", true},
      {"Rule", "value: Infinity", true},
      {"Rule", "value: -INF", true},
      {"Rule", "value: nan", true},
      {"Rule", "value: -nan", true},
      {"Rule", "value: NaN", true},
      {"Rule", "value: -0", true},
      {"Rule", "value: 0", true},
      {"Rule", "value: 1e5", true},
      {"Rule", "value: 1E+5", true},
      {"Rule", "value: 2.5e-3", true},
      {"Rule", "value: 1.5f", true},
      {"Rule", "value: 1f", true},
      {"Rule", "value: 0f", true},
      {"Rule", "value: 0e3", true},
      {"Rule", "value: .5", true},
      {"Rule", "value: 1.", true},
      {"Rule", "value: 18446744073709551615", true},
      {"Rule", "value: 18446744073709551617123", true},
      {"Rule", "value: 9007199254740993", true},
      {"Rule", "value: 4.9406564584124654e-324", true},
      {"Rule", "value: 1e400", false},
      {"Rule", "value: 1e-400", false},
      {"Rule", "value: 0x10", false},
      {"Rule", "value: 017", false},
      {"Rule", "value: 1e", false},
      {"Rule", "value: 1.5.2", false},
      {"Rule", "value: infinit", false},
      {"Rule", "value: - 1", false},
      {"Rule", "value: 1x", false},
      {"Command", "progress: 3.4028235e38", true},
      {"Command", "progress: 3.40282356e38", true},
      {"Command", "progress: 3.5e38", true},
      {"Command", "progress: -1e39", true},
      {"Command", "progress: 1e-50", true},
      {"Command", "progress: -nan", true},
      // Integers: decimal, hexadecimal and octal, to each type's range.
      {"Command", "region_id: -2147483648", true},
      {"Command", "region_id: 2147483647", true},
      {"Command", "region_id: -0x80000000", true},
      {"Command", "region_id: 0x7FFFFFFF", true},
      {"Command", "region_id: 017", true},
      {"Command", "region_id: -0", true},
      {"Command", "region_id: 2147483648", false},
      {"Command", "region_id: 1e5", false},
      {"Command", "region_id: 1.0", false},
      {"Command", "region_id: 08", false},
      {"Command", "region_id: 0x", false},
      {"Command", "region_type: 4294967295", true},
      {"Command", "region_type: 4294967296", false},
      {"Command", "region_type: -1", false},
      {"Command", "region_type: -0", false},
      {"Command", "id: -9223372036854775808", true},
      {"Command", "id: 9223372036854775807", true},
      {"Command", "id: 9223372036854775808", false},
      {"Command", "exec_count: 18446744073709551615", true},
      {"Command", "exec_count: 0xFFFFFFFFFFFFFFFF", true},
      {"Command", "exec_count: 18446744073709551616", false},
      // Booleans.
      {"Command", "args_are_set: true", true},
      {"Command", "args_are_set: True", true},
      {"Command", "args_are_set: t", true},
      {"Command", "args_are_set: 1", true},
      {"Command", "args_are_set: false", true},
      {"Command", "args_are_set: False", true},
      {"Command", "args_are_set: f", true},
      {"Command", "args_are_set: 0", true},
      {"Command", "args_are_set: 2", false},
      {"Command", "args_are_set: TRUE", false},
      {"Command", "args_are_set: yes", false},
      // Strings and bytes: quotes and escapes.
      {"File", "name: \"a b\"", true},
      {"File", "name: 'a \"b\"'", true},
      {"File", "name: \"\\n\\r\\t\\\\\\'\\\"\"", true},
      {"File", "name: \"\\303\\251\"", true},
      {"File", "name: \"\\351\"", false},
      {"File", "name: \"\\0\\1\\77x\"", true},
      {"File", "payload: \"\\351\\0\\377\"", true},
      {"File", "payload: \"\\400\"", false},
      {"File", "name: \"\\x41\"", false},
      {"File", "name: \"\\u00e9\"", false},
      {"File", "name: \"\\q\"", false},
      {"File", "name: \"a\" \"b\"", false},
      {"File", "name: \"a\nb\"", false},
      {"File", "name: \"unterminated", false},
      {"File", "name: \"\"", true},
      {"File", "name: \"\xC3\xA9\"", true},
      {"File", "name: \"\xC3\"", false},
      {"File", "payload: \"\xC3\"", true},
      // Fields: order, repetition, sub-messages, syntax.
      {"Rule", "pk: \"a\" op: 2 value: 3 algorithms: \"x\" algorithms: \"y\" failed_nodes: 1 failed_nodes: 0", true},
      {"Rule", "op: 2 pk: \"a\"", false},
      {"Rule", "op: 2 op: 3", false},
      {"Rule", "op: 0 op: 3", false},
      {"Rule", "failed_nodes: 1 failed_values: 2 failed_nodes: 3", false},
      {"Rule", "failed_nodes: [1, 2]", false},
      {"Rule", "op: 2;", false},
      {"Rule", "op: 2, value: 3", false},
      {"Rule", "op 2", false},
      {"Rule", "unknown_field: 2", false},
      {"Rule", "[Messages.ext]: 2", false},
      {"Rule", "op: 2 # a comment\n  value: 3 #", true},
      {"Rule", "  \t\r\n\v\f op: 2 \n", true},
      {"Rule", "", true},
      {"Rule", "}", false},
      {"Rule", "op: 2 }", false},
      {"Vector64", "revision {}", true},
      {"Vector64", "revision: { major_rev: 1 }", true},
      {"Vector64", "revision <major_rev: 1>", false},
      {"Vector64", "revision { major_rev: 1 ", false},
      {"Vector64", "revision { major_rev: 1 } revision { minor_rev: 1 }", false},
      {"Vector64", "name: \"v\" values: 1 values: 2 values: -0", true},
  };
  for (const Form& form : forms) {
    const Message& prototype = Prototype(Type(form.type));
    EXPECT_EQ(Agrees(prototype, form.text), form.taken) << form.type << " { " << form.text << " }";
  }
  // A NUL ends a comment, and the runtime refuses it.
  const std::string nul_in_comment("op: 2 # a\0b\nvalue: 3", 20);
  EXPECT_FALSE(Agrees(Prototype(Type("Rule")), nul_in_comment));
}

// Blanks, comments and values longer than the step at which the encoder
// tells how far it came, with what ends or breaks them on either side of a
// step's end: the fast encoder still agrees with the runtime.
TEST(TextToWire, RunsLongerThanAReportStepAgree) {
  const size_t step = qarnmsg::ConsumedBytes::kStep;
  const std::string a(step - 1, 'a');
  const struct {
    std::string text;
    bool taken;
  } forms[] = {
      {"name: \"" + a + "\\n" + std::string(step + 2, 'b') + "\\303\\251\"", true},
      {"payload: \"" + a + "\\001\\377" + a + "\"", true},
      {std::string(step + 5, ' ') + "name: \"x\"", true},
      {"# " + std::string(step + 5, 'c') + "\nname: \"x\"", true},
      {"name: \"" + std::string(step * 2, 'a'), false},
      {"name: \"" + std::string(step, 'a') + "\x01\"", false},
      {"name: \"" + std::string(step, 'a') + "\\x41\"", false},
      {"name: \"" + a + "\" \"" + a + "\"", false},
  };
  for (const auto& form : forms) {
    EXPECT_EQ(Agrees(Prototype(Type("File")), form.text), form.taken) << form.text.substr(0, 16) << "...";
  }
}

TEST(TextToWire, NestsToTheRecursionLimit) {
  const Message& prototype = Prototype(Type("DirentNode"));
  for (const int levels : {kRecursionLimit, kRecursionLimit + 1}) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "subdirs { ";
    text += "dirname: \"leaf\"";
    for (int i = 0; i < levels; ++i) text += " }";
    EXPECT_EQ(Agrees(prototype, text), levels <= kRecursionLimit) << levels;
    EXPECT_EQ(Referee(prototype, text).has_value(), levels <= kRecursionLimit) << levels;
  }
}

// Damaged texts of a record: cut short, a byte changed, a byte added. The
// fast encoder never takes what the runtime refuses, and agrees with it on
// what it takes.
TEST(TextToWire, DamagedTextsAgreeWithTheRuntime) {
  const std::string text = Printed(testing::TypicalSystem(), false, true);
  const Message& prototype = Prototype(Messages::System::descriptor());
  int taken = 0;
  for (const std::string& damaged : testing::DamagedTexts(text, "}{:\"\\-.ex09 \n#'")) {
    taken += Agrees(prototype, damaged);
  }
  // Most damage to a value leaves a text that still reads.
  EXPECT_GT(taken, 100);
}

// encode --delimited sends each line through the fast encoder; lines it
// takes, lines it leaves to the runtime (out of number order, a comment,
// a hex escape, an empty record) and a refused line, in one stream.
TEST(TextToWire, StreamLinesAgreeWithTheRuntime) {
  const Message& prototype = Prototype(Messages::System::descriptor());
  const std::vector<std::string> lines = {
      Printed(testing::TypicalSystem(), true, true, true),
      "notes: \"later\" meta { name: \"first\" }",
      "meta { name: \"a\" } notes: \"\\x41\" # a comment",
      "",
      Printed(testing::TypicalSystem(), true, false),
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  for (const bool refused_last : {false, true}) {
    const std::string input = refused_last ? text + "meta { nmae: \"c\" }\n" : text;
    google::protobuf::io::ArrayInputStream in(input.data(), static_cast<int>(input.size()));
    std::string wire;
    CodecResult result;
    {
      google::protobuf::io::StringOutputStream out(&wire);
      result = EncodeDelimited(Messages::System::descriptor(), &in, &out, {});
    }
    if (refused_last) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error.rfind("record 5 (line 6): not a valid Messages.System in text format: line 1 column", 0),
                0u)
          << result.error;
      continue;
    }
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.records, lines.size());
    google::protobuf::io::CodedInputStream records(reinterpret_cast<const uint8_t*>(wire.data()),
                                                   static_cast<int>(wire.size()));
    for (const std::string& line : lines) {
      const std::optional<std::string> referee = Referee(prototype, line);
      ASSERT_TRUE(referee.has_value()) << line;
      std::string record;
      uint32_t length = 0;
      ASSERT_TRUE(records.ReadVarint32(&length) && records.ReadString(&record, static_cast<int>(length))) << line;
      EXPECT_EQ(qarn::test::HexFromBytes(record), qarn::test::HexFromBytes(*referee)) << line;
    }
    EXPECT_EQ(records.CurrentPosition(), static_cast<int>(wire.size()));
  }
}

// A type with every scalar kind, the ones the library's schema leaves out
// among them, as a schema given to the tool would have.
class EveryKind : public ::testing::Test {
 protected:
  void SetUp() override {
    google::protobuf::FileDescriptorProto file;
    file.set_name("every_kind.proto");
    file.set_syntax("proto3");
    google::protobuf::DescriptorProto* type = file.add_message_type();
    type->set_name("EveryKind");
    using Field = google::protobuf::FieldDescriptorProto;
    const Field::Type kinds[] = {Field::TYPE_SINT32,  Field::TYPE_SINT64,   Field::TYPE_FIXED32,
                                 Field::TYPE_FIXED64, Field::TYPE_SFIXED32, Field::TYPE_SFIXED64};
    int number = 1;
    for (const Field::Type kind : kinds) {
      for (const bool repeated : {false, true}) {
        Field* field = type->add_field();
        field->set_name(std::string(repeated ? "many_" : "one_") + std::to_string(number));
        field->set_number(number++);
        field->set_type(kind);
        field->set_label(repeated ? Field::LABEL_REPEATED : Field::LABEL_OPTIONAL);
      }
    }
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    prototype_ = factory_.GetPrototype(pool_.FindMessageTypeByName("EveryKind"));
  }

  google::protobuf::DescriptorPool pool_;
  google::protobuf::DynamicMessageFactory factory_;
  const Message* prototype_ = nullptr;
};

TEST_F(EveryKind, SignedAndFixedIntegersAtTheirLimits) {
  ASSERT_TRUE(DirectlyWritable(prototype_->GetDescriptor()));
  const char* const values[] = {"0", "1", "-1", "2147483647", "-2147483648", "4294967295", "9223372036854775807",
                                "-9223372036854775808", "18446744073709551615", "0x7f", "-010"};
  for (int number = 1; number <= 12; ++number) {
    const std::string name = std::string(number % 2 == 0 ? "many_" : "one_") + std::to_string(number);
    std::string all;
    for (const char* value : values) {
      const std::string one = name + ": " + value;
      // Out of a type's range the runtime refuses it.
      if (Agrees(*prototype_, one)) all += one + "\n";
      EXPECT_EQ(Referee(*prototype_, one).has_value(), Fast(prototype_->GetDescriptor(), one).has_value()) << one;
    }
    if (number % 2 == 0) {
      EXPECT_TRUE(Agrees(*prototype_, all)) << all;
    }
  }
}

}  // namespace
}  // namespace qarnmsg
