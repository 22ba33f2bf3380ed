#include "io/line_reader.h"

#include <cstring>

namespace qarnmsg {

LineReader::Status LineReader::Next(std::string_view* line, bool keep_line) {
  assembled_.clear();
  line_bytes_ = 0;
  bool any = false;
  // Pieces of a line are appended to `assembled_` only while it fits the
  // limit; a longer line is only counted.
  const auto take = [this, keep_line](const char* piece, size_t length) {
    line_bytes_ += length;
    if (!keep_line) return;
    if (line_bytes_ <= max_bytes_) {
      assembled_.append(piece, length);
    } else if (!assembled_.empty()) {
      assembled_.clear();
      assembled_.shrink_to_fit();
    }
  };
  const auto finish = [this, line] {
    *line = {};
    if (line_bytes_ > max_bytes_) return Status::kTooLong;
    *line = assembled_;
    return Status::kLine;
  };
  for (;;) {
    if (chunk_left_ == 0) {
      const void* data = nullptr;
      int size = 0;
      if (!in_->Next(&data, &size)) {
        if (!any) return Status::kEnd;
        return finish();
      }
      chunk_ = static_cast<const char*>(data);
      chunk_left_ = static_cast<size_t>(size);
      continue;
    }
    any = true;
    const void* newline = std::memchr(chunk_, '\n', chunk_left_);
    if (newline == nullptr) {
      take(chunk_, chunk_left_);
      position_ += chunk_left_;
      chunk_left_ = 0;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - chunk_);
    Status status = Status::kLine;
    if (keep_line && line_bytes_ == 0 && length <= max_bytes_) {
      // The whole line lies in this piece: handed out without a copy.
      line_bytes_ = length;
      *line = std::string_view(chunk_, length);
    } else {
      take(chunk_, length);
      status = finish();
    }
    chunk_ += length + 1;
    chunk_left_ -= length + 1;
    position_ += length + 1;
    return status;
  }
}

}  // namespace qarnmsg
