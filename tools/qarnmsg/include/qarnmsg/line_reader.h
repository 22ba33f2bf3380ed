// Reads a stream line by line; memory stays bounded by the longest line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

class LineReader {
 public:
  explicit LineReader(google::protobuf::io::ZeroCopyInputStream* in) : in_(in) {}

  // The line without its newline; valid until the next call. A last line
  // without a newline counts; the empty rest after a final newline does not.
  bool Next(std::string_view* line);

  uint64_t position() const { return position_; }

 private:
  google::protobuf::io::ZeroCopyInputStream* in_;
  const char* chunk_ = nullptr;
  size_t chunk_left_ = 0;
  std::string assembled_;
  uint64_t position_ = 0;
};

}  // namespace qarnmsg
