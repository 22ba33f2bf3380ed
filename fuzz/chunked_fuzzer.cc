// Reads arbitrary bytes as a chunked record of one of the 29 message types
// (picked by the first byte) with the chunked library and with qarnmsg's own
// chunk reader, and writes what was read back in chunks of a size that the
// next two bytes pick. qarnmsg's two readers, chunk by chunk and through the
// merge, must decode and check the input and the chunks written alike. The two readers must agree on the record's bytes, or
// refuse at the same chunk in the same words (the tool locates a chunk that
// does not parse on its own, down to the field), a failed read must leave
// the message cleared, and a record written in chunks must read back to the
// same bytes, in chunks no larger than asked, and as one plain chunk when it
// fits in one.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/tool_error.h"
#include "chunked_paths.h"
#include "engines/chunk_merge.h"
#include "fuzz_check.h"
#include "message_types.h"
#include "qarnmessages/chunked.h"

namespace {

using google::protobuf::Message;
using google::protobuf::io::ArrayInputStream;

std::string Serialize(const Message& message) {
  std::string bytes;
  QARN_FUZZ_REQUIRE(message.SerializeToString(&bytes), "serializing never fails");
  return bytes;
}

std::string OneChunk(const std::string& record) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream sink(&out);
    google::protobuf::io::CodedOutputStream coded(&sink);
    coded.WriteVarint32(static_cast<std::uint32_t>(record.size()));
    coded.WriteString(record);
  }
  return out;
}

// "chunk 3 at byte 70: what" and "chunk 3: offset 72: what" say the same.
void CheckSameRefusal(const std::string& library, const std::string& tool) {
  if (tool.rfind("the input holds no chunk", 0) == 0) {
    QARN_FUZZ_REQUIRE(library == "chunk 0 at byte 0: the input holds no chunk", "both find no chunk");
    return;
  }
  const std::size_t tool_index_end = tool.find(": ");
  const std::string chunk = tool.substr(0, tool_index_end);
  QARN_FUZZ_REQUIRE(library.rfind(chunk + " at byte ", 0) == 0, "both refuse the same chunk");
  const std::string_view tool_what = std::string_view(tool).substr(tool_index_end + 2);
  const std::string_view library_what = std::string_view(library).substr(library.find(": ") + 2);
  if (tool_what.rfind("not a valid ", 0) == 0) {
    QARN_FUZZ_REQUIRE(library_what.find(" do not parse as ") != std::string_view::npos, "both find it does not parse");
    return;
  }
  QARN_FUZZ_REQUIRE(tool_what.rfind("offset ", 0) == 0, "the tool locates the chunk's fault by offset");
  QARN_FUZZ_REQUIRE(tool_what.substr(tool_what.find(": ") + 2) == library_what, "both say the same");
}

void RequireReadersAgree(const google::protobuf::Descriptor* type, const std::string& stream) {
  const std::string differ = qarn::test::ChunkedReadersDiffer(type, stream);
  if (!differ.empty()) std::fprintf(stderr, "%s\n", differ.c_str());
  QARN_FUZZ_REQUIRE(differ.empty(), "qarnmsg reads a chunked record alike chunk by chunk and merged");
}

void CheckWriteReadsBack(const Message& record, std::size_t chunk_bytes) {
  std::string chunks;
  qarn::ChunkedOptions options;
  options.chunk_bytes = chunk_bytes;
  {
    google::protobuf::io::StringOutputStream sink(&chunks);
    // A value that a chunk of this size cannot hold is refused: nothing to check.
    if (!qarn::WriteChunked(record, &sink, options).ok()) return;
  }
  const std::string bytes = Serialize(record);
  if (bytes.size() <= chunk_bytes) {
    QARN_FUZZ_REQUIRE(chunks == OneChunk(bytes), "a record that fits is one chunk of its own bytes");
  }
  ArrayInputStream in(chunks.data(), static_cast<int>(chunks.size()));
  qarn::ChunkReader reader(&in);
  std::unique_ptr<Message> merged(record.New());
  qarn::ChunkReader::Result result;
  while ((result = reader.MergeNext(merged.get())) == qarn::ChunkReader::Result::kChunk) {
    QARN_FUZZ_REQUIRE(reader.chunk_bytes() <= chunk_bytes, "no chunk is larger than asked");
  }
  QARN_FUZZ_REQUIRE(result == qarn::ChunkReader::Result::kEnd, "written chunks read back");
  QARN_FUZZ_REQUIRE(Serialize(*merged) == bytes, "merged chunks give the record's bytes");
  RequireReadersAgree(record.GetDescriptor(), chunks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const google::protobuf::Descriptor* type = qarn_fuzz::TypeFor(data[0]);
  const std::size_t chunk_bytes = 1 + (data[1] | (std::size_t{data[2]} << 8));
  const int length = static_cast<int>(size - 3);
  RequireReadersAgree(type, std::string(reinterpret_cast<const char*>(data + 3), size - 3));

  std::unique_ptr<Message> read(qarn_fuzz::Prototype(type).New());
  ArrayInputStream library_in(data + 3, length);
  const qarn::ChunkedStatus status = qarn::ReadChunked(&library_in, read.get());
  ArrayInputStream tool_in(data + 3, length);
  std::unique_ptr<Message> merged;
  std::string refusal;
  try {
    merged = qarnmsg::MergeChunks(type, &tool_in).message;
  } catch (const qarnmsg::ToolError& error) {
    refusal = error.what();
  }
  QARN_FUZZ_REQUIRE(status.ok() == refusal.empty(), "the library and qarnmsg agree on a chunked stream");
  if (!status.ok()) {
    QARN_FUZZ_REQUIRE(read->ByteSizeLong() == 0, "a failed read leaves the message cleared");
    CheckSameRefusal(status.error, refusal);
    return 0;
  }
  QARN_FUZZ_REQUIRE(Serialize(*read) == Serialize(*merged), "both readers merge the same record");
  CheckWriteReadsBack(*read, chunk_bytes);
  return 0;
}
