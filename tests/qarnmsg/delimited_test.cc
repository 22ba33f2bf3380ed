// Streams of records, each preceded by its varint length.
#include <algorithm>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "fixtures.h"
#include "qarnmsg/check.h"
#include "qarnmsg/codec.h"
#include "qarnmsg/delimited.h"

namespace qarnmsg {
namespace {

using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::StringOutputStream;

constexpr int kRecords = 300;

// Records of varied size and content; some empty, some with text that
// needs escaping on one line.
std::string Stream() {
  std::string out;
  StringOutputStream stream(&out);
  for (int i = 0; i < kRecords; ++i) {
    Messages::System system;
    if (i % 7 != 0) {
      system = testing::TypicalSystem();
      system.mutable_meta()->set_uid(i * 1000003LL);
      system.add_notes("line one\nline \"two\"\t" + std::string(static_cast<size_t>(i), 'x'));
      system.mutable_physical_constants()->add_data()->add_values(i * 0.1);
    }
    EXPECT_TRUE(google::protobuf::util::SerializeDelimitedToZeroCopyStream(system, &stream));
  }
  return out;
}

std::string Decode(const std::string& wire, Format format, int block) {
  std::string text;
  {
    ArrayInputStream in(wire.data(), static_cast<int>(wire.size()), block);
    StringOutputStream out(&text);
    CodecOptions options;
    options.format = format;
    const CodecResult result = DecodeDelimited(Messages::System::descriptor(), &in, &out, options);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.records, static_cast<uint64_t>(kRecords));
  }
  return text;
}

std::string Encode(const std::string& text, Format format, int block) {
  std::string wire;
  {
    ArrayInputStream in(text.data(), static_cast<int>(text.size()), block);
    StringOutputStream out(&wire);
    CodecOptions options;
    options.format = format;
    const CodecResult result = EncodeDelimited(Messages::System::descriptor(), &in, &out, options);
    EXPECT_TRUE(result.ok) << result.error;
  }
  return wire;
}

TEST(Delimited, DecodesChecksAndReencodesToTheSameBytes) {
  const std::string wire = Stream();
  // Small blocks make records and lines straddle the stream's buffers.
  for (const int block : {7, 1 << 20}) {
    for (const Format format : {Format::kText, Format::kJson}) {
      const std::string text = Decode(wire, format, block);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kRecords);
      EXPECT_EQ(Encode(text, format, block), wire) << "block " << block;
    }
    ArrayInputStream in(wire.data(), static_cast<int>(wire.size()), block);
    const CheckResult check = CheckDelimited(Messages::System::descriptor(), &in);
    EXPECT_TRUE(check.ok) << DescribeFailure(check);
    EXPECT_EQ(check.records, static_cast<uint64_t>(kRecords));
    EXPECT_EQ(check.bytes, wire.size());
  }
}

struct BadStream {
  const char* name;
  std::string tail;  // appended to a stream of kRecords good records
  int64_t record;
  Fault fault;
  const char* reason;
  uint64_t offset_in_tail;
};

TEST(Delimited, BadEndsAreReportedWithTheRecordIndex) {
  const std::string good = Stream();
  std::string truncated = good.substr(0, good.size() - 3);
  const std::vector<BadStream> cases = {
      {"cut_inside_a_prefix", "\x80", kRecords, Fault::kTruncated, "input ends inside the length prefix", 0},
      {"prefix_past_the_input", "\x05\x0A\x01", kRecords, Fault::kTruncated,
       "length prefix announces 5 bytes but the input ends after 2", 0},
      {"prefix_beyond_2_gib", "\xFF\xFF\xFF\xFF\x0F", kRecords, Fault::kTooLarge,
       "length prefix of 4294967295 bytes is beyond the protobuf runtime's 2 GiB limit for a record", 0},
      {"prefix_overflowing_64_bits", std::string(9, '\xFF') + "\x02", kRecords, Fault::kMalformedVarint,
       "length prefix overflows 64 bits", 0},
      {"record_that_does_not_read", "\x01\x0A", kRecords, Fault::kTruncated, "input ends inside a length", 2},
  };
  for (const BadStream& bad : cases) {
    const std::string wire = good + bad.tail;
    ArrayInputStream in(wire.data(), static_cast<int>(wire.size()), 64);
    const CheckResult check = CheckDelimited(Messages::System::descriptor(), &in);
    EXPECT_FALSE(check.ok) << bad.name;
    EXPECT_EQ(check.failed_record, bad.record) << bad.name;
    EXPECT_EQ(FaultName(check.failure.fault), std::string(FaultName(bad.fault))) << bad.name;
    EXPECT_EQ(check.failure.reason, bad.reason) << bad.name;
    EXPECT_EQ(check.failure.offset, good.size() + bad.offset_in_tail) << bad.name;
    EXPECT_EQ(check.records, static_cast<uint64_t>(kRecords)) << bad.name;
  }

  ArrayInputStream in(truncated.data(), static_cast<int>(truncated.size()));
  std::string text;
  StringOutputStream out(&text);
  const CodecResult result = DecodeDelimited(Messages::System::descriptor(), &in, &out, {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("record " + std::to_string(kRecords - 1) + ": offset ", 0), 0u) << result.error;
  EXPECT_NE(result.error.find("but the input ends after"), std::string::npos) << result.error;
  EXPECT_EQ(result.records, static_cast<uint64_t>(kRecords - 1));
}

TEST(Delimited, ARecordInOneBufferIsNotCopied) {
  const std::string wire = Stream();
  ArrayInputStream in(wire.data(), static_cast<int>(wire.size()));
  DelimitedReader reader(&in);
  std::string_view record;
  ASSERT_EQ(reader.Next(&record), DelimitedReader::Status::kRecord);
  ASSERT_EQ(reader.Next(&record), DelimitedReader::Status::kRecord);
  EXPECT_EQ(record.data(), wire.data() + reader.record_offset());
  EXPECT_EQ(reader.index(), 1u);
}

TEST(Delimited, EncodeNamesTheFailingLine) {
  const std::string text = "meta { name: \"a\" }\n\nmeta { nmae: \"b\" }\n";
  ArrayInputStream in(text.data(), static_cast<int>(text.size()));
  std::string wire;
  StringOutputStream out(&wire);
  const CodecResult result = EncodeDelimited(Messages::System::descriptor(), &in, &out, {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("record 2 (line 3): not a valid Messages.System in text format: line 1 column", 0),
            0u)
      << result.error;
}

}  // namespace
}  // namespace qarnmsg

namespace qarnmsg {
namespace {

TEST(Delimited, ALongStreamWarnsAboutItsFirstRecordsAndCountsTheRest) {
  std::string wire;
  for (int i = 0; i < 50; ++i) wire += std::string("\x03\xC0\x02\x07", 4);  // a System with unknown field 40
  ArrayInputStream in(wire.data(), static_cast<int>(wire.size()));
  std::string text;
  StringOutputStream out(&text);
  const CodecResult result = DecodeDelimited(Messages::System::descriptor(), &in, &out, {});
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.warnings.size(), 21u);
  EXPECT_EQ(result.warnings[0], "record 0: text format cannot carry 1 unknown field, dropped: Messages.System field 40");
  EXPECT_EQ(result.warnings[20], "and 30 more records that text format cannot carry whole");
}

}  // namespace
}  // namespace qarnmsg
