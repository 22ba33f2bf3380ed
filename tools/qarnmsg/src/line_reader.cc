/*
 * Splits a chunked stream into lines without their newline, pointing into the chunk where possible
 * and copying to assembled_ only when a line crosses chunks; a returned view holds until the next
 * call.
 */
#include "qarnmsg/line_reader.h"

#include <cstring>

namespace qarnmsg {

bool LineReader::Next(std::string_view* line) {
  assembled_.clear();
  bool any = false;
  for (;;) {
    if (chunk_left_ == 0) {
      const void* data = nullptr;
      int size = 0;
      if (!in_->Next(&data, &size)) {
        *line = assembled_;
        // True for a last line without a newline, false when no byte was left to read.
        return any;
      }
      chunk_ = static_cast<const char*>(data);
      chunk_left_ = static_cast<size_t>(size);
      continue;
    }
    any = true;
    const void* newline = std::memchr(chunk_, '\n', chunk_left_);
    if (newline == nullptr) {
      assembled_.append(chunk_, chunk_left_);
      position_ += chunk_left_;
      chunk_left_ = 0;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - chunk_);
    if (assembled_.empty()) {
      *line = std::string_view(chunk_, length);
    } else {
      assembled_.append(chunk_, length);
      *line = assembled_;
    }
    chunk_ += length + 1;
    chunk_left_ -= length + 1;
    position_ += length + 1;
    return true;
  }
}

}  // namespace qarnmsg
