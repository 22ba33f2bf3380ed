// Delimited record streams whose framing lies: a length prefix that
// overflows, one that claims more than the input holds. `qarnmsg check` and
// `decode --delimited` must fail at the record that lies, say which one, and
// not allocate what it claims.
#include <cstdint>
#include <ostream>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "engines/check.h"
#include "engines/codec.h"
#include "memory_use.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

using qarn::test::Varint;

// Feeds streams of length-prefixed Revision records, each with one bad prefix, to CheckDelimited
// and DecodeDelimited. The table pairs the bytes with the index of the record that must fail, and
// the fixture serves them in small blocks. Both tests run on each row; the check test also bounds
// the growth of peak memory.
constexpr uint64_t kMiB = uint64_t{1} << 20;

std::string GoodRecord(uint64_t major) {
  Messages::Revision revision;
  revision.set_major_rev(major);
  return qarn::test::LengthPrefixed(revision.SerializeAsString());
}

// failed_record counts from 0, so it equals the number of good records before the bad one.
struct BadStream {
  const char* label;
  std::string bytes;
  int64_t failed_record;
};

// GoogleTest prints parameters through this, which keeps raw bytes out of its messages.
std::ostream& operator<<(std::ostream& out, const BadStream& stream) { return out << stream.label; }

// Must stay above kBadStreams, whose initializer reads it: within one source file, such objects
// are initialized in order.
const std::string kTwoGood = GoodRecord(1) + GoodRecord(2);

// A varint byte carries 7 bits, lowest first. Nine bytes hold 63, so a tenth may add only bit 63,
// and 0x02 there would be bit 64. In the 4 GiB row, four 0x80 bytes give 28 zero bits and 0x10
// adds 16 << 28, which is 2^32.
const BadStream kBadStreams[] = {
    {"prefix_past_64_bits", kTwoGood + std::string(10, '\xff') + "\x01", 2},
    {"tenth_prefix_byte_too_large", kTwoGood + std::string(9, '\x80') + "\x02", 2},
    // The protobuf runtime's 32-bit length reader would take this for 0.
    {"prefix_of_4_gib", kTwoGood + std::string(4, '\x80') + "\x10" + "\x08\x01", 2},
    {"prefix_of_1_gib", kTwoGood + Varint(uint64_t{1} << 30) + std::string(64, '\0'), 2},
    {"prefix_one_past_the_end", GoodRecord(1) + Varint(3) + "\x08\x01", 1},
    {"input_ends_inside_prefix", kTwoGood + "\x80", 2},
    {"first_prefix_past_the_end", Varint(100) + "\x08\x01", 0},
};

class BadFraming : public testing::TestWithParam<BadStream> {
 protected:
  // Small chunks make the reader assemble records across them.
  google::protobuf::io::ArrayInputStream Input() const {
    // The stream points into the parameter's string and does not own the bytes.
    return google::protobuf::io::ArrayInputStream(GetParam().bytes.data(),
                                                  static_cast<int>(GetParam().bytes.size()), 7);
  }
};

TEST_P(BadFraming, CheckFailsAtTheLyingRecord) {
  auto input = Input();
  // Constructed just before the call, so that building the input is not measured.
  const qarn_robustness::PeakMemoryProbe probe;
  const qarnmsg::CheckResult result = qarnmsg::CheckDelimited(Messages::Revision::descriptor(), &input);
  EXPECT_LE(probe.GrowthBytes(), 4 * kMiB);
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.failed_record, GetParam().failed_record);
  // Equality is allowed, as a fault may lie where the input runs out.
  EXPECT_LE(result.failure.offset, GetParam().bytes.size());
  EXPECT_NE(qarnmsg::DescribeFailure(result).find("record " + std::to_string(GetParam().failed_record)),
            std::string::npos)
      << qarnmsg::DescribeFailure(result);
}

TEST_P(BadFraming, DecodeFailsNamingTheLyingRecord) {
  auto input = Input();
  std::string decoded;
  google::protobuf::io::StringOutputStream out(&decoded);
  const qarnmsg::CodecResult result =
      qarnmsg::DecodeDelimited(Messages::Revision::descriptor(), &input, &out, {});
  EXPECT_FALSE(result.ok);
  // Records before the bad one still count: with failed_record 2, records 0 and 1 were decoded.
  EXPECT_EQ(result.records, static_cast<uint64_t>(GetParam().failed_record));
  // rfind from position 0 matches only at the start, and the colon keeps "record 1" from matching
  // "record 10".
  EXPECT_EQ(result.error.rfind("record " + std::to_string(GetParam().failed_record) + ":", 0), 0u)
      << result.error;
}

INSTANTIATE_TEST_SUITE_P(Streams, BadFraming, testing::ValuesIn(kBadStreams),
                         [](const testing::TestParamInfo<BadStream>& case_info) {
                           // Labels become test names, so they must be unique and hold only
                           // letters, digits and underscores.
                           return std::string(case_info.param.label);
                         });

}  // namespace
