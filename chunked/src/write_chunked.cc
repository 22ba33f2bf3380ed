/*
 * Writes one message as length-prefixed chunks: a single plain chunk when the record fits in
 * options.chunk_bytes, otherwise the pieces that ChunkCutter makes. The stream overload does the
 * work, and the descriptor overload adds a file stream and a final flush. A refused size or
 * message returns before a byte goes out; a failed output also sets output_failed.
 */
#include <cstring>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include "chunk_cutter.h"
#include "qarnmessages/chunked.h"

namespace qarn {

using google::protobuf::Message;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::ZeroCopyOutputStream;

ChunkedStatus WriteChunked(const Message& message, ZeroCopyOutputStream* out, const ChunkedOptions& options) {
  ChunkedStatus status;
  if (options.chunk_bytes < 1 || options.chunk_bytes > kMaxChunkBytes) {
    status.error = "chunk size " + std::to_string(options.chunk_bytes) + " is not between 1 and " +
                   std::to_string(kMaxChunkBytes);
    return status;
  }
  // A record far beyond a chunk is never sized whole: that would be one more
  // pass over all its lists.
  const bool fits = chunked_internal::SizeAtLeast(message) <= options.chunk_bytes &&
                    message.ByteSizeLong() <= options.chunk_bytes;
  if (!fits) {
    status.error = chunked_internal::Refusal(message, options.chunk_bytes);
    if (!status.ok()) return status;
  }
  const int64_t start = out->ByteCount();
  {
    CodedOutputStream coded(out);
    if (fits) {
      // GetCachedSize is valid here because fits can only be true after ByteSizeLong ran on this
      // message, which must not change in between.
      coded.WriteVarint32(static_cast<uint32_t>(message.GetCachedSize()));
      message.SerializeWithCachedSizes(&coded);
      status.chunk = 1;
    } else {
      chunked_internal::ChunkCutter cutter(options.chunk_bytes, &coded);
      cutter.Cut(message);
      status.chunk = cutter.chunks();
    }
    // Hands the unused part of the buffer back to out, so that ByteCount below counts only bytes
    // written.
    coded.Trim();
    if (coded.HadError()) {
      status.error = "the output failed";
      status.output_failed = true;
    }
  }
  status.offset = static_cast<uint64_t>(out->ByteCount() - start);
  if (!status.ok()) status.error += " after " + std::to_string(status.offset) + " bytes";
  return status;
}

ChunkedStatus WriteChunked(const Message& message, int fd, const ChunkedOptions& options) {
  google::protobuf::io::FileOutputStream out(fd);
  ChunkedStatus status = WriteChunked(message, &out, options);
  // The stream buffers, so a write error may first show in Flush; an earlier error keeps its own
  // text.
  if (!out.Flush() && status.ok()) {
    status.error = "writing to the file failed: " + std::string(std::strerror(out.GetErrno()));
    status.output_failed = true;
  }
  return status;
}

}  // namespace qarn
