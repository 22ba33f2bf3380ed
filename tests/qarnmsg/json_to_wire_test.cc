// The fast JSON encoder against the tool's JSON reader (the runtime's parser,
// mended), its referee: whatever the encoder takes, it writes the bytes the
// runtime serializes for the message the reader builds, and it takes
// nothing the reader refuses. It must also take what the printer writes.
#include "formats/json_to_wire.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/limits.h"
#include "concept.pb.h"
#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "records.h"
#include "vector.pb.h"
#include "engines/type_lookup.h"
#include "formats/direct_writers.h"
#include "formats/json_printer.h"
#include "formats/json_reader.h"
#include "formats/utf8_check.h"

namespace qarnmsg {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

// Encodes each JSON text straight to wire bytes and, if that succeeds, a second time through a
// message object, then compares the two results. Agrees is the centre: it calls Fast first and
// Referee only for what Fast took, and its return value tells the tests whether the text was
// taken. Printer output has to be taken in all its layouts, while handwritten, overlong and
// damaged texts may be left. No state passes from one text to the next, since Fast makes new
// tables and a new buffer for each call.
const Descriptor* Type(const char* name) { return FindLibraryType(name).type; }

// The parser and the UTF-8 check both report success by an empty result. The check needs the built
// message, so it comes second, and a failure of either counts as a refusal.
std::optional<std::string> Referee(const Descriptor* type, const std::string& json) {
  std::unique_ptr<Message> message = NewMessage(type);
  if (!ParseJsonRecord(json, message.get()).empty()) return std::nullopt;
  if (!FindInvalidUtf8(*message).empty()) return std::nullopt;
  return message->SerializeAsString();
}

// The string is a copy of the encoded bytes, since the buffer they stand in ends with this call.
std::optional<std::string> Fast(const Descriptor* type, const std::string& json) {
  NamedFieldTables tables;
  WireBuffer wire;
  if (!EncodeJsonToWire(type, json, &tables, {}, &wire)) return std::nullopt;
  return std::string(wire.view());
}

// The fast encoder agrees with the referee; returns whether it took the JSON.
bool Agrees(const Descriptor* type, const std::string& json) {
  // A text left by the fast encoder ends here without a comparison, so false is no failure in
  // itself. Tests that need the text taken, or need the reader's verdict as well, must check that
  // themselves.
  const std::optional<std::string> fast = Fast(type, json);
  if (!fast) return false;
  const std::optional<std::string> referee = Referee(type, json);
  EXPECT_TRUE(referee.has_value()) << "the reader refuses what the fast encoder took:\n" << json;
  if (referee) {
    EXPECT_EQ(qarn::test::HexFromBytes(*fast), qarn::test::HexFromBytes(*referee)) << json;
  }
  return true;
}

std::string Printed(const Message& message, bool single_line, JsonFloats floats) {
  std::string json;
  {
    google::protobuf::io::StringOutputStream stream(&json);
    EXPECT_TRUE(PrintJson(message, single_line, &stream, floats));
  }
  return json;
}

void ExpectTakenAsPrinted(const Message& message, const std::string& what) {
  // Two layouts times two number styles make four texts for each message, and the fast encoder
  // must take all four.
  for (const bool single_line : {false, true}) {
    for (const JsonFloats floats : {JsonFloats::kRuntime, JsonFloats::kShortest}) {
      EXPECT_TRUE(Agrees(message.GetDescriptor(), Printed(message, single_line, floats)))
          << what << (single_line ? " on one line" : "")
          << (floats == JsonFloats::kShortest ? " with shortest numbers" : "") << " is left to the reader";
    }
  }
}

TEST(JsonToWire, GoldenVectorsAsPrinted) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    std::unique_ptr<Message> message = NewMessage(record.type);
    ASSERT_TRUE(message->ParseFromString(record.wire));
    ExpectTakenAsPrinted(*message, record.golden.name());
  });
}

TEST(JsonToWire, GeneratedRecordsAsPrinted) {
  ExpectTakenAsPrinted(qarn::bench::MakeBulkRecord(10000), "doubles");
  ExpectTakenAsPrinted(qarn::bench::MakeMeshRecord(2000), "mesh");
  ExpectTakenAsPrinted(qarn::bench::MakeTreeRecord(200), "tree");
  ExpectTakenAsPrinted(testing::TypicalSystem(), "typical system");
}

TEST(JsonToWire, FloatingPointValuesOfEveryKind) {
  // The specials sit at the edges of both widths: signed zeros, the smallest and largest double,
  // the largest and smallest float, and 2^53 and 2^24, beyond which not every whole number is
  // exact. Rounded to float, 5e-324 becomes 0 and 1.7976931348623157e308 becomes infinity, so
  // those two change their kind in the 32-bit record.
  const testing::FloatingPointRecords records =
      testing::FloatingPointValues({0.0, -0.0, 5e-324, 1.7976931348623157e308, 3.4028234663852886e38,
                                    1.401298464324817e-45, 9007199254740992.0, 16777216.0, 1e22});
  ExpectTakenAsPrinted(records.floats, "floats");
  ExpectTakenAsPrinted(records.doubles, "doubles");
}

// A form with `taken` false need not be bad JSON: the quoted number "1.5" is merely left to the
// reader.
struct Form {
  const char* type;
  const char* json;
  bool taken;  // by the fast encoder; otherwise the reader decides
};

TEST(JsonToWire, FormsTakenOrLeft) {
  // Several pairs mark a border. For floats 3.40282356e+38 is taken, as it still rounds to the
  // largest float, while 3.4028236e+38 lies past the halfway point to 2^128 and is left. In base64
  // "AAE=" is taken and "AAF=" left: F is 000101, whose last two bits belong to no byte and are
  // not zero. 64-bit integers are taken in quotes and 32-bit ones without. "owner" before "name"
  // is left, though the opposite order is taken in the next test.
  const Form forms[] = {
      {"Rule", R"({"value": 1.5})", true},
      {"Rule", R"({"value": -0})", true},
      {"Rule", R"({"value": -0.0})", true},
      {"Rule", R"({"value": 0})", true},
      {"Rule", R"({"value": 1e5})", true},
      {"Rule", R"({"value": 1E-5})", true},
      {"Rule", R"({"value": 2.5e+300})", true},
      {"Rule", R"({"value": 1e-05})", true},
      {"Rule", R"({"value": 1.50e007})", true},
      {"Rule", R"({"value": 9007199254740992})", true},
      {"Rule", R"({"value": 9007199254740993})", true},
      {"Rule", R"({"value": 18446744073709551615})", true},
      {"Rule", R"({"value": -9223372036854775809})", true},
      {"Rule", R"({"value": 123456789012345678901234567890})", true},
      {"Rule", R"({"value": "NaN"})", true},
      {"Rule", R"({"value": "Infinity"})", true},
      {"Rule", R"({"value": "-Infinity"})", true},
      {"Rule", R"({"value": "1.5"})", false},
      {"Rule", R"({"value": "nan"})", false},
      {"Rule", R"({"value": 1e400})", false},
      {"Rule", R"({"value": .5})", false},
      {"Rule", R"({"value": 01})", false},
      {"Rule", R"({"value": 1.})", false},
      {"Rule", R"({"value": -})", false},
      {"Rule", R"({"value": null})", false},
      {"Vector32", R"({"values": [3.4028234e38, -1e-40, 16777216, -0]})", true},
      {"Vector32", R"({"values": [16777217, 9007199254740992]})", true},
      {"Vector32", R"({"values": [9007199254740993]})", false},
      {"Vector32", R"({"values": [3.40282356e+38, -3.40282356e+38, 1e-50]})", true},
      {"Vector32", R"({"values": [3.4028236e+38]})", false},
      {"Vector32", R"({"values": [3.5e38]})", false},
      {"Vector32", R"({"values": ["NaN", "-Infinity"]})", true},
      {"Command", R"({"region_type": 4294967295, "region_id": -2147483648})", true},
      {"Command", R"({"region_id": 2147483648})", false},
      {"Command", R"({"region_id": 1.0})", false},
      {"Command", R"({"region_id": "5"})", false},
      {"Command", R"({"region_id": -0})", false},
      {"Command", R"({"region_type": -1})", false},
      {"Command", R"({"exec_count": "18446744073709551615", "id": "-9223372036854775808"})", true},
      {"Command", R"({"id": -5})", false},
      {"Command", R"({"id": "9223372036854775808"})", false},
      {"Command", R"({"id": "0x5"})", false},
      {"Command", R"({"args_are_set": true, "is_ready": false})", true},
      {"Command", R"({"args_are_set": 1})", false},
      {"Command", R"({"args_are_set": truex})", false},
      {"Command", R"({"msg": "a\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00"})", true},
      {"Command", R"({"msg": "\ud83d"})", false},
      {"Command", R"({"msg": "\ude00"})", false},
      {"Command", R"({"msg": "\x41"})", false},
      {"Command", "{\"msg\": \"\xC3\xA9\"}", true},
      {"Command", "{\"msg\": \"\xC3\"}", false},
      {"Command", "{\"msg\": \"a\tb\"}", false},
      {"File", R"({"payload": "AAEC/w=="})", true},
      {"File", R"({"payload": "AAECAw=="})", true},
      {"File", R"({"payload": "AAE="})", true},
      {"File", R"({"payload": "AAF="})", false},
      {"File", R"({"payload": "AAE"})", false},
      {"File", R"({"payload": "-_8="})", false},
      {"File", R"({"payload": ""})", true},
      {"Record64", R"({"name": "a", "revision": {}, "requirements": [{"op": 1}, {}]})", true},
      {"Record64", R"({"revision": {"major_rev": "1"}})", true},
      {"Record64", R"({"revision": {"majorRev": "1"}})", true},
      {"Record64", R"({"revision": {"major_rev": 1}})", false},
      {"Record64", R"({"requirements": []})", true},
      {"Vector64", R"({"values": []})", true},
      {"Rule", R"({"failed_nodes": [], "failed_values": [1]})", true},
      {"Record64", R"({"requirements": [{"op": 1},]})", false},
      {"Record64", R"({"owner": "b", "name": "a"})", false},
      {"Record64", R"({"name": "a", "name": "b"})", false},
      {"Record64", R"({"name": "a",})", false},
      {"Record64", R"({name: "a"})", false},
      {"Record64", R"({"name": 'a'})", false},
      {"Record64", R"({"unknown": 1})", false},
      {"Record64", R"({"name": "a"} x)", false},
      {"Record64", R"({"name": "a")", false},
      {"Record64", " \t\r\n{ \"name\" : \"a\" } \n", true},
      {"Record64", "{}", true},
      {"Record64", "", false},
      {"Record64", "[]", false},
  };
  for (const Form& form : forms) {
    EXPECT_EQ(Agrees(Type(form.type), form.json), form.taken) << form.type << " " << form.json;
  }
}

// Blanks, strings and base64 longer than the step at which the encoder
// tells how far it came, with what ends or breaks them on either side of a
// step's end: the fast encoder still agrees with the reader.
TEST(JsonToWire, RunsLongerThanAReportStepAgree) {
  const size_t step = qarnmsg::ConsumedBytes::kStep;
  // One short of a step, so in the first form the backslash of the escape is the last byte of a
  // step counted from the start of the string and the rest falls into the next.
  const std::string a(step - 1, 'a');
  // Whole groups of four characters, each decoding to "AAA", so what the forms append starts on a
  // group boundary. QQ== is then a valid last group, QQ= lacks a character, and Q=QB has padding
  // in its middle.
  std::string groups;
  while (groups.size() < step + 8) groups += "QUFB";
  const struct {
    const char* type;
    std::string json;
    bool taken;
  } forms[] = {
      {"Command", "{\"msg\": \"" + a + "\\u00e9" + std::string(step + 2, 'b') + "\\n\"}", true},
      {"File", "{\"payload\": \"" + groups + "QQ==\"}", true},
      {"File", "{\"payload\": \"" + groups + "QQ=\"}", false},
      {"File", "{\"payload\": \"" + groups + "Q=QBQQ==\"}", false},
      {"File", "{\"payload\": \"" + groups, false},
      {"Record64", std::string(step + 7, ' ') + "{\"name\": \"x\"," + std::string(step, '\n') + "\"owner\": \"y\"}",
       true},
      {"Command", "{\"msg\": \"" + std::string(step, 'a') + "\x01\"}", false},
  };
  for (const auto& form : forms) {
    // Only the first 16 characters are shown, since the texts run to more than a step.
    EXPECT_EQ(Agrees(Type(form.type), form.json), form.taken) << form.json.substr(0, 16) << "...";
  }
}

TEST(JsonToWire, NestsToTheRecursionLimit) {
  // Only the nested objects count, not the root: one level gives {"subdirs": [{"dirname":
  // "leaf"}]}. Exactly kRecursionLimit levels must pass and one more must not.
  for (const int levels : {kRecursionLimit, kRecursionLimit + 1}) {
    std::string json = "{";
    for (int i = 0; i < levels; ++i) json += "\"subdirs\": [{";
    json += "\"dirname\": \"leaf\"";
    for (int i = 0; i < levels; ++i) json += "}]";
    json += "}";
    EXPECT_EQ(Agrees(Type("DirentNode"), json), levels <= kRecursionLimit) << levels;
    // Asked directly, because Agrees does not consult the reader about a text that the fast
    // encoder left.
    EXPECT_EQ(Referee(Type("DirentNode"), json).has_value(), levels <= kRecursionLimit) << levels;
  }
}

TEST(JsonToWire, DamagedJsonAgreesWithTheReader) {
  const std::string json = Printed(testing::TypicalSystem(), false, JsonFloats::kShortest);
  const Descriptor* type = Messages::System::descriptor();
  int taken = 0;
  for (const std::string& damaged : testing::DamagedTexts(json, "}{[]:,\"\\-.e09 n")) {
    taken += Agrees(type, damaged);
  }
  // Guards against an empty success: were nearly all damaged texts left, hardly any bytes would
  // have been compared.
  EXPECT_GT(taken, 100);
}

}  // namespace
}  // namespace qarnmsg
