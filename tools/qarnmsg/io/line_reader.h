// Reads a stream line by line; memory stays bounded by the longest line
// kept, which is at most the reader's limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kTooLong };

  LineReader(google::protobuf::io::ZeroCopyInputStream* in, uint64_t max_bytes) : in_(in), max_bytes_(max_bytes) {}

  // kLine: the line without its newline, valid until the next call. A last
  // line without a newline counts; the empty rest after a final newline
  // does not. kTooLong: a line of more than the limit, read to its end but
  // not kept; line_bytes() is its length. Without `keep`, the line is only
  // counted and `line` left empty.
  Status Next(std::string_view* line, bool keep = true);

  uint64_t position() const { return position_; }
  // The length of the line that Next last returned.
  uint64_t line_bytes() const { return line_bytes_; }

 private:
  google::protobuf::io::ZeroCopyInputStream* in_;
  uint64_t max_bytes_;
  const char* chunk_ = nullptr;
  size_t chunk_left_ = 0;
  std::string assembled_;
  uint64_t position_ = 0;
  uint64_t line_bytes_ = 0;
};

}  // namespace qarnmsg
