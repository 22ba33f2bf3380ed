/*
 * Rebuilds one record from a stream of length-prefixed partial records, turning a bad chunk into a
 * one-line invalid-input error. MergeInputChunks wraps MergeChunks, adding the input's name and
 * the check for a changed file. Inside, the reader supplies chunks and their offsets, and the
 * merger folds each into the message.
 */
#include "engines/chunk_merge.h"

#include "base/tool_error.h"
#include "engines/check.h"
#include "engines/no_chunk.h"
#include "engines/type_lookup.h"
#include "qarnmessages/chunked.h"
#include "wire/delimited.h"

namespace qarnmsg {

namespace {

ToolError Failed(uint64_t chunk, const std::string& what) {
  return InvalidInput("chunk " + std::to_string(chunk) + ": " + what);
}

std::string AtOffset(uint64_t offset, const std::string& what) { return "offset " + std::to_string(offset) + ": " + what; }

}  // namespace

std::string DescribeRefusal(const qarn::ChunkMerger& merger) {
  return "chunk " + std::to_string(merger.refused_chunk()) + ": " +
         AtOffset(merger.refused_record_offset(), merger.refusal());
}

// The library's framing and merge, chunk by chunk, so that a chunk that does
// not parse is located down to its field path, as a record of a stream is.
MergedChunks MergeChunks(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                         const std::function<void(std::string_view, uint64_t)>& each,
                         const std::function<void(uint64_t)>& progress,
                         google::protobuf::io::ZeroCopyInputStream* first_pass) {
  MergedChunks merged;
  merged.message = NewMessage(type);
  qarn::ChunkMerger merger(merged.message.get());
  // Sizing has to come before the first Merge and uses up `first_pass`, so that must be a separate
  // stream from `in`. The reader has read nothing yet, so the merger itself places a refusal.
  if (first_pass != nullptr && merger.ReserveLists(first_pass) == qarn::ChunkMerger::Result::kRefused) {
    throw InvalidInput(DescribeRefusal(merger));
  }
  DelimitedReader reader(in);
  std::string_view chunk;
  for (;;) {
    const DelimitedReader::Status status = reader.Next(&chunk);
    if (status == DelimitedReader::Status::kEnd) break;
    if (status == DelimitedReader::Status::kError) {
      throw Failed(reader.index(), AtOffset(reader.fault_offset(), reader.error()));
    }
    if (each) each(chunk, reader.record_offset());
    switch (merger.Merge(chunk)) {
      case qarn::ChunkMerger::Result::kMerged: break;
      case qarn::ChunkMerger::Result::kRefused:
        throw Failed(reader.index(), AtOffset(reader.record_offset(), merger.refusal()));
      case qarn::ChunkMerger::Result::kDoesNotParse:
        // The chunk's offset is the base: a fault 12 bytes into a chunk that starts at 800 is
        // reported at 812.
        throw Failed(reader.index(), WhyInvalid(type, chunk, reader.record_offset()));
    }
    ++merged.chunks;
    if (progress) progress(reader.position());
  }
  // Counts chunks, not bytes: a single zero-length chunk passes and gives an empty record.
  if (merged.chunks == 0) throw InvalidInput(kNoChunkError);
  return merged;
}

MergedChunks MergeInputChunks(const google::protobuf::Descriptor* type, InputFile* input,
                              const std::function<void(uint64_t)>& progress) {
  MergedChunks merged;
  try {
    merged = MergeChunks(type, input->stream(), {}, progress, input->FirstPass().get());
  } catch (const ToolError& error) {
    // Runs before the error is looked at, so that a changed file's own error replaces whatever the
    // merge made of the altered bytes.
    input->CheckUnchanged();
    // A failed read names the input already.
    if (error.kind() != ErrorKind::kInvalidInput) throw;
    throw InvalidInput(input->name() + ": " + error.what());
  }
  input->CheckUnchanged();
  return merged;
}

}  // namespace qarnmsg
