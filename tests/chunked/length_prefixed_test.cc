// The framing of chunked streams and of the tool's delimited streams: one
// reader, one set of limits, one wording.
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "qarnmessages/chunked.h"
#include "qarnmessages/length_prefixed.h"
#include "vector.pb.h"

namespace qarn::test {
namespace {

// Feeds hand-encoded length-prefixed streams to two readers and checks that both accept the same
// ones and word their refusals alike. Each case of the table runs through LengthPrefixedReader
// once per buffer size, then through ReadChunked, which has to put the chunk and its byte offset
// before the same words. An accepted stream holds exactly one record, so a second read must report
// the end.
struct FramingCase {
  const char* name;
  std::string_view stream;
  // The first record's bytes, or the error.
  std::string_view record;
  // An empty string marks a stream that must be read; both tests branch on the first character, so
  // this may not be null.
  const char* error;
};

void PrintTo(const FramingCase& framing, std::ostream* out) { *out << framing.name; }

using namespace std::string_view_literals;

// Each prefix byte carries seven bits, lowest group first: ff ff ff ff 07 is 2^28-1 plus 7 * 2^28,
// or 2147483647. A tenth byte has room for bit 63 alone, so 01 is still a number there and 02
// overflows. The sv suffix keeps the zero bytes that a plain C string would end at.
const FramingCase kFraming[] = {
    {"ShortestPrefix", "\x03\x0a\x01\x61"sv, "\x0a\x01\x61"sv, ""},
    {"SixBytePrefixOfThree", "\x83\x80\x80\x80\x80\x00\x0a\x01\x61"sv, "\x0a\x01\x61"sv, ""},
    {"TenBytePrefixOfZero", "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00"sv, ""sv, ""},
    {"LargestRecord", "\xff\xff\xff\xff\x07"sv, ""sv,
     "length prefix announces 2147483647 bytes but the input ends after 0"},
    {"OneBeyondTheLargest", "\x80\x80\x80\x80\x08"sv, ""sv,
     "length prefix of 2147483648 bytes is beyond the protobuf runtime's 2 GiB limit for a record"},
    {"TenthByteCarriesTheLastBit", "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"sv, ""sv,
     "length prefix of 9223372036854775808 bytes is beyond the protobuf runtime's 2 GiB limit for a record"},
    {"TenthByteCarriesMore", "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02"sv, ""sv, "length prefix overflows 64 bits"},
    {"ElevenBytes", "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00"sv, ""sv, "length prefix overflows 64 bits"},
    {"EndsInsideThePrefix", "\x83\x80"sv, ""sv, "input ends inside the length prefix"},
    {"EndsInsideTheRecord", "\x05\x0a\x01"sv, ""sv, "length prefix announces 5 bytes but the input ends after 2"},
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Each piece handed out alone, so that records and prefixes cross buffers.
TEST_P(Framing, ReadsOrRefusesInEveryBuffering) {
  const FramingCase& framing = GetParam();
  // With blocks of 3, the six-byte prefix spans two buffers and its record fills a third.
  for (const int block : {1, 3, static_cast<int>(framing.stream.size())}) {
    SCOPED_TRACE(block);
    google::protobuf::io::ArrayInputStream in(framing.stream.data(), static_cast<int>(framing.stream.size()), block);
    LengthPrefixedReader reader(&in);
    std::string_view record;
    const LengthPrefixedReader::Result result = reader.Next(&record);
    if (*framing.error == '\0') {
      ASSERT_EQ(result, LengthPrefixedReader::Result::kRecord) << reader.error();
      EXPECT_EQ(record, framing.record);
      EXPECT_EQ(reader.Next(&record), LengthPrefixedReader::Result::kEnd);
    } else {
      ASSERT_EQ(result, LengthPrefixedReader::Result::kError);
      EXPECT_EQ(reader.error(), framing.error);
      EXPECT_EQ(reader.prefix_offset(), 0u);
      EXPECT_EQ(reader.Next(&record), LengthPrefixedReader::Result::kError) << "a failed stream stays failed";
    }
  }
}

// The chunked readers locate the same words.
TEST_P(Framing, ChunkedReaderSaysTheSame) {
  const FramingCase& framing = GetParam();
  google::protobuf::io::ArrayInputStream in(framing.stream.data(), static_cast<int>(framing.stream.size()));
  Messages::Vector64 message;
  const ChunkedStatus status = ReadChunked(&in, &message);
  if (*framing.error == '\0') {
    ASSERT_TRUE(status.ok()) << status.error;
    // The bytes 0a 01 61 are field 1, one byte long, holding "a"; an empty record parses to a
    // message with no name.
    EXPECT_EQ(message.name(), framing.record.empty() ? "" : "a");
  } else {
    EXPECT_EQ(status.error, std::string("chunk 0 at byte 0: ") + framing.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(kFraming),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qarn::test
