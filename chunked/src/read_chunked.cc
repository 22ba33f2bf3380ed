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

ChunkReader::ChunkReader(ZeroCopyInputStream* in) : in_(in) {}

ChunkReader::~ChunkReader() {
  if (buffer_left_ > 0) in_->BackUp(static_cast<int>(buffer_left_));
}

bool ChunkReader::Fill() {
  while (buffer_left_ == 0) {
    const void* data = nullptr;
    int size = 0;
    if (!in_->Next(&data, &size)) return false;
    buffer_ = static_cast<const char*>(data);
    buffer_left_ = static_cast<size_t>(size);
  }
  return true;
}

ChunkReader::Result ChunkReader::Fail(std::string what) {
  status_.error = "chunk " + std::to_string(status_.chunk) + " at byte " + std::to_string(status_.offset) + ": " +
                  what;
  return Result::kError;
}

ChunkReader::Result ChunkReader::NextRecord(std::string_view* record) {
  if (!status_.ok()) return Result::kError;
  status_.chunk = next_index_;
  status_.offset = position_;
  chunk_bytes_ = 0;
  // The varint is read here rather than by CodedInputStream so that a chunk
  // that lies whole in the stream's buffer is parsed where it lies.
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (!Fill()) {
      if (i == 0) return Result::kEnd;
      return Fail("the input ends inside the length prefix");
    }
    const auto byte = static_cast<uint8_t>(*buffer_);
    ++buffer_;
    --buffer_left_;
    ++position_;
    if (i == 4 && byte > 0x07) return Fail("the length prefix is beyond the runtime's 2 GiB limit for a record");
    length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) break;
  }
  chunk_bytes_ = static_cast<size_t>(length);
  if (Fill() && buffer_left_ >= length) {
    *record = std::string_view(buffer_, length);
    buffer_ += length;
    buffer_left_ -= length;
  } else {
    assembled_.clear();
    while (assembled_.size() < length) {
      if (!Fill()) {
        return Fail("the length prefix announces " + std::to_string(length) + " bytes but the input ends after " +
                    std::to_string(assembled_.size()));
      }
      const size_t take = std::min<size_t>(buffer_left_, length - assembled_.size());
      assembled_.append(buffer_, take);
      buffer_ += take;
      buffer_left_ -= take;
    }
    *record = assembled_;
  }
  position_ += length;
  ++next_index_;
  return Result::kChunk;
}

bool MergeChunk(std::string_view chunk, Message* message) {
  CodedInputStream coded(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<int>(chunk.size()));
  return message->MergePartialFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

ChunkReader::Result ChunkReader::MergeNext(Message* message) {
  std::string_view record;
  const Result result = NextRecord(&record);
  if (result != Result::kChunk) {
    if (result == Result::kEnd) {
      status_.chunk = next_index_;
      status_.offset = position_;
    }
    return result;
  }
  if (!MergeChunk(record, message)) {
    return Fail("the " + std::to_string(record.size()) + " bytes of the chunk do not parse as " +
                message->GetDescriptor()->full_name());
  }
  return Result::kChunk;
}

ChunkReader::Result ChunkReader::Next(Message* piece) {
  piece->Clear();
  return MergeNext(piece);
}

namespace {

// Large reads: a chunk is assembled from them anyway.
constexpr int kBlockBytes = 1 << 20;

// Merges every chunk of `in` into `message`; clears it on failure.
ChunkedStatus MergeChunks(ZeroCopyInputStream* in, Message* message) {
  ChunkReader reader(in);
  ChunkReader::Result result;
  while ((result = reader.MergeNext(message)) == ChunkReader::Result::kChunk) {
  }
  ChunkedStatus status = reader.status();
  if (result == ChunkReader::Result::kEnd && status.chunk == 0) {
    status.error = "chunk 0 at byte 0: the input holds no chunk";
  }
  if (!status.ok()) message->Clear();
  return status;
}

// A regular file is walked once for the length of its lists, which are then
// reserved exactly, and read again from where it started. False when it
// cannot be read again.
bool ReserveListsOfFile(int fd, Message* message) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return true;
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return true;
  {
    google::protobuf::io::FileInputStream in(fd, kBlockBytes);
    ReserveChunkedLists(&in, message);
  }
  return lseek(fd, start, SEEK_SET) == start;
}

}  // namespace

bool ReserveChunkedLists(ZeroCopyInputStream* in, Message* message) {
  chunked_internal::ListCounts counts;
  // A stream that does not walk fails to merge: nothing to reserve for.
  if (!chunked_internal::CountLists(in, message->GetDescriptor(), &counts)) return false;
  chunked_internal::ReserveLists(counts, message);
  return true;
}

ChunkedStatus ReadChunked(ZeroCopyInputStream* in, Message* message) {
  message->Clear();
  return MergeChunks(in, message);
}

ChunkedStatus ReadChunked(int fd, Message* message) {
  message->Clear();
  if (!ReserveListsOfFile(fd, message)) {
    ChunkedStatus status;
    status.error = "seeking back in the file failed: " + std::string(std::strerror(errno));
    return status;
  }
  google::protobuf::io::FileInputStream in(fd, kBlockBytes);
  ChunkedStatus status = MergeChunks(&in, message);
  if (in.GetErrno() != 0) {
    status.error = "reading the file failed: " + std::string(std::strerror(in.GetErrno()));
    message->Clear();
  }
  return status;
}

}  // namespace qarn
