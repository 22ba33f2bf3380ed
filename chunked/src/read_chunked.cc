/*
 * Merges length-prefixed chunks into one protobuf message, all at once or one chunk per call. A
 * record goes from LengthPrefixedReader through an overflow check to the runtime's merge, and a
 * framing or merge failure is reported with the chunk's index and byte offset. For a regular file,
 * a first pass counts the lists so that they are reserved before a second pass merges. ReadChunked
 * leaves the message empty on failure, while the calls for single chunks can leave part of a chunk
 * merged.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include "list_reservation.h"
#include "qarnmessages/chunked.h"

namespace qarn {

using google::protobuf::Message;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::ZeroCopyInputStream;

namespace {

// The runtime's merge of one chunk, every byte consumed.
bool RuntimeMerge(std::string_view chunk, Message* message) {
  // Checked before the size is narrowed to the int that CodedInputStream takes.
  if (chunk.size() > kMaxRecordBytes) return false;
  CodedInputStream coded(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<int>(chunk.size()));
  // The merge is a partial one, so missing required fields do not fail it. ConsumedEntireMessage
  // refuses a chunk whose parse stopped before its end.
  return message->MergePartialFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

std::string Located(int64_t chunk, uint64_t offset, const std::string& what) {
  return "chunk " + std::to_string(chunk) + " at byte " + std::to_string(offset) + ": " + what;
}

std::string DoesNotParse(std::string_view chunk, const Message& message) {
  return "the " + std::to_string(chunk.size()) + " bytes of the chunk do not parse as " +
         message.GetDescriptor()->full_name();
}

}  // namespace

bool MergeChunk(std::string_view chunk, Message* message) {
  // The text is dropped: the caller gets false both for a list past the limit, where the message
  // is untouched, and for bytes that do not parse.
  std::string refusal;
  return !chunked_internal::WouldOverflow(*message, chunk, &refusal) && RuntimeMerge(chunk, message);
}

ChunkMerger::Result ChunkMerger::ReserveLists(ZeroCopyInputStream* first_pass) {
  chunked_internal::ListCounts counts;
  chunked_internal::ListOverflow overflow;
  // A stream that does not walk is no refusal here: the counts up to its fault still serve to
  // reserve, and the merge meets the same fault.
  chunked_internal::CountLists(first_pass, message_->GetDescriptor(), &counts, &overflow);
  if (overflow.found()) {
    refusal_ = std::move(overflow.what);
    refused_chunk_ = overflow.chunk;
    refused_offset_ = overflow.offset;
    refused_record_offset_ = overflow.record_offset;
    return Result::kRefused;
  }
  chunked_internal::ReserveLists(counts, message_);
  // Says only that no list was refused: nothing is merged yet, and `first_pass` is used up.
  return Result::kMerged;
}

// Needs a message without elements before the first chunk, as merged_bytes_ covers only the chunks
// of this merger.
ChunkMerger::Result ChunkMerger::Merge(std::string_view chunk) {
  // Every element takes at least one byte: until the chunks merged so far
  // pass the limit, no list can.
  if (merged_bytes_ + chunk.size() > kMaxRepeatedElements &&
      chunked_internal::WouldOverflow(*message_, chunk, &refusal_)) {
    return Result::kRefused;
  }
  if (!RuntimeMerge(chunk, message_)) return Result::kDoesNotParse;
  merged_bytes_ += chunk.size();
  return Result::kMerged;
}

ChunkReader::ChunkReader(ZeroCopyInputStream* in) : framing_(in) {}

ChunkReader::~ChunkReader() = default;

ChunkReader::Result ChunkReader::Fail(std::string what) {
  status_.error = Located(status_.chunk, status_.offset, what);
  return Result::kError;
}

ChunkReader::Result ChunkReader::NextRecord(std::string_view* record) {
  if (!status_.ok()) return Result::kError;
  const LengthPrefixedReader::Result result = framing_.Next(record);
  status_.chunk = static_cast<int64_t>(framing_.index());
  status_.offset = framing_.prefix_offset();
  // Holds for a record only; the other results leave *record as the caller passed it, hence the
  // resets to 0 below.
  chunk_bytes_ = record->size();
  switch (result) {
    case LengthPrefixedReader::Result::kRecord: return Result::kChunk;
    case LengthPrefixedReader::Result::kEnd:
      status_.chunk = static_cast<int64_t>(framing_.records());
      status_.offset = framing_.position();
      chunk_bytes_ = 0;
      return Result::kEnd;
    case LengthPrefixedReader::Result::kError: break;
  }
  chunk_bytes_ = 0;
  return Fail(framing_.error());
}

ChunkReader::Result ChunkReader::MergeNext(Message* message) {
  std::string_view record;
  const Result result = NextRecord(&record);
  if (result != Result::kChunk) return result;
  std::string refusal;
  // The message is measured on each call, since it may hold elements from elsewhere or differ from
  // the last call's.
  if (chunked_internal::WouldOverflow(*message, record, &refusal)) return Fail(refusal);
  if (!RuntimeMerge(record, message)) return Fail(DoesNotParse(record, *message));
  return Result::kChunk;
}

ChunkReader::Result ChunkReader::Next(Message* piece) {
  // Cleared before reading, so the piece is also empty when the stream has ended.
  piece->Clear();
  return MergeNext(piece);
}

namespace {

// Large reads: a chunk is assembled from them anyway.
constexpr int kBlockBytes = 1 << 20;

// Merges every chunk of `in` into `message`, which has no elements yet;
// clears it on failure.
ChunkedStatus MergeChunks(ZeroCopyInputStream* in, Message* message) {
  ChunkedStatus status;
  {
    LengthPrefixedReader framing(in);
    ChunkMerger merger(message);
    std::string_view record;
    LengthPrefixedReader::Result result;
    while ((result = framing.Next(&record)) == LengthPrefixedReader::Result::kRecord) {
      const ChunkMerger::Result merged = merger.Merge(record);
      if (merged == ChunkMerger::Result::kMerged) continue;
      status.error = Located(static_cast<int64_t>(framing.index()), framing.prefix_offset(),
                             merged == ChunkMerger::Result::kRefused ? merger.refusal() : DoesNotParse(record, *message));
      break;
    }
    // A failed merge leaves `result` at kRecord, so its error is not overwritten here.
    if (result == LengthPrefixedReader::Result::kError) {
      status.error = Located(static_cast<int64_t>(framing.index()), framing.prefix_offset(), framing.error());
    }
    // Input without a chunk is an error rather than an empty message; a chunk of length zero does
    // count as one.
    if (status.ok() && framing.records() == 0) status.error = Located(0, 0, "the input holds no chunk");
    status.chunk = static_cast<int64_t>(status.ok() ? framing.records() : framing.index());
    status.offset = status.ok() ? framing.position() : framing.prefix_offset();
  }
  if (!status.ok()) message->Clear();
  return status;
}

// A regular file is walked once for the length of its lists, which are then
// reserved exactly, and read again from where it started. An error when it
// cannot be read again or a list would pass the limit.
ChunkedStatus ReserveListsOfFile(int fd, Message* message) {
  ChunkedStatus status;
  struct stat file;
  // A pipe cannot be read twice: the status stays ok and the merge goes ahead without a
  // reservation.
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return status;
  // The descriptor need not stand at 0, and both passes must begin at the same place.
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return status;
  {
    google::protobuf::io::FileInputStream in(fd, kBlockBytes);
    ChunkMerger merger(message);
    if (merger.ReserveLists(&in) == ChunkMerger::Result::kRefused) {
      status.chunk = merger.refused_chunk();
      status.offset = merger.refused_offset();
      status.error = Located(status.chunk, status.offset, merger.refusal());
      return status;
    }
  }
  // The first pass has moved the descriptor forward; without this the merge would miss the chunks
  // already walked.
  if (lseek(fd, start, SEEK_SET) != start) {
    status.error = "seeking back in the file failed: " + std::string(std::strerror(errno));
  }
  return status;
}

}  // namespace

bool ReserveChunkedLists(ZeroCopyInputStream* in, Message* message) {
  chunked_internal::ListCounts counts;
  chunked_internal::ListOverflow overflow;
  const bool walked = chunked_internal::CountLists(in, message->GetDescriptor(), &counts, &overflow);
  // Nothing is reserved in this case. False can thus mean an overflow or, below, a stream that
  // does not walk.
  if (overflow.found()) return false;
  // A stream that does not walk fails to merge, but only at its fault:
  // what came before is merged all the same.
  chunked_internal::ReserveLists(counts, message);
  return walked;
}

ChunkedStatus ReadChunked(ZeroCopyInputStream* in, Message* message) {
  message->Clear();
  return MergeChunks(in, message);
}

ChunkedStatus ReadChunked(int fd, Message* message) {
  message->Clear();
  if (ChunkedStatus reserved = ReserveListsOfFile(fd, message); !reserved.ok()) {
    message->Clear();
    return reserved;
  }
  google::protobuf::io::FileInputStream in(fd, kBlockBytes);
  ChunkedStatus status = MergeChunks(&in, message);
  // To the framing a failed read looks like the end of the input. Between two chunks the merge
  // would then report success for a shortened file, so the stream's error replaces the status text
  // and the message is cleared.
  if (in.GetErrno() != 0) {
    status.error = "reading the file failed: " + std::string(std::strerror(in.GetErrno()));
    message->Clear();
  }
  return status;
}

}  // namespace qarn
