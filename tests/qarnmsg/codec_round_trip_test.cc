// Binary to text to binary and binary to JSON to binary give the same
// bytes for every golden vector that parses and has no unknown fields.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include "golden_records.h"
#include "hex.h"
#include "base/limits.h"
#include "engines/check.h"
#include "engines/codec.h"
#include "engines/type_lookup.h"

namespace qarnmsg {
namespace {

// Takes one record through the decoder or the encoder and returns whatever reached the output,
// even when the call fails, so that a test can look at the bytes and at *result side by side.
std::string Convert(bool decode, const google::protobuf::Descriptor* type, std::string_view in, Format format,
                CodecResult* result) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    CodecOptions options;
    options.format = format;
    *result = decode ? DecodeRecord(type, in, &stream, options) : EncodeRecord(type, in, &stream, options);
  }
  return out;
}

TEST(CodecRoundTrip, GoldenVectorsThroughTextAndJson) {
  // ASSERT_TRUE inside the lambda returns from the lambda only: it ends the work on this record,
  // not the body of the test.
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    const std::string& name = record.golden.name();
    std::unique_ptr<google::protobuf::Message> parsed = NewMessage(record.type);
    ASSERT_TRUE(parsed->ParseFromString(record.wire)) << name;
    // Text and JSON cannot carry unknown fields, so such a record cannot come back byte for byte;
    // it is marked passed_over rather than failed.
    if (CheckRecord(record.type, record.wire).unknown_field_count > 0) {
      record.passed_over = true;
      return;
    }
    for (const Format format : {Format::kText, Format::kJson}) {
      CodecResult result;
      const std::string text = Convert(true, record.type, record.wire, format, &result);
      ASSERT_TRUE(result.ok) << name << ": " << result.error;
      EXPECT_TRUE(result.warnings.empty()) << name;
      const std::string back = Convert(false, record.type, text, format, &result);
      ASSERT_TRUE(result.ok) << name << ": " << result.error << "\n" << text;
      // The bytes are compared as hex so that a mismatch prints legibly, and against
      // record.expected, not against the wire bytes that went in.
      EXPECT_EQ(qarn::test::HexFromBytes(back), qarn::test::HexFromBytes(record.expected))
          << name << (format == Format::kJson ? " via JSON:\n" : " via text:\n") << text;
    }
  });
}

TEST(CodecRoundTrip, JsonKeepsDeclaredNamesAndProto3Mapping) {
  // In the wire bytes below, 20 07 is field 4 with 7; 62 0B opens field 12 with 11 bytes: the tag
  // 38 (field 7) and the ten-byte varint of -1, nine FF and a 01. A change to the inner value must
  // keep the 0B in step.
  const auto* script = FindLibraryType("Script").type;
  // Script { uid: 7, Sequence { id: -1 } }.
  std::string wire = std::string("\x20\x07\x62\x0B\x38", 5) + std::string(9, '\xFF') + "\x01";
  CodecResult result;
  const std::string json = Convert(true, script, wire, Format::kJson, &result);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_NE(json.find("\"Sequence\""), std::string::npos) << json;
  // Proto3 JSON writes 64-bit integers as strings, hence the quotes around 7 and -1.
  EXPECT_NE(json.find("\"uid\": \"7\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"id\": \"-1\""), std::string::npos) << json;
}

TEST(CodecRoundTrip, UnknownFieldsAreNamedAndStrictRefuses) {
  const auto* revision = FindLibraryType("Revision").type;
  // 08 01 is field 1, major_rev; 18 05 is field 3 as a varint, a number Revision does not declare.
  const std::string wire("\x08\x01\x18\x05", 4);
  CodecResult result;
  const std::string text = Convert(true, revision, wire, Format::kText, &result);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(text, "major_rev: 1\n");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], "text format cannot carry 1 unknown field, dropped: Messages.Revision.<unknown field 3>");

  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  CodecOptions strict;
  strict.format = Format::kJson;
  strict.strict = true;
  // The same bytes again, but strict turns the warning into an error. DecodeRecord is called
  // directly because Convert sets no option other than the format.
  result = DecodeRecord(revision, wire, &stream, strict);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "JSON cannot carry 1 unknown field: Messages.Revision.<unknown field 3> (--strict)");
}

TEST(CodecRoundTrip, EncodeRefusesWhatWouldNotReadBack) {
  const auto* file = FindLibraryType("File").type;
  CodecResult result;
  // The doubled backslash leaves \377 for the text parser, which turns it into the single byte FF.
  // That byte cannot occur in UTF-8, so the encoder must refuse the record and write nothing.
  const std::string out = Convert(false, file, "name: \"\\377\"", Format::kText, &result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(out, "");
  EXPECT_NE(result.error.find("would not read back"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("Messages.File.name"), std::string::npos) << result.error;

  // A misspelt field name already fails in the text parser, so this error gives a place in the
  // text instead of a field path.
  Convert(false, file, "nmae: \"x\"", Format::kText, &result);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 1 column"), std::string::npos) << result.error;
}

// Whole, line by line or in chunks, a record that would not read back is
// refused with the same line, naming the field and not an offset of bytes
// that were never written.
TEST(CodecRoundTrip, EveryEncodeRefusesWhatWouldNotReadBackInOneWording) {
  const auto* file = FindLibraryType("File").type;
  const std::string refusal =
      "the encoded record would not read back: Messages.File.name: invalid UTF-8 in a string field";
  const std::string text = "name: \"\\377\"";
  const std::string lines = "name: \"ok\"\n" + text + "\n";
  CodecOptions options;
  options.chunk_bytes = 64;
  const struct {
    const char* how;
    // std::function gives the three encoders one shape. EncodeDelimited reads from a stream, so
    // its lambda builds a fresh one over lines on each call.
    std::function<CodecResult(google::protobuf::io::ZeroCopyOutputStream*)> encode;
    std::string error;
  } cases[] = {
      {"whole", [&](auto* out) { return EncodeRecord(file, text, out, options); }, refusal},
      {"chunked", [&](auto* out) { return EncodeChunked(file, text, out, options); }, refusal},
      {"delimited",
       [&](auto* out) {
         google::protobuf::io::ArrayInputStream in(lines.data(), static_cast<int>(lines.size()));
         return EncodeDelimited(file, &in, out, options);
       },
       "record 1 (line 2): " + refusal},
  };
  for (const auto& c : cases) {
    std::string out;
    CodecResult result;
    {
      google::protobuf::io::StringOutputStream stream(&out);
      result = c.encode(&stream);
    }
    EXPECT_FALSE(result.ok) << c.how;
    EXPECT_FALSE(result.output_failed) << c.how;
    EXPECT_EQ(result.error, c.error) << c.how;
  }
}

// Encode checks only the strings of what it parsed: the parsers' nesting
// limit must be the reader's, so that a stream at the limit reads back and
// one level more is refused before anything is written.
TEST(CodecRoundTrip, EncodedStreamsNestAsDeepAsTheReaderTakes) {
  const auto* node = FindLibraryType("DirentNode").type;
  // Two levels give "subdirs { subdirs { } } " in text and {"subdirs": [{"subdirs": [{}]}]} in
  // JSON, each on a single line because EncodeDelimited takes one record per line.
  const auto nested = [](int levels, Format format) {
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
      open += format == Format::kJson ? "{\"subdirs\": [" : "subdirs { ";
      close += format == Format::kJson ? "]}" : "} ";
    }
    return format == Format::kJson ? open + "{}" + close + "\n" : open + close + "\n";
  };
  for (const Format format : {Format::kText, Format::kJson}) {
    for (const int levels : {kRecursionLimit, kRecursionLimit + 1}) {
      const std::string lines = nested(levels, format);
      std::string wire;
      CodecResult result;
      {
        google::protobuf::io::ArrayInputStream in(lines.data(), static_cast<int>(lines.size()));
        google::protobuf::io::StringOutputStream out(&wire);
        CodecOptions options;
        options.format = format;
        result = EncodeDelimited(node, &in, &out, options);
      }
      SCOPED_TRACE(std::string(FormatName(format)) + ", " + std::to_string(levels) + " levels");
      if (levels == kRecursionLimit) {
        ASSERT_TRUE(result.ok) << result.error;
        // At the limit it is not enough that encoding succeeds: the reader's own check must accept
        // the nested bytes.
        google::protobuf::io::ArrayInputStream back(wire.data(), static_cast<int>(wire.size()));
        const CheckResult check = CheckDelimited(node, &back);
        EXPECT_TRUE(check.valid) << DescribeFailure(check);
        EXPECT_EQ(check.records, 1u);
      } else {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(wire, "");
      }
    }
  }
}

TEST(CodecRoundTrip, DecodeNamesWhereTheRecordFails) {
  // The outer field announces 5 bytes with 3 there, and inside it name announces 3 with 1 there.
  // The error names the inner field, and offset 3 is the byte that holds its length.
  const auto* system = FindLibraryType("System").type;
  CodecResult result;
  Convert(true, system, std::string("\x0A\x05\x0A\x03\x61", 5), Format::kText, &result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "not a valid Messages.System: offset 3: Messages.System.meta.name: input ends inside a value of 3 "
            "bytes (1 left)");
}

TEST(CodecRoundTrip, NansThatWouldChangeAreNamed) {
  const struct {
    const char* type;
    // These strings need their explicit lengths because the bytes contain zeros, at which a plain
    // literal would end. 19 is field 3 as eight little-endian bytes, so F8 7F at the end gives
    // 0x7FF8000000000000; 01 00 C0 7F is the float 0x7FC00001.
    std::string wire;
    Format format;
    std::vector<std::string> warnings;
  } cases[] = {
      // Rule.value: the quiet NaN, then the same with the sign bit, which
      // text keeps (-nan) and JSON cannot.
      {"Rule", std::string("\x19\x00\x00\x00\x00\x00\x00\xF8\x7F", 9), Format::kText, {}},
      {"Rule", std::string("\x19\x00\x00\x00\x00\x00\x00\xF8\xFF", 9), Format::kText, {}},
      {"Rule", std::string("\x19\x00\x00\x00\x00\x00\x00\xF8\xFF", 9), Format::kJson,
       {"JSON cannot carry the sign or payload of 1 NaN, written as plain NaN: Messages.Rule.value"}},
      // Vector32.values: 1.0, then a float NaN with a payload bit.
      {"Vector32", std::string("\x52\x08\x00\x00\x80\x3F\x01\x00\xC0\x7F", 10), Format::kText,
       {"text format cannot carry the payload of 1 NaN, written as nan or -nan: Messages.Vector32.values[1]"}},
  };
  for (const auto& c : cases) {
    CodecResult result;
    Convert(true, FindLibraryType(c.type).type, c.wire, c.format, &result);
    EXPECT_TRUE(result.ok) << result.error;
    // The whole list is compared, so a warning too many fails just as a missing one does.
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

}  // namespace
}  // namespace qarnmsg
