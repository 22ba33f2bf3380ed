// Raw decode: records written out field by field without a schema.
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fixtures.h"
#include "base/limits.h"
#include "engines/raw_decode.h"

namespace qarnmsg {
namespace {

using testing::Hex;

// Checks RawDecode on hand-built wire bytes: the exact text printed for a record, the offset that
// opens each error, and the depth at which nesting stops. The tests get their text through Raw,
// which collects the output in a string and passes the CodecResult back through the pointer.
// Expected offsets and lengths follow from the hex, so changing a byte means recounting them.
std::string Raw(const std::string& bytes, CodecResult* result) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    *result = RawDecode(bytes, &stream);
  }
  return out;
}

TEST(RawDecode, NestedPackedStringFixedAndGroupFields) {
  const std::string record = Hex(
      "08 96 01"                    // 1: 150
      "12 04 08 01 10 02"           // 2: a message {1: 1, 2: 2}
      "1a 06 03 8e 02 9e a7 05"     // 3: packed varints 3, 270, 86942
      "22 03 68 69 21"              // 4: "hi!"
      "2d 00 00 80 3f"              // 5: fixed32
      "31 01 00 00 00 00 00 00 00"  // 6: fixed64
      "3b 08 07 3c"                 // 7: a group {1: 7}
      "42 00");                     // 8: empty
  CodecResult result;
  EXPECT_EQ(Raw(record, &result),
            "1: 150  # @0 varint\n"
            "2 {  # @3 len 4, message\n"
            "  1: 1  # @5 varint\n"
            "  2: 2  # @7 varint\n"
            "}\n"
            "3: \"\\003\\216\\002\\236\\247\\005\"  # @9 len 6, bytes\n"
            "4: \"hi!\"  # @17 len 3, string\n"
            "5: 0x3f800000  # @22 fixed32\n"
            "6: 0x0000000000000001  # @27 fixed64\n"
            "7 {  # @36 group\n"
            "  1: 7  # @37 varint\n"
            "}\n"
            "8: \"\"  # @40 len 0, string\n");
  EXPECT_TRUE(result.ok) << result.error;
}

TEST(RawDecode, MalformedRecordsFailWithTheirOffsetAndWriteNothing) {
  struct Case {
    std::string hex;
    std::string error;
  } cases[] = {
      {"08 01 12 05 08", "offset 3:"},  // length past the end
      {"08 01 00", "offset 2:"},        // field number 0
      {"0f", "offset 0:"},              // wire type 7
      {"08 01 0c", "offset 2:"},        // end group with no start
      {"0b 08 01", "offset 0:"},        // group with no end
  };
  for (const Case& c : cases) {
    CodecResult result;
    // A good first field such as 08 01 must not be printed either when a later one fails.
    EXPECT_EQ(Raw(Hex(c.hex), &result), "") << c.hex;
    EXPECT_FALSE(result.ok) << c.hex;
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.hex << ": " << result.error;
  }
}

TEST(RawDecode, NestingStopsAtTheRecursionLimit) {
  std::string record = Hex("08 01");
  for (int level = 0; level < kRecursionLimit + 20; ++level) {
    // The zero byte holds the place of the length, so size() - 2 is the payload size. The varint
    // that replaces it grows to two bytes, 80 01, once the payload reaches 128.
    record = Hex("0a") + static_cast<char>(0) + record;
    std::string length;
    for (uint64_t n = record.size() - 2; ; n >>= 7) {
      length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
      if (n < 0x80) break;
    }
    record = record.substr(0, 1) + length + record.substr(2);
  }
  CodecResult result;
  const std::string text = Raw(record, &result);
  ASSERT_TRUE(result.ok) << result.error;
  size_t messages = 0;
  for (size_t at = text.find(", message"); at != std::string::npos; at = text.find(", message", at + 1)) {
    ++messages;
  }
  // The 20 levels beyond the limit must not fail the record: they stay inside one field printed as
  // bytes.
  EXPECT_EQ(messages, static_cast<size_t>(kRecursionLimit));
  EXPECT_NE(text.find(", bytes\n"), std::string::npos);
}

}  // namespace
}  // namespace qarnmsg
