/*
 * Fills the buffers the output stream hands out, taking over from the inline writes when the
 * current one has too little room.
 */
#include "io/stream_writer.h"

#include <algorithm>

namespace qarnmsg {

StreamWriter::~StreamWriter() {
  if (left_ > 0) out_->BackUp(static_cast<int>(left_));
}

bool StreamWriter::Refill() {
  if (failed_) return false;
  void* data = nullptr;
  int size = 0;
  // A stream may hand out an empty buffer; ask again.
  while (size == 0) {
    if (!out_->Next(&data, &size)) {
      failed_ = true;
      // With left_ at zero, later writes come back to Refill and are dropped there.
      left_ = 0;
      return false;
    }
  }
  next_ = static_cast<char*>(data);
  left_ = static_cast<size_t>(size);
  return true;
}

void StreamWriter::WriteAcross(std::string_view bytes) {
  while (!bytes.empty()) {
    if (left_ == 0 && !Refill()) return;
    const size_t n = std::min(bytes.size(), left_);
    std::memcpy(next_, bytes.data(), n);
    next_ += n;
    left_ -= n;
    bytes.remove_prefix(n);
  }
}

void StreamWriter::WriteSpacesAcross(size_t count) {
  // 150 spaces go out as 64, 64 and then 22.
  for (; count > kCopyRun; count -= kCopyRun) Write(std::string_view(kSpaces, kCopyRun));
  Write(std::string_view(kSpaces, count));
}

}  // namespace qarnmsg
