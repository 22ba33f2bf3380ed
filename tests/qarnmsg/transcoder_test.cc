// Transcode against parse-then-print, byte for byte, on both of its paths
// (straight from the wire, and the message path for non-canonical wire);
// what it writes reads back to the same record; invalid records and
// --strict losses fail with nothing written.
#include "engines/transcoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "concept.pb.h"
#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "meta.pb.h"
#include "vector.pb.h"
#include "engines/check.h"
#include "formats/json_printer.h"
#include "formats/json_reader.h"
#include "wire/record_survey.h"
#include "formats/shortest_text_printer.h"
#include "engines/type_lookup.h"

namespace qarnmsg {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using testing::Hex;

// Short names are enough: "Revision" finds the type that error messages call Messages.Revision.
const Descriptor* Type(const char* name) { return FindLibraryType(name).type; }

// Leaves utf8 at its default, which escapes non-ASCII bytes in text; a test that wants them raw
// sets the field afterwards.
TranscodeOptions Options(Format format, bool single_line = false, bool strict = false) {
  TranscodeOptions options;
  options.format = format;
  options.compact = single_line;
  options.strict = strict;
  return options;
}

// Hands back whatever reached the stream even when the run failed, so callers can check that a
// refused record wrote nothing.
std::string Transcoded(const Descriptor* type, const std::string& wire, const TranscodeOptions& options,
                       TranscodeResult* result) {
  std::string out;
  {
    // The inner scope ends the stream's life before the string it writes into is returned.
    google::protobuf::io::StringOutputStream stream(&out);
    *result = Transcode(type, wire, &stream, options);
  }
  return out;
}

// A failed run is recorded but does not stop the test, so the caller still goes on to compare the
// partial or empty output.
std::string TranscodedOk(const Descriptor* type, const std::string& wire, const TranscodeOptions& options) {
  TranscodeResult result;
  const std::string out = Transcoded(type, wire, options, &result);
  EXPECT_TRUE(result.ok) << result.error;
  return out;
}

// Parse, then the runtime's text printer or PrintJson, with the same
// number formatting.
std::string ParsedThenPrinted(const Descriptor* type, const std::string& wire, const TranscodeOptions& options) {
  std::unique_ptr<Message> message = NewMessage(type);
  EXPECT_TRUE(message->ParseFromString(wire));
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    if (options.format == Format::kJson) {
      // JSON floats must be asked for in their shortest form here, or the digits would differ from
      // the transcoder's for the same value.
      EXPECT_TRUE(PrintJson(*message, options.compact, &stream, JsonFloats::kShortest));
    } else {
      google::protobuf::TextFormat::Printer printer;
      // The utf8 option is not passed on, so this reference output holds only for options that
      // leave it off. The UTF-8 test therefore compares with a literal instead.
      ConfigureShortestTextPrinter(options.compact, &printer);
      EXPECT_TRUE(printer.Print(*message, &stream));
    }
  }
  // One line of text ends at its last field, where the runtime leaves a space.
  if (options.format == Format::kText && options.compact && !out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The record the output reads back to, serialized; "" when it does not.
std::string ReadBack(const Descriptor* type, const std::string& text, Format format) {
  std::unique_ptr<Message> message = NewMessage(type);
  if (format == Format::kJson) {
    // ParseJsonRecord reports success as an empty error string.
    const std::string error = ParseJsonRecord(text, message.get());
    EXPECT_EQ(error, "") << text;
  } else {
    google::protobuf::TextFormat::Parser parser;
    // Uses the same depth limit as the tool, so the deepest record that can be transcoded must
    // also be readable here.
    parser.SetRecursionLimit(kRecursionLimit);
    EXPECT_TRUE(parser.ParseFromString(text, message.get())) << text;
  }
  return message->SerializeAsString();
}

// The bytes a lossless round trip should give. Parsing merges repeated occurrences of singular
// fields and serializing puts known fields in the runtime's own order, so non-canonical wire can
// be compared with what ReadBack returns.
std::string Canonical(const Descriptor* type, const std::string& wire) {
  std::unique_ptr<Message> message = NewMessage(type);
  EXPECT_TRUE(message->ParseFromString(wire));
  // Neither output format carries unknown fields, so leaving them in would make the comparison
  // fail for records that hold some.
  message->DiscardUnknownFields();
  return message->SerializeAsString();
}

// Labels a mode in failure messages; strict and utf8 do not show in the label.
const char* Describe(const TranscodeOptions& options) {
  if (options.format == Format::kJson) return options.compact ? "JSON line" : "JSON";
  return options.compact ? "text line" : "text";
}

// Every format and line mode.
std::vector<TranscodeOptions> AllModes() {
  // None of the modes is strict, so a record that loses an unknown field still succeeds and can be
  // compared.
  return {Options(Format::kText), Options(Format::kText, true), Options(Format::kJson),
          Options(Format::kJson, true)};
}

// The output equals parse-then-print and reads back to the same record.
void ExpectFaithful(const Descriptor* type, const std::string& wire, const std::string& what,
                    bool same_bytes_back = true) {
  // Two independent checks run in each mode. Comparing with ParsedThenPrinted pins the exact
  // layout, while reading the output back would also catch a mistake that the transcoder and the
  // printers share.
  for (const TranscodeOptions& options : AllModes()) {
    const std::string out = TranscodedOk(type, wire, options);
    EXPECT_EQ(out, ParsedThenPrinted(type, wire, options)) << what << " as " << Describe(options);
    if (same_bytes_back) {
      // Both sides are turned into hex so that a mismatch shows as readable bytes.
      EXPECT_EQ(qarn::test::HexFromBytes(ReadBack(type, out, options.format)),
                qarn::test::HexFromBytes(Canonical(type, wire)))
          << what << " as " << Describe(options) << ":\n"
          << out;
    }
  }
}

// The golden name is passed along because one test body covers all the records, and a failure must
// tell which one it was.
TEST(Transcoder, GoldenVectorsAsParseThenPrintAndBack) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    ExpectFaithful(record.type, record.wire, record.golden.name());
  });
}

// Pins literal outputs, so a change that moved the transcoder and the printers together would
// still be noticed. To read the hex, split a tag into field number and wire type: 52 is 10 * 8 +
// 2, field 10 length-delimited. In 52 0C the 12 bytes that follow are three floats, and CD CC CC
// 3D is little-endian 3DCCCCCD, the float nearest 0.1. The two-byte tag 80 01 is 128, field 16 as
// a varint.
TEST(Transcoder, KnownAnswers) {
  const struct {
    const char* type;
    const char* hex;
    Format format;
    bool single_line;
    const char* expected;
  } cases[] = {
      // A singular scalar holding its default is not printed.
      {"Revision", "08 00 10 05", Format::kText, false, "minor_rev: 5\n"},
      {"Revision", "", Format::kJson, false, "{}\n"},
      {"Revision", "", Format::kText, false, ""},
      // -0.0 is kept; NaN keeps its sign in text; infinity stays inf.
      {"Rule", "19 00 00 00 00 00 00 00 80", Format::kText, false, "value: -0\n"},
      {"Rule", "19 00 00 00 00 00 00 F8 FF", Format::kText, false, "value: -nan\n"},
      {"Rule", "19 00 00 00 00 00 00 F0 7F", Format::kText, false, "value: inf\n"},
      {"Rule", "19 00 00 00 00 00 00 F8 7F", Format::kJson, true, R"({"value":"NaN"})"},
      {"Rule", "19 00 00 00 00 00 00 F0 FF", Format::kJson, true, R"({"value":"-Infinity"})"},
      // Shortest digits, floats as floats.
      {"Rule", "19 9A 99 99 99 99 99 B9 3F", Format::kText, false, "value: 0.1\n"},
      {"Vector32", "52 0C CD CC CC 3D 00 00 00 00 00 00 80 FF", Format::kText, false,
       "values: 0.1\nvalues: 0\nvalues: -inf\n"},
      {"Vector32", "52 0C CD CC CC 3D 00 00 00 00 00 00 80 FF", Format::kJson, true,
       R"({"values":[0.1,0,"-Infinity"]})"},
      // The one float whose shortest digits read back wrongly through a double.
      {"Vector32", "52 04 FD 43 AE 15", Format::kText, false, "values: 7.03853069e-26\n"},
      // An empty present sub-message is printed; an empty packed block is not.
      {"Vector32", "22 00", Format::kText, false, "revision {\n}\n"},
      {"Vector32", "22 00", Format::kText, true, "revision { }"},
      {"Vector32", "22 00", Format::kJson, false, "{\n \"revision\": {}\n}\n"},
      {"Vector32", "52 00", Format::kJson, true, "{}"},
      {"Vector32", "0A 01 61 22 02 08 01 52 04 00 00 80 3F", Format::kText, true,
       "name: \"a\" revision { major_rev: 1 } values: 1"},
      {"Vector32", "0A 01 61 22 02 08 01 52 04 00 00 80 3F", Format::kText, false,
       "name: \"a\"\nrevision {\n  major_rev: 1\n}\nvalues: 1\n"},
      {"Vector32", "0A 01 61 22 02 08 01 52 08 00 00 80 3F 00 00 00 00", Format::kJson, false,
       "{\n \"name\": \"a\",\n \"revision\": {\n  \"major_rev\": \"1\"\n },\n \"values\": [\n  1,\n  0\n ]\n}\n"},
      // Escapes: C escapes and octal in text, base64 for bytes in JSON.
      {"File", "0A 03 09 C3 A9 12 04 00 22 27 80", Format::kText, false,
       "name: \"\\t\\303\\251\"\npayload: \"\\000\\\"\\'\\200\"\n"},
      {"File", "0A 03 09 C3 A9 12 04 00 22 27 80", Format::kJson, true, "{\"name\":\"\\t\xC3\xA9\",\"payload\":\"ACIngA==\"}"},
      // 64-bit integers are quoted in JSON; negative varints.
      {"Meta", "10 FF FF FF FF FF FF FF FF FF 01", Format::kJson, true, R"({"uid":"-1"})"},
      {"Command", "80 01 FE FF FF FF FF FF FF FF FF 01", Format::kText, false, "region_id: -2\n"},
      {"Command", "80 01 FE FF FF FF FF FF FF FF FF 01", Format::kJson, true, R"({"region_id":-2})"},
      // Repeated elements print even when zero.
      {"Meta", "D2 01 02 00 07", Format::kText, false, "groups: 0\ngroups: 7\n"},
  };
  for (const auto& c : cases) {
    // These cases call TranscodedOk alone, without ExpectFaithful, so the literal is the only
    // thing they are measured against.
    const TranscodeOptions options = Options(c.format, c.single_line);
    EXPECT_EQ(TranscodedOk(Type(c.type), Hex(c.hex), options), c.expected)
        << c.type << " " << c.hex << " as " << Describe(options);
  }
}

// Shows where the direct path ends. In these cases wire stays canonical while known fields come in
// rising number order, a repeated field forms one run and a singular field occurs once; unknown
// fields in between do not matter. The other records need the message path because direct writing
// would print fields in wire order: 10 02 08 01 would give minor_rev before major_rev, and 08 05
// 08 00 would print a 5 that the later 0 replaces.
TEST(Transcoder, CanonicalWireIsWrittenDirectlyTheRestThroughTheMessage) {
  const struct {
    const char* type;
    const char* hex;
    bool canonical;
    const char* text;  // multi-line text, known
  } cases[] = {
      {"Revision", "08 01 10 02", true, "major_rev: 1\nminor_rev: 2\n"},
      // An unknown field between fields, and inside a run of one repeated field.
      {"Revision", "08 01 18 05 10 02", true, "major_rev: 1\nminor_rev: 2\n"},
      {"Rule", "22 01 61 38 01 22 01 62", true, "algorithms: \"a\"\nalgorithms: \"b\"\n"},
      // Packed and unpacked elements of one field next to each other.
      {"Vector32", "52 04 00 00 80 3F 55 00 00 00 40", true, "values: 1\nvalues: 2\n"},
      // Out of number order.
      {"Revision", "10 02 08 01", false, "major_rev: 1\nminor_rev: 2\n"},
      // A singular field twice: the last wins, even when it is the default.
      {"Revision", "08 01 08 02", false, "major_rev: 2\n"},
      {"Revision", "08 05 08 00 10 01", false, "minor_rev: 1\n"},
      {"File", "0A 01 61 0A 01 62", false, "name: \"b\"\n"},
      // A sub-message twice is merged.
      {"Vector32", "22 02 08 01 22 02 10 02", false, "revision {\n  major_rev: 1\n  minor_rev: 2\n}\n"},
      // A packed field in two blocks with another field between them.
      {"Vector32", "52 04 00 00 80 3F 48 05 52 04 00 00 00 40", false, "offset: 5\nvalues: 1\nvalues: 2\n"},
      // Repeated messages interleaved with another field, nested.
      {"Record64", "52 02 0A 00 0A 01 72 52 02 10 01", false,
       "name: \"r\"\ndata {\n}\ndata {\n  components: 1\n}\n"},
  };
  // One surveyor serves all the cases, so state left over from one record would show up as a wrong
  // answer for the next.
  RecordSurveyor surveyor;
  for (const auto& c : cases) {
    const std::string wire = Hex(c.hex);
    // Checks the classification itself. The output checks below cannot tell the paths apart, since
    // both must write the same text.
    EXPECT_EQ(surveyor.Run(Type(c.type), wire, Format::kText, 0).canonical, c.canonical) << c.hex;
    EXPECT_EQ(TranscodedOk(Type(c.type), wire, Options(Format::kText)), c.text) << c.hex;
    // Adds the compact and JSON modes, and the round trip, to the literal above.
    ExpectFaithful(Type(c.type), wire, c.hex);
  }
}

// Values at the edges of the format: both zeros, the smallest denormals, a denormal made by
// halving the smallest normal number, the largest finite values, the infinities and a NaN. The
// rest are ordinary fractions and magnitudes, large and small, that try the choice of digits and
// exponent.
template <typename Float>
std::vector<Float> SpecialValues() {
  using Limits = std::numeric_limits<Float>;
  // The negative zero is written as -Float{0} because a plain -0 is an integer and would lose the
  // sign.
  return {0,
          -Float{0},
          1,
          -1,
          Float(0.1),
          Float(1) / 3,
          Limits::denorm_min(),
          -Limits::denorm_min(),
          Limits::min(),
          Limits::min() / 2,
          Limits::max(),
          Limits::lowest(),
          Limits::epsilon(),
          Limits::infinity(),
          -Limits::infinity(),
          Limits::quiet_NaN(),
          Float(1e15),
          Float(123456789012345680000.0),
          Float(1e-7)};
}

// Values from random bits, NaNs left out (the special values cover them).
template <typename Float, typename Bits>
std::vector<Float> RandomValues(size_t count) {
  // A fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(42);
  std::vector<Float> values;
  while (values.size() < count) {
    // Random bits rather than random numbers spread the samples over the whole exponent range,
    // denormals included. Bits must be as wide as Float, since the memcpy below reads sizeof value
    // bytes from it; for uint32_t the cast keeps the low 32 bits of the generator's output.
    const Bits bits = static_cast<Bits>(random());
    Float value;
    std::memcpy(&value, &bits, sizeof value);
    // A rejected NaN is not counted, so the loop draws again until it has exactly count values.
    // Infinities pass the test.
    if (!std::isnan(value)) values.push_back(value);
  }
  return values;
}

TEST(Transcoder, Utf8KeepsStringsReadableOnBothPaths) {
  // File.name "é\n\x7f" and File.payload "é": the string keeps its UTF-8,
  // control bytes stay escaped, bytes fields keep their octal escapes.
  const std::string fields = "0A 04 C3 A9 0A 7F 12 02 C3 A9";
  // Only this mode sets utf8, and it must change string fields alone: the same two bytes C3 A9
  // stay raw in name and become \303\251 in payload.
  TranscodeOptions utf8 = Options(Format::kText);
  utf8.utf8 = true;
  const std::string expected = "name: \"\xC3\xA9\\n\\177\"\npayload: \"\\303\\251\"\n";
  EXPECT_EQ(TranscodedOk(Type("File"), Hex(fields), utf8), expected);
  // The same fields out of order take the message path.
  EXPECT_EQ(TranscodedOk(Type("File"), Hex("12 02 C3 A9 0A 04 C3 A9 0A 7F"), utf8), expected);
  // Without the option the string is escaped too, which shows that the raw output above comes from
  // the flag and not from the default.
  EXPECT_EQ(TranscodedOk(Type("File"), Hex(fields), Options(Format::kText)),
            "name: \"\\303\\251\\n\\177\"\npayload: \"\\303\\251\"\n");
  std::unique_ptr<Message> back = NewMessage(Type("File"));
  // The raw UTF-8 form must also be readable by the runtime's own parser. The result can be
  // compared with the input bytes directly because those fields are already in number order.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(expected, back.get()));
  EXPECT_EQ(qarn::test::HexFromBytes(back->SerializeAsString()), qarn::test::HexFromBytes(Hex(fields)));
}

// The long lists go through repeated fields; Rule.value and Command.progress add a singular double
// and a singular float, which are printed under their own field name just once.
TEST(Transcoder, FloatingPointValuesReadBackToTheSameBits) {
  Messages::Vector32 floats;
  Messages::Vector64 doubles;
  for (const float value : SpecialValues<float>()) floats.add_values(value);
  for (const double value : SpecialValues<double>()) doubles.add_values(value);
  for (const float value : RandomValues<float, uint32_t>(2000)) floats.add_values(value);
  for (const double value : RandomValues<double, uint64_t>(2000)) doubles.add_values(value);
  Messages::Rule singular;
  singular.set_value(-0.0);
  Messages::Command command;
  command.set_progress(std::numeric_limits<float>::denorm_min());
  ExpectFaithful(floats.GetDescriptor(), floats.SerializeAsString(), "floats");
  ExpectFaithful(doubles.GetDescriptor(), doubles.SerializeAsString(), "doubles");
  ExpectFaithful(singular.GetDescriptor(), singular.SerializeAsString(), "-0.0");
  ExpectFaithful(command.GetDescriptor(), command.SerializeAsString(), "a float's smallest denormal");
}

// A quiet NaN and its negation differ only in the sign bit. Text has nan and -nan for them and so
// loses nothing, while JSON has a single NaN spelling.
TEST(Transcoder, TextKeepsTheSignOfNanJsonWarns) {
  Messages::Vector64 nans;
  nans.add_values(std::numeric_limits<double>::quiet_NaN());
  nans.add_values(-std::numeric_limits<double>::quiet_NaN());
  Messages::Vector32 float_nans;
  float_nans.add_values(-std::numeric_limits<float>::quiet_NaN());
  for (const Message* message : std::vector<const Message*>{&nans, &float_nans}) {
    const std::string wire = message->SerializeAsString();
    TranscodeResult result;
    const std::string text = Transcoded(message->GetDescriptor(), wire, Options(Format::kText), &result);
    // The streamed warnings[0] is evaluated only when the expectation fails, that is when the list
    // is not empty, so the index is in range.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
    EXPECT_EQ(qarn::test::HexFromBytes(ReadBack(message->GetDescriptor(), text, Format::kText)),
              qarn::test::HexFromBytes(wire));
  }
  TranscodeResult result;
  Transcoded(nans.GetDescriptor(), nans.SerializeAsString(), Options(Format::kJson), &result);
  EXPECT_TRUE(result.ok);
  // Only element 1 is named: the positive NaN at index 0 survives the plain spelling unchanged.
  EXPECT_EQ(result.warnings, std::vector<std::string>{"JSON cannot carry the sign or payload of 1 NaN, written as "
                                                      "plain NaN: Messages.Vector64.values[1]"});
}

// Runs each record twice. The normal run succeeds with one warning and prints the rest of the
// record; the strict run turns the same loss into an error, and its output must be empty, so the
// loss has to be found before the first byte is written.
TEST(Transcoder, LossesAreNamedAndStrictFailsBeforeWriting) {
  // Examples from the table: tags 18 to 48 in steps of 8 are fields 3 to 9, seven unknown fields,
  // of which a message names five and counts "2 more". In Record64 the second data element has tag
  // 08, field 1 as a varint, where name is a string. The Vector32 value 01 00 C0 FF is FFC00001, a
  // negative NaN whose lowest payload bit is set.
  const struct {
    const char* type;
    const char* hex;
    Format format;
    const char* warning;
    const char* strict_error;
  } cases[] = {
      {"Revision", "08 01 18 05", Format::kText,
       "text format cannot carry 1 unknown field, dropped: Messages.Revision.<unknown field 3>",
       "text format cannot carry 1 unknown field: Messages.Revision.<unknown field 3> (--strict)"},
      // Known number, other wire type: an unknown field too; paths with indexes.
      {"Record64", "52 02 10 01 52 02 08 07", Format::kJson,
       "JSON cannot carry 1 unknown field, dropped: Messages.Record64.data[1].name (wire type varint where the "
       "schema says length-delimited)",
       "JSON cannot carry 1 unknown field: Messages.Record64.data[1].name (wire type varint where the schema says "
       "length-delimited) (--strict)"},
      {"Revision", "18 01 20 01 28 01 30 01 38 01 40 01 48 01", Format::kText,
       "text format cannot carry 7 unknown fields, dropped: Messages.Revision.<unknown field 3>, Messages.Revision.<unknown field 4>, "
       "Messages.Revision.<unknown field 5>, Messages.Revision.<unknown field 6>, Messages.Revision.<unknown field 7> and 2 more",
       "text format cannot carry 7 unknown fields: Messages.Revision.<unknown field 3>, Messages.Revision.<unknown field 4>, "
       "Messages.Revision.<unknown field 5>, Messages.Revision.<unknown field 6>, Messages.Revision.<unknown field 7> and 2 more (--strict)"},
      // A NaN payload: text keeps the sign only.
      {"Vector32", "52 08 00 00 80 3F 01 00 C0 FF", Format::kText,
       "text format cannot carry the payload of 1 NaN, written as nan or -nan: Messages.Vector32.values[1]",
       "text format cannot carry the payload of 1 NaN: Messages.Vector32.values[1] (--strict)"},
      {"Rule", "19 00 00 00 00 00 00 F8 FF", Format::kJson,
       "JSON cannot carry the sign or payload of 1 NaN, written as plain NaN: Messages.Rule.value",
       "JSON cannot carry the sign or payload of 1 NaN: Messages.Rule.value (--strict)"},
  };
  for (const auto& c : cases) {
    TranscodeResult result;
    const std::string out = Transcoded(Type(c.type), Hex(c.hex), Options(c.format), &result);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.warnings, std::vector<std::string>{c.warning});
    // The lossy output must still equal what parse-then-print gives, so a dropped field leaves no
    // trace in the layout.
    EXPECT_EQ(out, ParsedThenPrinted(Type(c.type), Hex(c.hex), Options(c.format)));
    // Reuses result; Transcoded assigns the whole struct, so nothing of the first run remains in
    // the checks below.
    const std::string strict = Transcoded(Type(c.type), Hex(c.hex), Options(c.format, false, true), &result);
    EXPECT_FALSE(result.ok);
    // Tells a refused record apart from a stream that could not be written.
    EXPECT_FALSE(result.output_failed);
    EXPECT_EQ(result.error, c.strict_error);
    EXPECT_EQ(strict, "");
  }
}

TEST(Transcoder, InvalidRecordsFailWhereTheRuntimeDoesWithNothingWritten) {
  // The offset in an error points at the length byte when a length is wrong and at the content
  // when the content is. In 0A 05 0A 03 61 the outer length 5 also runs past the end, yet the
  // inner field is named: its length 3 stands at offset 3 with one byte left. In 0A 01 FF the bad
  // byte itself is at offset 2. A null error means that only part of the message is compared.
  const struct {
    const char* type;
    std::string wire;
    const char* error;
  } cases[] = {
      {"System", Hex("0A 05 0A 03 61"),
       "not a valid Messages.System: offset 3: Messages.System.meta.name: input ends inside a value of 3 bytes "
       "(1 left)"},
      {"File", Hex("0A 01 FF"),
       "not a valid Messages.File: offset 2: Messages.File.name: invalid UTF-8 in a string field (1 byte)"},
      {"Extrema", Hex("12 03 00 00 00"),
       "not a valid Messages.Extrema: offset 1: Messages.Extrema.min: packed block length 3 is not a multiple of 8"},
      {"DirentNode", testing::NestedDirents(kRecursionLimit + 1), nullptr},
  };
  for (const auto& c : cases) {
    // Confirms that the runtime refuses the record as well, so the table cannot demand an error
    // for something the runtime would accept.
    ASSERT_FALSE(RuntimeAccepts(Type(c.type), c.wire)) << c.type;
    for (const TranscodeOptions& options : AllModes()) {
      TranscodeResult result;
      const std::string out = Transcoded(Type(c.type), c.wire, options, &result);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(out, "");
      if (c.error != nullptr) {
        EXPECT_EQ(result.error, c.error);
      } else {
        EXPECT_NE(result.error.find("nesting deeper than the recursion limit of 100"), std::string::npos)
            << result.error;
      }
    }
  }
}

// The accepting side of the limit: one level more is among the invalid records above, so the two
// tests together pin the exact depth.
TEST(Transcoder, NestsToTheRecursionLimit) {
  const std::string wire = testing::NestedDirents(kRecursionLimit);
  ASSERT_TRUE(RuntimeAccepts(Type("DirentNode"), wire));
  ExpectFaithful(Type("DirentNode"), wire, "deepest record");
}

TEST(Transcoder, TypicalRecordAndEveryByteOfAString) {
  Messages::System system = testing::TypicalSystem();
  std::string all_bytes;
  // The counter is an int because a char could not reach 256 and the loop would not end. Bytes
  // fields may hold all these values; a string field would be refused for invalid UTF-8.
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  Messages::File* file = system.add_embedded_files();
  file->set_payload(all_bytes);
  // A three-byte and a four-byte UTF-8 character, then quote, backslash, angle brackets and DEL,
  // which the formats may have to escape differently.
  file->set_name("\xE2\x80\xA8 \xF0\x9F\x98\x80 <\"\\>\x7F");
  system.mutable_meta()->add_groups(-5);
  system.mutable_meta()->add_groups(0);
  // The two ends of the 64-bit ranges, where going through a double or a wrong sign would change
  // the digits.
  system.mutable_meta()->set_created(std::numeric_limits<int64_t>::min());
  system.mutable_meta()->set_iteration(std::numeric_limits<uint64_t>::max());
  ExpectFaithful(system.GetDescriptor(), system.SerializeAsString(), "typical system");
}

// Hands out buffers of 7 bytes until `capacity` bytes are out, then fails.
class FailingStream : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  explicit FailingStream(int64_t capacity) : capacity_(capacity) {}
  bool Next(void** data, int* size) override {
    // The capacity is checked before a buffer is handed out, not after, so the total is rounded up
    // to whole buffers: a capacity of 8 would still give 14 bytes.
    if (given_ >= capacity_) return false;
    *data = buffer_;
    *size = static_cast<int>(sizeof buffer_);
    given_ += *size;
    return true;
  }
  // Returned bytes count as free again. With capacity 7, a full buffer makes Next fail, but after
  // BackUp(3) the count is 4 and Next succeeds once more.
  void BackUp(int count) override { given_ -= count; }
  int64_t ByteCount() const override { return given_; }

 private:
  int64_t capacity_;
  int64_t given_ = 0;
  // Each call to Next gives out this same buffer, so what was written is overwritten and cannot be
  // examined.
  char buffer_[7];
};

TEST(Transcoder, FailingOutputIsReportedOnBothPaths) {
  // Both records hold the same three fields. The second puts field 4 (tag 22) before field 1 (tag
  // 0A), which breaks the number order and sends it through the message path.
  const struct {
    const char* hex;
    const char* path;
  } cases[] = {{"0A 05 61 62 63 64 65 22 02 08 01 52 04 00 00 80 3F", "direct"},
               {"22 02 08 01 0A 05 61 62 63 64 65 52 04 00 00 80 3F", "message"}};
  for (const auto& c : cases) {
    for (const TranscodeOptions& options : AllModes()) {
      // Fails at the first buffer, after one and after two. Even the shortest output, the single
      // text line, is longer than 14 bytes, so no mode can finish before the failure.
      for (const int64_t capacity : {0, 7, 14}) {
        FailingStream stream(capacity);
        const TranscodeResult result = Transcode(Type("Vector32"), Hex(c.hex), &stream, options);
        EXPECT_FALSE(result.ok) << c.path << " " << Describe(options) << " " << capacity;
        EXPECT_TRUE(result.output_failed);
        EXPECT_EQ(result.error, "writing the output failed");
      }
    }
  }
}

TEST(Transcoder, ConsumedRisesAndEndsAtTheRecordSize) {
  // Three strings of 3 MiB each: the writer passes the reporting step twice.
  Messages::Rule rule;
  // With a tag byte and a four-byte length, each string takes 3145733 bytes on the wire, so the
  // record has 9437199 bytes and the last report must equal that.
  for (int i = 0; i < 3; ++i) rule.add_algorithms(std::string(3 << 20, 'a'));
  const std::string wire = rule.SerializeAsString();
  for (const Format format : {Format::kText, Format::kJson}) {
    std::vector<uint64_t> reports;
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    const TranscodeResult result =
        Transcode(rule.GetDescriptor(), wire, &stream, Options(format), [&](uint64_t done) { reports.push_back(done); });
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_GE(reports.size(), 2u);
    // Strictly rising means that no position is reported twice, not even the final one.
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
    EXPECT_LT(reports.front(), wire.size());
    EXPECT_EQ(reports.back(), wire.size());
  }
}

// Mixes the paths on purpose: a direct record, one that goes through the message, then two that
// print nothing. Fields, text or warnings kept from an earlier record would appear in a later one.
TEST(Transcoder, OneTranscoderForAStreamOfRecords) {
  Transcoder transcoder;
  const std::string records[] = {Hex("08 01"), Hex("10 02 08 01"), Hex("08 00"), Hex("18 01")};
  // The last two are empty for different reasons: 08 00 holds a default value, which is no loss,
  // while 18 01 is an unknown field and so the only record with a warning.
  const char* expected[] = {"major_rev: 1", "major_rev: 1 minor_rev: 2", "", ""};
  for (size_t i = 0; i < 4; ++i) {
    std::string out;
    TranscodeResult result;
    {
      google::protobuf::io::StringOutputStream stream(&out);
      result = transcoder.Run(Type("Revision"), records[i], &stream, Options(Format::kText, true));
    }
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(out, expected[i]);
    EXPECT_EQ(result.warnings.size(), i == 3 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qarnmsg
