// PrintJson against the runtime's own JSON printer, byte for byte and in
// both modes; and where the runtime cannot follow, deep nesting and a
// failing output.
#include "formats/json_printer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>

#include "concept.pb.h"
#include "engines/type_lookup.h"
#include "fixtures.h"
#include "golden_records.h"
#include "hex.h"
#include "meta.pb.h"
#include "spatial.pb.h"
#include "vector.pb.h"

namespace qarnmsg {
namespace {

using google::protobuf::Message;

// Returns what PrintJson writes. A failure is reported with EXPECT because gtest's fatal
// assertions work only in functions returning void.
std::string Printed(const Message& message, bool single_line) {
  std::string out;
  bool ok = false;
  {
    // The stream writes into `out` through a pointer, so the inner scope ends its life before
    // `out` is returned.
    google::protobuf::io::StringOutputStream stream(&out);
    ok = PrintJson(message, single_line, &stream);
  }
  EXPECT_TRUE(ok);
  return out;
}

// The settings under which the runtime's output is the yardstick. Without
// preserve_proto_field_names it would write major_rev as majorRev.
google::protobuf::util::JsonPrintOptions RuntimeOptions(bool single_line) {
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  options.add_whitespace = !single_line;
  return options;
}

// The expected side of the comparisons. If the runtime refuses the message, the test fails here
// and not only through the differing text.
std::string RuntimeJson(const Message& message, bool single_line) {
  std::string out;
  const auto status = google::protobuf::util::MessageToJsonString(message, &out, RuntimeOptions(single_line));
  EXPECT_TRUE(status.ok()) << status.ToString();
  return out;
}

// Compares the whole output in both modes, so one call covers separators, indentation and the
// final newline as well as the values. `what` names the record in the failure message.
void ExpectLikeRuntime(const Message& message, const std::string& what) {
  for (const bool single_line : {false, true}) {
    EXPECT_EQ(Printed(message, single_line), RuntimeJson(message, single_line))
        << what << (single_line ? ", on one line" : ", with whitespace");
  }
}

// An ASSERT inside the lambda leaves only the lambda, so one record that fails to parse does not
// by itself end the walk over the others.
TEST(JsonPrinter, GoldenVectorsPrintAsTheRuntimePrintsThem) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    std::unique_ptr<Message> parsed = NewMessage(record.type);
    ASSERT_TRUE(parsed->ParseFromString(record.wire)) << record.golden.name();
    ExpectLikeRuntime(*parsed, record.golden.name());
  });
}

TEST(JsonPrinter, TypicalSystemPrintsAsTheRuntimePrintsIt) {
  ExpectLikeRuntime(testing::TypicalSystem(), "TypicalSystem");
}

// Spells the output out instead of asking the runtime, so the layout is pinned even if the
// runtime's changes. An empty sub-message stays `{}` with no line break inside, and the one-line
// form has no newline at its end.
TEST(JsonPrinter, WhitespaceModeIndentsOneSpaceAndEndsInANewline) {
  Messages::DirentNode node;
  node.set_dirname("a");
  node.add_subdirs();
  EXPECT_EQ(Printed(node, false), "{\n \"dirname\": \"a\",\n \"subdirs\": [\n  {}\n ]\n}\n");
  EXPECT_EQ(Printed(node, true), "{\"dirname\":\"a\",\"subdirs\":[{}]}");
}

// Covers what is present but holds nothing: sub-messages that were only touched, and list elements
// equal to the default. Such elements must still be printed, since dropping one would change the
// list's length.
TEST(JsonPrinter, EmptyRootsSubMessagesAndDefaultElements) {
  ExpectLikeRuntime(Messages::System(), "empty System");
  ExpectLikeRuntime(Messages::DirentNode(), "empty DirentNode");

  Messages::Meta meta;
  meta.mutable_revision();
  meta.mutable_bounds()->mutable_min()->Add(0.0);
  meta.add_media();
  meta.add_media()->add_points(0);
  meta.add_properties("");
  meta.add_children(0);
  meta.add_groups(0);
  meta.add_model_transform(0.0);
  meta.add_symbol_transform(0.0f);
  ExpectLikeRuntime(meta, "Meta of empty parts");

  Messages::System system;
  system.add_embedded_files();
  // Sets a field explicitly to its default, next to an entry left untouched, so the two printers
  // must agree on whether it is shown.
  system.add_embedded_files()->set_is_local(false);
  system.add_conditions()->add_before()->mutable_data();
  system.add_notes("");
  ExpectLikeRuntime(system, "System of empty parts");

  Messages::DirentNode dir;
  dir.add_subdirs()->add_subdirs();
  dir.add_files("");
  ExpectLikeRuntime(dir, "DirentNode of empty parts");
}

// The JSON mapping writes 64-bit integers as quoted strings and 32-bit ones as bare numbers, so
// both widths, signed and unsigned, are taken to their limits here.
TEST(JsonPrinter, IntegerExtremes) {
  Messages::Meta meta;
  Messages::Visual* visual = meta.add_media();
  for (const int64_t value : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{1},
                              std::numeric_limits<int64_t>::max()}) {
    meta.add_children(value);
  }
  for (const int32_t value : {std::numeric_limits<int32_t>::min(), -1, 1, std::numeric_limits<int32_t>::max()}) {
    meta.add_groups(value);
  }
  for (const uint32_t value : {1u, std::numeric_limits<uint32_t>::max()}) visual->add_points(value);
  meta.set_uid(std::numeric_limits<int64_t>::min());
  // 18446744073709551615, which would come out as -1 if it were printed as signed.
  meta.set_iteration(std::numeric_limits<uint64_t>::max());
  meta.mutable_revision()->set_major_rev(1);
  ExpectLikeRuntime(meta, "Meta");

  Messages::Zone zone;
  zone.set_id(std::numeric_limits<int32_t>::min());
  zone.set_dimensionality(std::numeric_limits<uint32_t>::max());
  ExpectLikeRuntime(zone, "Zone");
}

// Makes a floating-point value with exactly these bits, which a numeric cast would not do. The
// static_assert stops a 32-bit pattern from being paired with a double.
template <typename Floating, typename Bits>
Floating FromBits(Bits bits) {
  static_assert(sizeof(Floating) == sizeof(Bits));
  Floating value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

template <typename Floating>
std::vector<Floating> SpecialValues() {
  using Limits = std::numeric_limits<Floating>;
  // Mixes signed zero, NaNs, infinities and range limits with numbers where the digits or the
  // exponent form are easy to get wrong. The literals are doubles before they are converted:
  // 16777217 is 2^24 + 1, which a float rounds to 16777216, and 2^53 + 1 already rounds to
  // 9007199254740992 as a double.
  return {Floating(-0.0),       Limits::quiet_NaN(),   -Limits::quiet_NaN(), Limits::infinity(),
          -Limits::infinity(),  Limits::denorm_min(),  -Limits::denorm_min(), Limits::min(),
          Limits::max(),        Limits::lowest(),      Limits::epsilon(),     Floating(0.1),
          Floating(0.3),        Floating(1) / 3,       Floating(2) / 3,       Floating(1.5),
          Floating(-2.5),       Floating(100),         Floating(1e7),         Floating(1e15),
          Floating(1e16),       Floating(1e17),        Floating(1e21),        Floating(1e22),
          Floating(1e-5),       Floating(1e-7),        Floating(123456.7),    Floating(1234567),
          Floating(16777217),   Floating(9007199254740993.0)};
}

TEST(JsonPrinter, SpecialDoublesAndFloats) {
  std::vector<double> doubles = SpecialValues<double>();
  // Gives 0.30000000000000004, which needs 17 significant digits to be read back as the same
  // double.
  doubles.push_back(0.1 + 0.2);
  doubles.push_back(FromBits<double>(uint64_t{0x7FF0000000000001}));  // signalling NaN with a payload
  // Sign bit set, a quiet NaN, again with a payload.
  doubles.push_back(FromBits<double>(uint64_t{0xFFF8000000000001}));
  std::vector<float> floats = SpecialValues<float>();
  // The float counterparts: an exponent of all ones with a non-zero fraction makes both of these
  // NaNs, the second one negative and quiet.
  floats.push_back(FromBits<float>(uint32_t{0x7F800001}));
  floats.push_back(FromBits<float>(uint32_t{0xFFC00001}));

  Messages::Rule rules;
  for (const double value : doubles) {
    // Each value is printed alone in a singular field and later once more within a repeated one,
    // so both ways of printing a number are compared.
    Messages::Rule rule;
    rule.set_value(value);
    // std::to_string keeps six decimals, so tiny values appear as 0.000000 in this label.
    ExpectLikeRuntime(rule, "double " + std::to_string(value));
    rules.add_failed_values(value);
  }
  ExpectLikeRuntime(rules, "repeated doubles");

  Messages::Vector32 vector;
  for (const float value : floats) {
    Messages::Command command;
    command.set_progress(value);
    ExpectLikeRuntime(command, "float " + std::to_string(value));
    vector.add_values(value);
  }
  ExpectLikeRuntime(vector, "repeated floats");
}

// Random bits reach exponents and digit counts that a hand-written list misses. An exponent of all
// ones turns up in about 1 of 256 floats and 1 of 2048 doubles, so some NaNs are to be expected
// too.
TEST(JsonPrinter, RandomDoubleAndFloatBits) {
  std::mt19937_64 random(20240611);
  Messages::Rule doubles;
  Messages::Vector32 floats;
  for (int i = 0; i < 5000; ++i) {
    doubles.add_failed_values(FromBits<double>(static_cast<uint64_t>(random())));
    floats.add_values(FromBits<float>(static_cast<uint32_t>(random())));
  }
  ExpectLikeRuntime(doubles, "random doubles");
  ExpectLikeRuntime(floats, "random floats");
}

// Encodes one code point in 1 to 4 bytes. U+20AC takes the three-byte branch: 0x20AC >> 12 is 2,
// giving E2, the middle six bits are 2, giving 82, and the low six are 0x2C, giving AC. It does
// not reject surrogates, so the caller must leave them out.
std::string Utf8(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xC0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code_point >> 18));
    bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return bytes;
}

TEST(JsonPrinter, EveryCodePointIsEscapedAsTheRuntimeEscapesIt) {
  constexpr char32_t kBlock = 0x1000;
  // Packs 4096 code points into each string, making 272 messages instead of over a million. The
  // last block starts at 0x10F000 and ends exactly at 0x10FFFF.
  for (char32_t first = 0; first <= 0x10FFFF; first += kBlock) {
    Messages::DirentNode node;
    std::string* text = node.mutable_dirname();
    for (char32_t code_point = first; code_point < first + kBlock; ++code_point) {
      // Surrogates have no valid UTF-8 form. They all lie in the upper half of the block at
      // 0xD000, which still holds 0xD000 to 0xD7FF.
      if (code_point < 0xD800 || code_point > 0xDFFF) *text += Utf8(code_point);
    }
    // The same text goes through a repeated field as well as the singular one.
    node.add_files(*text);
    ExpectLikeRuntime(node, "code points from " + std::to_string(first));
  }
}

// Malformed UTF-8 never comes out of a parse, but a string set in code can
// hold it and the runtime still prints it.
TEST(JsonPrinter, MalformedUtf8IsDroppedOrCopiedAsTheRuntimeDoes) {
  // Silences protobuf's log for as long as this object lives, so it must stay a named local for
  // the whole test.
  const google::protobuf::LogSilencer quiet_invalid_utf8_errors;
  const char* const kSequences[] = {
      // lone continuations, and bytes that start no sequence
      "80", "BF", "F8", "F888808080", "F84242", "FC8480808080", "FE42", "FF",
      // a sequence broken by a byte that does not continue it
      "C241", "C329", "C0C0", "E202AC", "E282C0", "E2827A", "F09F4243", "F0109898", "F7424344", "F09F987A",
      // truncated by the end of the string
      "C2", "E0", "E0A0", "F09F98", "F09F8F",
      // overlong forms
      "C080", "C181", "C1BF", "C0BC", "C0A2", "C08A", "C19C", "E08080", "E08082", "E083A9", "E080A2", "F0808080",
      "F08083A9", "F08280A8",
      // surrogates, and code points past U+10FFFF
      "EDA080", "EDB080", "EDA080EDB080", "F08DA080", "F4908080", "F5808080",
      // valid neighbours of the above
      "ED9FBF", "EFBBBF", "F48FBFBF", "F3A08081"};
  for (const char* hex : kSequences) {
    const std::string sequence = testing::Hex(hex);
    // Places the sequence at the end of the string, before ordinary ASCII, and directly before a
    // copy of itself, since what follows a broken sequence can decide how many bytes are dropped.
    // The `<` and `B` after it show whether normal printing resumes.
    for (const std::string& text : {sequence, "A" + sequence + "B<", sequence + sequence}) {
      Messages::DirentNode node;
      node.set_dirname(text);
      // Labels the failure in hex because the text itself is not valid UTF-8.
      ExpectLikeRuntime(node, qarn::test::HexFromBytes(text));
    }
  }

  // Short strings of bytes that start, continue and break sequences.
  const std::vector<uint8_t> kBytes = {0x00, 0x22, 0x3C, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xA0, 0xBF, 0xC0, 0xC1,
                                       0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 8, so the empty string is included.
    std::string text(random() % 9, '\0');
    for (char& byte : text) byte = static_cast<char>(kBytes[random() % kBytes.size()]);
    Messages::DirentNode node;
    node.add_files(text);
    ExpectLikeRuntime(node, qarn::test::HexFromBytes(text));
  }
}

TEST(JsonPrinter, BytesAsTheRuntimesBase64) {
  // Every byte value at every place of 1 to 4 bytes.
  for (size_t length = 1; length <= 4; ++length) {
    // Base64 works in groups of three bytes. Lengths 1 to 4 cover a lone byte with `==`, two bytes
    // with `=`, a full group without padding, and a full group followed by a lone byte.
    for (size_t place = 0; place < length; ++place) {
      Messages::System system;
      for (int value = 0; value < 256; ++value) {
        std::string payload(length, '\x5A');
        payload[place] = static_cast<char>(value);
        system.add_embedded_files()->set_payload(payload);
      }
      ExpectLikeRuntime(system, std::to_string(length) + " bytes, varying byte " + std::to_string(place));
    }
  }
  std::mt19937 random(3);
  Messages::System system;
  // Each run of three neighbouring lengths, such as 4095, 4096 and 4097, leaves remainders 0, 1
  // and 2 when divided by three, so long payloads meet each kind of padding too.
  for (const size_t length : {5, 6, 7, 8, 31, 32, 33, 4095, 4096, 4097, 100000, 100001, 100002}) {
    std::string payload(length, '\0');
    for (char& byte : payload) byte = static_cast<char>(random());
    system.add_embedded_files()->set_payload(payload);
  }
  ExpectLikeRuntime(system, "longer payloads");
}

// Depths `first` to `first + levels` of a chain of DirentNodes through
// subdirs; each level is named and holds a file, so that a slip shows.
Messages::DirentNode Chain(int first, int levels) {
  Messages::DirentNode root;
  Messages::DirentNode* node = &root;
  // Has no condition because the return below ends it: the chain holds `levels` + 1 nodes, so
  // Chain(50, 50) names them d50 to d100. `node` points at messages that `root` owns.
  for (int depth = first;; ++depth) {
    node->set_dirname("d" + std::to_string(depth));
    node->add_files("f" + std::to_string(depth));
    if (depth == first + levels) return root;
    node = node->add_subdirs();
  }
}

TEST(JsonPrinter, SixtyFourLevelsPrintAsTheRuntimePrintsThem) {
  ExpectLikeRuntime(Chain(0, 64), "64 levels");
  // In this chain only the innermost node has a name, so the objects above it hold nothing but
  // their `subdirs` list.
  Messages::DirentNode bare;
  ASSERT_TRUE(bare.ParseFromString(testing::NestedDirents(64)));
  ExpectLikeRuntime(bare, "64 bare levels");
}

// What the runtime prints for `outer`, with its object {"dirname": "HOLE"}
// replaced by what it prints for `inner`, indented to the hole's depth.
std::string Spliced(const Message& outer, const Message& inner, bool single_line) {
  // Works on the text alone, so `outer` must contain the hole exactly once: only the first match
  // is replaced. If there is none, the final replace throws std::out_of_range.
  std::string text = RuntimeJson(outer, single_line);
  std::string filling = RuntimeJson(inner, single_line);
  std::string hole = "{\"dirname\":\"HOLE\"}";
  if (!single_line) {
    filling.pop_back();  // the runtime's final newline
    const size_t key = text.find("\"dirname\": \"HOLE\"");
    EXPECT_NE(key, std::string::npos);
    const size_t line = text.rfind('\n', key) + 1;
    // The key is indented one space deeper than the braces of its object, hence the minus one: a
    // key after 3 spaces gives an indent of 2.
    const std::string indent(key - line - 1, ' ');
    hole = "{\n" + indent + " \"dirname\": \"HOLE\"\n" + indent + "}";
    // Indents each line of the filling but the first, which follows the indentation already in
    // `text`. The search resumes after the newline just handled, so no line is indented twice.
    for (size_t at = filling.find('\n'); at != std::string::npos; at = filling.find('\n', at + 1)) {
      filling.insert(at + 1, indent);
    }
  }
  const size_t at = text.find(hole);
  EXPECT_NE(at, std::string::npos) << text;
  return text.replace(at, hole.size(), filling);
}

TEST(JsonPrinter, HundredLevelsPrintAsTheRuntimePrintsTheirHalves) {
  const Messages::DirentNode chain = Chain(0, 100);
  std::string ignored;
  const google::protobuf::LogSilencer quiet_unclosed_writer_warning;
  // Checks the premise of this test. As long as the runtime refuses the full chain, the expected
  // text has to be put together from two parts that it does print.
  EXPECT_FALSE(google::protobuf::util::MessageToJsonString(chain, &ignored, RuntimeOptions(true)).ok())
      << "the runtime now prints 100 levels; compare with it directly";

  Messages::DirentNode outer = Chain(0, 49);
  Messages::DirentNode* deepest = &outer;
  while (deepest->subdirs_size() > 0) deepest = deepest->mutable_subdirs(0);
  // `outer` ends at d49, so the hole stands at depth 50, just where `inner` begins with d50.
  deepest->add_subdirs()->set_dirname("HOLE");
  const Messages::DirentNode inner = Chain(50, 50);
  for (const bool single_line : {false, true}) {
    EXPECT_EQ(Printed(chain, single_line), Spliced(outer, inner, single_line))
        << (single_line ? "on one line" : "with whitespace");
  }
}

// Hands out `capacity` bytes in blocks of 5, then refuses, counting the
// calls it refuses.
class LimitedStream : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  explicit LimitedStream(size_t capacity) : buffer_(capacity) {}

  // The last block may be shorter: a capacity of 12 is handed out as 5, 5 and 2 bytes before the
  // first refusal. With a capacity of 0 the very first call is refused.
  bool Next(void** data, int* size) override {
    if (used_ == buffer_.size()) {
      ++refused_;
      return false;
    }
    const size_t block = std::min<size_t>(5, buffer_.size() - used_);
    *data = buffer_.data() + used_;
    *size = static_cast<int>(block);
    used_ += block;
    return true;
  }
  // Takes back the unused end of the last block, so `used_` then counts only bytes really written,
  // and the next block starts right there.
  void BackUp(int count) override { used_ -= static_cast<size_t>(count); }
  int64_t ByteCount() const override { return static_cast<int64_t>(used_); }

  std::string written() const { return std::string(buffer_.data(), used_); }
  int refused() const { return refused_; }

 private:
  // Sized once in the constructor and never resized, so pointers given out by Next stay valid.
  std::vector<char> buffer_;
  size_t used_ = 0;
  int refused_ = 0;
};

TEST(JsonPrinter, FailingOutputReturnsFalseAfterOneRefusal) {
  const Messages::System system = testing::TypicalSystem();
  for (const bool single_line : {false, true}) {
    const std::string expected = RuntimeJson(system, single_line);
    // Tries each possible point of failure. Going 6 bytes past the full length leaves more than a
    // whole block of 5 to spare, so successful runs must also hand back unused space through
    // BackUp.
    for (size_t capacity = 0; capacity <= expected.size() + 6; ++capacity) {
      LimitedStream stream(capacity);
      const bool ok = PrintJson(system, single_line, &stream);
      ASSERT_EQ(ok, capacity >= expected.size()) << capacity;
      if (ok) {
        ASSERT_EQ(stream.written(), expected) << capacity;
      } else {
        // The printer must remember the failure and not ask the stream again.
        ASSERT_EQ(stream.refused(), 1) << capacity;
        // Bytes accepted before the refusal must be the exact start of the output, with each block
        // filled to its end.
        ASSERT_EQ(stream.written(), expected.substr(0, capacity)) << capacity;
      }
    }
  }
}

}  // namespace
}  // namespace qarnmsg
