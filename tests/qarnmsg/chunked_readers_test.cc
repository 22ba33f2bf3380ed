// The chunk-by-chunk readers of a chunked record against the merge: decode
// (text and JSON, indented and on one line) and check --chunked give the
// merge's verdict, warnings, text and merged size on every stream, whether
// its chunks continue each other in order (read chunk by chunk) or not
// (merged). Streams our writer cuts always continue in order.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "chunked_paths.h"
#include "engines/type_lookup.h"
#include "golden_records.h"
#include "io/input_file.h"
#include "qarnmessages/chunked.h"
#include "wire/chunk_continuation.h"
#include "wire/delimited.h"
#include "wire_bytes.h"

namespace qarnmsg {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

struct Continued {
  bool in_order;
  bool sized;
  uint64_t merged_bytes;
};

// The first pass's verdict on a stream of valid chunks.
Continued Continuation(const Descriptor* type, const std::string& stream) {
  std::unique_ptr<ContiguousInputStream> in = MemoryInputStream(stream);
  DelimitedReader reader(in.get());
  WireFieldTables tables;
  ChunkContinuation continuation(type, &tables, true);
  std::string_view chunk;
  while (reader.Next(&chunk) == DelimitedReader::Status::kRecord) continuation.Add(chunk);
  const bool sized = continuation.sized();
  return {continuation.in_order(), sized, sized ? continuation.MergedBytes() : 0};
}

std::string WriteChunks(const Message& message, size_t chunk_bytes, bool* written) {
  std::string stream;
  google::protobuf::io::StringOutputStream out(&stream);
  qarn::ChunkedOptions options;
  options.chunk_bytes = chunk_bytes;
  *written = qarn::WriteChunked(message, &out, options).ok();
  return stream;
}

TEST(ChunkedReaders, GoldenRecordsCutByOurWriterContinueInOrderAndReadAsMerged) {
  uint64_t sized = 0;
  qarn::test::ForEachGoldenRecord([&sized](qarn::test::GoldenRecord& record) {
    std::unique_ptr<Message> message = NewMessage(record.type);
    ASSERT_TRUE(message->ParseFromString(record.wire));
    for (const size_t chunk_bytes : {size_t{1}, size_t{3}, size_t{16}, size_t{100}, size_t{1} << 20}) {
      SCOPED_TRACE(record.golden.name() + " in chunks of " + std::to_string(chunk_bytes));
      bool written = false;
      const std::string stream = WriteChunks(*message, chunk_bytes, &written);
      // What a chunk of this size cannot hold is refused before writing.
      if (!written) continue;
      const Continued continued = Continuation(record.type, stream);
      EXPECT_TRUE(continued.in_order);
      if (continued.sized) {
        EXPECT_EQ(continued.merged_bytes, record.expected.size());
        ++sized;
      }
      EXPECT_EQ(qarn::test::ChunkedReadersDiffer(record.type, stream), "");
    }
  });
  EXPECT_GT(sized, 0u);
}

// The top-level fields of a record's wire, each with its key.
std::vector<std::string> TopLevelFields(const std::string& wire) {
  std::vector<std::string> fields;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(wire.data()),
                                            static_cast<int>(wire.size()));
  int begin = 0;
  while (uint32_t tag = in.ReadTag()) {
    if (!google::protobuf::internal::WireFormatLite::SkipField(&in, tag)) break;
    fields.push_back(wire.substr(static_cast<size_t>(begin), static_cast<size_t>(in.CurrentPosition() - begin)));
    begin = in.CurrentPosition();
  }
  return fields;
}

// The golden wire as it is (overlong varints, fields out of order, values
// set twice, unknown fields) in two chunks cut between top-level fields:
// the merge of both is the parse of the whole, whichever path reads them.
TEST(ChunkedReaders, GoldenWireCutBetweenTopLevelFieldsReadsAsMerged) {
  qarn::test::ForEachGoldenRecord([](qarn::test::GoldenRecord& record) {
    const std::vector<std::string> fields = TopLevelFields(record.wire);
    for (size_t cut = 0; cut <= fields.size(); ++cut) {
      SCOPED_TRACE(record.golden.name() + " cut after field " + std::to_string(cut));
      std::string first, second;
      for (size_t i = 0; i < fields.size(); ++i) {
        (i < cut ? first : second) += fields[i];
      }
      const std::string stream = qarn::test::DelimitedStream({first, second});
      const Continued continued = Continuation(record.type, stream);
      if (continued.in_order && continued.sized) {
        EXPECT_EQ(continued.merged_bytes, record.expected.size());
      }
      EXPECT_EQ(qarn::test::ChunkedReadersDiffer(record.type, stream), "");
    }
  });
}

std::string Partial(const Descriptor* type, const std::string& text) {
  std::unique_ptr<Message> message = NewMessage(type);
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, message.get())) << text;
  return message->SerializeAsString();
}

// Chunks that continue each other and chunks that change what an earlier
// one set, as the merge reads them: singular values replaced, sub-messages
// merged, lists appended.
TEST(ChunkedReaders, WhereALaterChunkChangesAnEarlierOneTheMergeDecides) {
  const struct {
    const char* type;
    std::vector<const char*> chunks;  // each a partial record in text format
    bool in_order;
  } cases[] = {
      {"Messages.Vector64", {"name: 'a' values: 1", "values: 2 values: 3", "values: 4"}, true},
      {"Messages.Vector64", {"", "name: 'x'", ""}, true},
      {"Messages.Vector64", {"revision { major_rev: 1 }", "revision { minor_rev: 2 } units: 'm'"}, true},
      {"Messages.Vector64", {"components: 3", "components: 4"}, false},
      {"Messages.Vector64", {"revision { minor_rev: 2 }", "revision { major_rev: 1 }"}, false},
      {"Messages.Vector64", {"revision { major_rev: 1 }", "revision { major_rev: 2 }"}, false},
      {"Messages.Vector64", {"revision { major_rev: 1 } values: 1", "revision { minor_rev: 2 }"}, false},
      {"Messages.Vector64", {"values: 1", "name: 'a'"}, false},
      {"Messages.Topology",
       {"name: 'm' cells { element_indices: [1, 2] }", "cells { element_indices: 3 }",
        "cells { node_indices: [4, 300] element_centers: 0.5 } data { }"},
       true},
      {"Messages.Topology", {"cells { element_indices: 1 }", "nodes { element_indices: 2 }"}, false},
  };
  for (const auto& c : cases) {
    const Descriptor* type = FindLibraryType(c.type).type;
    ASSERT_NE(type, nullptr) << c.type;
    std::vector<std::string> chunks;
    std::string chunk_list;
    for (const char* text : c.chunks) {
      chunks.push_back(Partial(type, text));
      chunk_list += std::string(" | ") + text;
    }
    SCOPED_TRACE(c.type + chunk_list);
    const std::string stream = qarn::test::DelimitedStream(chunks);
    const Continued continued = Continuation(type, stream);
    EXPECT_EQ(continued.in_order, c.in_order);
    if (continued.sized) {
      std::unique_ptr<Message> merged = NewMessage(type);
      for (const std::string& bytes : chunks) ASSERT_TRUE(merged->MergeFromString(bytes));
      EXPECT_EQ(continued.merged_bytes, merged->ByteSizeLong());
    }
    EXPECT_EQ(qarn::test::ChunkedReadersDiffer(type, stream), "");
  }
}

// A list of varints longer than the slices the first pass reads it in, a
// slice ending inside a varint, and after the first slice a value the
// runtime writes otherwise: sized as the merge sizes it.
TEST(ChunkedReaders, ListsLongerThanASliceAreSizedAsTheMerge) {
  const Descriptor* type = FindLibraryType("Messages.Elements").type;
  ASSERT_NE(type, nullptr);
  const int number = type->FindFieldByName("node_indices")->number();
  const std::string three_bytes("\x80\x80\x01", 3);  // 2^14
  const struct {
    const char* what;
    std::string late_value;
  } cases[] = {
      {"shortest values", three_bytes},
      {"an overlong varint", std::string("\x81\x80\x00", 3)},
      {"a value past 32 bits", std::string("\x85\x80\x80\x80\x10", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string block;
    for (int i = 0; i < 400000; ++i) block += three_bytes;
    block += c.late_value + three_bytes;
    const std::string chunk = qarn::test::LengthDelimitedKey(number) + qarn::test::Varint(block.size()) + block;
    const std::vector<std::string> chunks = {chunk, chunk};
    const std::string stream = qarn::test::DelimitedStream(chunks);
    const Continued continued = Continuation(type, stream);
    ASSERT_TRUE(continued.sized);
    std::unique_ptr<Message> merged = NewMessage(type);
    for (const std::string& bytes : chunks) ASSERT_TRUE(merged->MergeFromString(bytes));
    EXPECT_EQ(continued.merged_bytes, merged->ByteSizeLong());
    EXPECT_EQ(qarn::test::ChunkedReadersDiffer(type, stream), "");
  }
}

TEST(ChunkedReaders, BrokenStreamsFailAsTheMergeFails) {
  const Descriptor* type = FindLibraryType("Messages.Vector64").type;
  ASSERT_NE(type, nullptr);
  const std::string good = Partial(type, "name: 'a' values: [1, 2]");
  const std::string cases[] = {
      "",                                                                  // no chunk
      qarn::test::DelimitedStream({good}) + "\x05\x0a",                    // cut short
      qarn::test::DelimitedStream({good, std::string("\x0a\x02\xff\xfe")}),  // invalid UTF-8 in chunk 1
      qarn::test::DelimitedStream({good, std::string("\x52\x03\x00\x00\x00")}),  // packed doubles of 3 bytes
  };
  for (const std::string& stream : cases) {
    SCOPED_TRACE(qarn::test::Varint(stream.size()).size());
    EXPECT_EQ(qarn::test::ChunkedReadersDiffer(type, stream), "");
  }
}

}  // namespace
}  // namespace qarnmsg
