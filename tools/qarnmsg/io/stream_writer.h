// Buffered writing into a ZeroCopyOutputStream's own buffers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

// CodedOutputStream tells of a failed stream only by flushing its buffer;
// this writer knows at once, so a failed output ends a walk early. Writes
// after a failure are dropped.
class StreamWriter {
 public:
  explicit StreamWriter(google::protobuf::io::ZeroCopyOutputStream* out) : out_(out) {}
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  // Gives the unused rest of the stream's buffer back.
  ~StreamWriter();

  bool failed() const { return failed_; }

  void Write(std::string_view bytes) {
    if (!bytes.empty() && bytes.size() <= left_) {
      std::memcpy(next_, bytes.data(), bytes.size());
      next_ += bytes.size();
      left_ -= bytes.size();
      return;
    }
    WriteAcross(bytes);
  }

  void Write(char c) {
    if (left_ == 0 && !Refill()) return;
    *next_++ = c;
    --left_;
  }

  // Up to kCopyRun bytes at a time go in one fixed-size copy, which the
  // compiler makes a few vector stores instead of a call to memcpy: most of
  // a decoded line is its indentation and its field name.
  static constexpr size_t kCopyRun = 64;

  // At `at`, which has kCopyRun bytes of room: `count` (at most kCopyRun)
  // spaces, or `bytes` (at most kCopyRun, followed by readable memory up to
  // kCopyRun bytes from its start, as a WireField's name is). Return the end.
  static char* PutSpaces(char* at, size_t count) {
    std::memcpy(at, kSpaces, kCopyRun);
    return at + count;
  }
  static char* PutPadded(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), kCopyRun);
    return at + bytes.size();
  }

  void WriteSpaces(size_t count) {
    if (count <= kCopyRun && left_ >= kCopyRun) {
      PutSpaces(next_, count);
      Advance(count);
      return;
    }
    WriteSpacesAcross(count);
  }

  // `bytes` as PutPadded takes them.
  void WritePadded(std::string_view bytes) {
    if (bytes.size() <= kCopyRun && left_ >= kCopyRun) {
      PutPadded(next_, bytes);
      Advance(bytes.size());
      return;
    }
    Write(bytes);
  }

  // `size` writable bytes in the current buffer, or null when it has fewer
  // left: the caller then formats elsewhere and calls Write. Advance says
  // how many were used.
  char* Room(size_t size) { return size <= left_ ? next_ : nullptr; }
  void Advance(size_t used) {
    next_ += used;
    left_ -= used;
  }

 private:
  static constexpr char kSpaces[kCopyRun + 1] = "                                                                ";

  void WriteAcross(std::string_view bytes);
  void WriteSpacesAcross(size_t count);
  bool Refill();

  google::protobuf::io::ZeroCopyOutputStream* out_;
  char* next_ = nullptr;
  size_t left_ = 0;
  bool failed_ = false;
};

}  // namespace qarnmsg
