// Chunked records: one message of any size written as a delimited stream of
// partial records, each small enough for the protobuf runtime, that merge
// back into exactly the original.
//
// Every chunk is a varint length prefix and a partial record of the same
// type, as google::protobuf::util::SerializeDelimitedToZeroCopyStream writes
// it. Parsing the chunks one after the other into one message (merging)
// appends repeated fields and merges sub-messages, which rebuilds the record.
//
// How a record is cut (deterministic; the Python module does the same):
//   A message is a sequence of items in field-number order: each set
//   singular scalar or string, each element of a repeated string, bytes or
//   message field, each packed list, each set singular sub-message, and its
//   unknown fields last as one item. Items fill the current chunk in order;
//   a chunk holds at most `chunk_bytes` (its length prefix not counted).
//   - An item that fits into the room left goes in whole.
//   - A packed list takes the longest run of its next elements whose tag,
//     length and elements fit; the rest goes on in the next chunk.
//   - A sub-message that does not fit but would fit into a fresh chunk
//     starts the next chunk; a larger one is entered, and its own items
//     follow the same rules, each chunk holding them under the
//     sub-message's tag. Entered with room R, it gets R - t - v, where t is
//     its tag's size and v the varint size of R - t.
//   - Any other item that does not fit starts the next chunk.
//   A record that fits into one chunk is that one chunk, whose bytes are
//   those of SerializeToString.
//
// What cannot be cut is refused before anything is written: a string, bytes
// value, element of a repeated message field or set of unknown fields, or a
// single element of a packed list with its tag and length, larger than a
// fresh chunk at its depth; a set sub-message with nothing in it larger than
// that (entered, it would leave no trace); and a repeated scalar field that
// is not packed.
#ifndef QARNMESSAGES_CHUNKED_H_
#define QARNMESSAGES_CHUNKED_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "qarnmessages/length_prefixed.h"

namespace qarn {

// Well under the runtime's 2 GiB limit for one record.
inline constexpr size_t kDefaultChunkBytes = size_t{64} << 20;
inline constexpr size_t kMaxChunkBytes = kMaxRecordBytes;
// A repeated field holds at most this many elements: the runtime keeps its
// size in an int. Every reader refuses a record whose chunks would merge
// into a longer list, naming the chunk and the field, before merging it.
inline constexpr uint64_t kMaxRepeatedElements = std::numeric_limits<int>::max();

struct ChunkedOptions {
  // At least 1, at most kMaxChunkBytes.
  size_t chunk_bytes = kDefaultChunkBytes;
};

// The outcome of a write or read. On success `chunk` is the number of chunks
// and `offset` the number of bytes of the stream; on failure they locate the
// chunk at fault: its index from 0 and the offset of its length prefix.
struct ChunkedStatus {
  bool ok() const { return error.empty(); }
  int64_t chunk = 0;
  uint64_t offset = 0;
  std::string error;
  // A write failed because the output did, not because of the message.
  bool output_failed = false;
};

// Writes `message` as a chunked stream.
ChunkedStatus WriteChunked(const google::protobuf::Message& message,
                           google::protobuf::io::ZeroCopyOutputStream* out,
                           const ChunkedOptions& options = {});
ChunkedStatus WriteChunked(const google::protobuf::Message& message, int fd,
                           const ChunkedOptions& options = {});

// Reads a whole chunked stream (at least one chunk) into `message`, holding
// the message and one chunk at a time. On failure `message` is cleared.
// From a regular file, the stream is walked once first to give every packed
// list its exact length: merged chunk by chunk, a list would grow by
// doubling. The file is read from its position.
ChunkedStatus ReadChunked(google::protobuf::io::ZeroCopyInputStream* in,
                          google::protobuf::Message* message);
ChunkedStatus ReadChunked(int fd, google::protobuf::Message* message);

// That first walk, for a caller that merges chunks its own way and can read
// its input twice: reserves in the empty `message` every packed list at the
// length its chunks give it, reached through singular sub-messages. Values
// are not decoded. False when the stream does not walk, with the lists
// reserved as far as the chunks before the fault give them (merging the
// stream then reports the fault), or when a list would pass
// kMaxRepeatedElements, with nothing reserved.
bool ReserveChunkedLists(google::protobuf::io::ZeroCopyInputStream* in, google::protobuf::Message* message);

// Merges the record bytes of one chunk into `message` as the readers here
// do (the runtime's merge, every byte consumed), for a reader that frames
// the chunks itself. False when they do not parse, or would take a list
// past kMaxRepeatedElements.
bool MergeChunk(std::string_view chunk, google::protobuf::Message* message);

// The merge of every reader here, for a reader that frames the chunks
// itself and wants to know why a chunk was not merged.
class ChunkMerger {
 public:
  enum class Result { kMerged, kDoesNotParse, kRefused };

  // `message` has no elements yet (reserved room is fine) and outlives the
  // merger.
  explicit ChunkMerger(google::protobuf::Message* message) : message_(message) {}

  // Walks `first_pass`, the whole stream ahead of merging it, and reserves
  // the lists (as ReserveChunkedLists). kRefused, with nothing reserved,
  // when a list would pass kMaxRepeatedElements: refusal() says where.
  Result ReserveLists(google::protobuf::io::ZeroCopyInputStream* first_pass);

  // Merges one chunk's record bytes. kRefused, with nothing merged, when a
  // list would pass kMaxRepeatedElements.
  Result Merge(std::string_view chunk);

  // After kRefused: which list, one line. After ReserveLists, also the
  // index of the chunk that would take it past, the offset of its length
  // prefix and of its record bytes.
  const std::string& refusal() const { return refusal_; }
  int64_t refused_chunk() const { return refused_chunk_; }
  uint64_t refused_offset() const { return refused_offset_; }
  uint64_t refused_record_offset() const { return refused_record_offset_; }

 private:
  google::protobuf::Message* message_;
  uint64_t merged_bytes_ = 0;
  std::string refusal_;
  int64_t refused_chunk_ = 0;
  uint64_t refused_offset_ = 0;
  uint64_t refused_record_offset_ = 0;
};

// Reads a chunked stream one chunk at a time, for callers that process a
// record piece by piece. Unread bytes go back to the stream when the reader
// is destroyed.
class ChunkReader {
 public:
  enum class Result { kChunk, kEnd, kError };

  explicit ChunkReader(google::protobuf::io::ZeroCopyInputStream* in);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Clears `piece` and reads the next chunk into it.
  Result Next(google::protobuf::Message* piece);
  // Merges the next chunk into `message`.
  Result MergeNext(google::protobuf::Message* message);

  // The chunk last read (or the fault): index, offset of its length prefix,
  // and the size of its record. After kEnd, index and offset count the
  // whole stream. On kError, status().error says what went wrong.
  const ChunkedStatus& status() const { return status_; }
  size_t chunk_bytes() const { return chunk_bytes_; }

 private:
  Result Fail(std::string what);
  // The next chunk's record bytes, or kEnd/kError.
  Result NextRecord(std::string_view* record);

  LengthPrefixedReader framing_;
  size_t chunk_bytes_ = 0;
  ChunkedStatus status_;
};

}  // namespace qarn

#endif  // QARNMESSAGES_CHUNKED_H_
