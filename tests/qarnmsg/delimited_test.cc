// Streams of records, each preceded by its varint length.
#include <algorithm>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "engines/check.h"
#include "engines/codec.h"
#include "fixtures.h"
#include "io/input_file.h"
#include "temp_folder.h"
#include "wire/delimited.h"

namespace qarnmsg {
namespace {

using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::StringOutputStream;
using google::protobuf::io::ZeroCopyInputStream;

// Builds streams of length-prefixed records in memory or in a mapped file and runs them through
// the decoder, encoder, checker and DelimitedReader. The round trips compare bytes, the failure
// cases compare record index, offset and reason, and the mapped cases take the in-memory result as
// their reference. Streams are consumed as they are read, so each pass over the same bytes opens
// its own. Record indexes start at 0, so a failure after this many good records is reported at
// index 300.
constexpr int kRecords = 300;

// Records of varied size and content; some empty, some with text that
// needs escaping on one line.
std::string Stream() {
  std::string out;
  StringOutputStream stream(&out);
  for (int i = 0; i < kRecords; ++i) {
    Messages::System system;
    // Every seventh record from 0 on stays empty and is written as a lone zero length byte, which
    // makes 43 of the 300. Readers must count these as records and not take them for the end.
    if (i % 7 != 0) {
      system = testing::TypicalSystem();
      system.mutable_meta()->set_uid(i * 1000003LL);
      // The note grows by one character per record and passes 127 bytes, so the longer records
      // need a length prefix of more than one byte.
      system.add_notes("line one\nline \"two\"\t" + std::string(static_cast<size_t>(i), 'x'));
      // Most multiples of 0.1 have no exact binary form, so the text has to carry enough digits to
      // give back the same bits.
      system.mutable_physical_constants()->add_data()->add_values(i * 0.1);
    }
    EXPECT_TRUE(google::protobuf::util::SerializeDelimitedToZeroCopyStream(system, &stream));
  }
  return out;
}

// `block` caps how many bytes the input hands out at a time. The record count is fixed at
// kRecords, so this helper suits the output of Stream() only.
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

// The reverse of Decode. It leaves the record count unchecked, since the caller compares the
// resulting bytes with the original stream.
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
      // One newline per record shows that line breaks inside notes were escaped and that empty
      // records still got a line of their own. Encode depends on this, as it takes one record from
      // each line.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kRecords);
      EXPECT_EQ(Encode(text, format, block), wire) << "block " << block;
    }
    ArrayInputStream in(wire.data(), static_cast<int>(wire.size()), block);
    const CheckResult check = CheckDelimited(Messages::System::descriptor(), &in);
    EXPECT_TRUE(check.valid) << DescribeFailure(check);
    EXPECT_EQ(check.records, static_cast<uint64_t>(kRecords));
    // The byte count includes the length prefixes, so it equals the size of the whole stream.
    EXPECT_EQ(check.bytes, wire.size());
  }
}

struct BadStream {
  const char* name;
  std::string tail;  // appended to a stream of kRecords good records
  int64_t record;
  Fault fault;
  const char* reason;
  // Counted from the end of the good records. Faults in a prefix are reported where the prefix
  // starts, hence 0; a fault inside a record is reported where reading stopped. In "\x01\x0A" the
  // tag is at 1 and its length is missing at 2.
  uint64_t offset_in_tail;
};

TEST(Delimited, BadEndsAreReportedWithTheRecordIndex) {
  const std::string good = Stream();
  // The last record, 299, is not a multiple of 7 and so not empty; dropping three bytes cuts its
  // body and leaves its prefix whole.
  std::string truncated = good.substr(0, good.size() - 3);
  // Each prefix byte carries 7 bits, lowest first. Four FF bytes give 28 one bits and 0F adds four
  // more, making 4294967295. After nine FF bytes 63 bits are filled, so a tenth byte has room for
  // one bit only and 02 overflows.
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
    EXPECT_FALSE(check.valid) << bad.name;
    EXPECT_EQ(check.failed_record, bad.record) << bad.name;
    EXPECT_EQ(FaultName(check.failure.fault), std::string(FaultName(bad.fault))) << bad.name;
    EXPECT_EQ(check.failure.reason, bad.reason) << bad.name;
    EXPECT_EQ(check.failure.offset, good.size() + bad.offset_in_tail) << bad.name;
    // Records before the fault still count, so a failed check reports how far it got.
    EXPECT_EQ(check.records, static_cast<uint64_t>(kRecords)) << bad.name;
  }

  ArrayInputStream in(truncated.data(), static_cast<int>(truncated.size()));
  std::string text;
  StringOutputStream out(&text);
  const CodecResult result = DecodeDelimited(Messages::System::descriptor(), &in, &out, {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("record " + std::to_string(kRecords - 1) + ": offset ", 0), 0u) << result.error;
  EXPECT_NE(result.error.find("but the input ends after"), std::string::npos) << result.error;
  // Records 0 to 298 were decoded before the cut one, which makes 299.
  EXPECT_EQ(result.records, static_cast<uint64_t>(kRecords - 1));
}

TEST(Delimited, ARecordInOneBufferIsNotCopied) {
  const std::string wire = Stream();
  // With no block size given, the array is handed out as a single buffer, so no record can
  // straddle two.
  ArrayInputStream in(wire.data(), static_cast<int>(wire.size()));
  DelimitedReader reader(&in);
  std::string_view record;
  ASSERT_EQ(reader.Next(&record), DelimitedReader::Status::kRecord);
  // Record 0 is empty, so the second call moves on to one with content before the pointers are
  // compared.
  ASSERT_EQ(reader.Next(&record), DelimitedReader::Status::kRecord);
  // record_offset() is where the record's body starts, after its prefix, counted from the start of
  // the stream.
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


TEST(Delimited, ALongStreamWarnsAboutItsFirstRecordsAndCountsTheRest) {
  std::string wire;
  // The length 3 covers the tag C0 02 and the value 07. The tag decodes to 0x40 + (2 << 7) = 320,
  // which is field 40 with wire type 0. The explicit size 4 sets how many bytes are taken from the
  // literal.
  for (int i = 0; i < 50; ++i) wire += std::string("\x03\xC0\x02\x07", 4);  // a System with unknown field 40
  ArrayInputStream in(wire.data(), static_cast<int>(wire.size()));
  std::string text;
  StringOutputStream out(&text);
  const CodecResult result = DecodeDelimited(Messages::System::descriptor(), &in, &out, {});
  ASSERT_TRUE(result.ok) << result.error;
  // The first 20 records get a warning each and one closing line counts the other 30, so the list
  // stays short however long the stream is.
  ASSERT_EQ(result.warnings.size(), 21u);
  EXPECT_EQ(result.warnings[0], "record 0: text format cannot carry 1 unknown field, dropped: Messages.System.<unknown field 40>");
  EXPECT_EQ(result.warnings[20], "and 30 more records that text format cannot carry whole");
}


// Records from a few bytes to several MiB, so that in a mapped file many lie
// across the windows the file is handed out in and some are larger than one.
// `ends` gets where each record ends.
std::string StreamOfMixedSizes(std::vector<size_t>* ends = nullptr) {
  std::string out;
  for (int i = 0; i < 40; ++i) {
    Messages::System system = testing::TypicalSystem();
    // Records 3, 13, 23 and 33 get a note of 5 * 2^19 = 2621440 bytes plus their index; the others
    // grow in steps of 7919 bytes up to 308841.
    const size_t note = i % 10 == 3 ? (size_t{5} << 19) + static_cast<size_t>(i) : static_cast<size_t>(i) * 7919;
    // The letter changes with the index, so bytes taken from a neighbouring record would show.
    system.add_notes(std::string(note, static_cast<char>('a' + i % 26)));
    {
      StringOutputStream stream(&out);
      EXPECT_TRUE(google::protobuf::util::SerializeDelimitedToZeroCopyStream(system, &stream));
    }
    // ends[i] is one past the last byte of record i and so also where the prefix of record i + 1
    // starts.
    if (ends != nullptr) ends->push_back(out.size());
  }
  return out;
}

std::string DecodeText(ZeroCopyInputStream* in) {
  std::string text;
  StringOutputStream out(&text);
  const CodecResult result = DecodeDelimited(Messages::System::descriptor(), in, &out, {});
  EXPECT_TRUE(result.ok) << result.error;
  return text;
}

class MappedStream : public ::testing::Test {
 protected:
  // Every call truncates and rewrites the same path, so views from an earlier InputFile must not
  // be read after the next call. A file that does not open gives null, which callers have to test
  // for, as the expectation here does not stop the test.
  std::unique_ptr<InputFile> OpenWith(const std::string& bytes) {
    const std::string path = folder_.Path("stream.bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for mapping.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::string error;
    std::unique_ptr<InputFile> input = InputFile::Open(path, &error);
    EXPECT_TRUE(input && input->mapped()) << error;
    return input;
  }

  qarn::test::TemporaryFolder folder_;
};

TEST_F(MappedStream, RecordsAcrossWindowsAreViewsIntoTheMapping) {
  const std::string wire = StreamOfMixedSizes();
  std::unique_ptr<InputFile> input = OpenWith(wire);
  ASSERT_TRUE(input);
  // Gives the base address that the record pointers are compared with. It does not use up the
  // stream, which the reader still gets from its first byte.
  const std::string_view whole = input->ReadAll(kMaxRecordBytes);
  DelimitedReader reader(input->stream());
  std::string_view record;
  uint64_t records = 0;
  while (reader.Next(&record) == DelimitedReader::Status::kRecord) {
    ++records;
    EXPECT_EQ(record.data(), whole.data() + reader.record_offset()) << "record " << reader.index();
    EXPECT_EQ(record, wire.substr(reader.record_offset(), record.size())) << "record " << reader.index();
  }
  // The loop stops on an error as well as at the end; an empty error tells the two apart.
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(records, 40u);
  EXPECT_EQ(reader.position(), wire.size());
}

TEST_F(MappedStream, ChecksDecodesAndFailsAsAStreamInMemory) {
  std::vector<size_t> ends;
  const std::string wire = StreamOfMixedSizes(&ends);
  // Whole, cut inside a record larger than a window, cut inside a small one
  // after the large ones, and cut inside a prefix.
  for (const size_t size : {wire.size(), ends[13] - 1000, wire.size() - 10, ends[38] + 1}) {
    const std::string bytes = wire.substr(0, size);
    ArrayInputStream in_memory(bytes.data(), static_cast<int>(bytes.size()), 4096);
    const CheckResult expected = CheckDelimited(Messages::System::descriptor(), &in_memory);
    std::unique_ptr<InputFile> input = OpenWith(bytes);
    ASSERT_TRUE(input);
    const CheckResult mapped = CheckDelimited(Messages::System::descriptor(), input->stream());
    EXPECT_EQ(mapped.valid, expected.valid) << size;
    EXPECT_EQ(DescribeFailure(mapped), DescribeFailure(expected)) << size;
    EXPECT_EQ(mapped.records, expected.records) << size;
    EXPECT_EQ(mapped.bytes, expected.bytes) << size;
    EXPECT_EQ(mapped.messages, expected.messages) << size;
    if (size == wire.size()) {
      EXPECT_TRUE(mapped.valid) << DescribeFailure(mapped);
      // Both earlier streams were consumed by the checks, so decoding opens the file and wraps the
      // bytes anew.
      std::unique_ptr<InputFile> again = OpenWith(bytes);
      ASSERT_TRUE(again);
      ArrayInputStream in_memory_again(bytes.data(), static_cast<int>(bytes.size()), 4096);
      EXPECT_EQ(DecodeText(again->stream()), DecodeText(&in_memory_again));
    } else {
      // Without this, the comparison would also hold if both readers accepted a cut stream.
      EXPECT_FALSE(mapped.valid) << size;
    }
  }
}

}  // namespace
}  // namespace qarnmsg
