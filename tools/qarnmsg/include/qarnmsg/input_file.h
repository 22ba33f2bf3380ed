// An input file or standard input, mapped when it is a regular file and
// streamed otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

// A stream over memory that holds the whole input in one piece, so that any
// number of its next bytes can be handed out as one view.
class ContiguousInputStream : public google::protobuf::io::ZeroCopyInputStream {
 public:
  // Consumes up to `length` next bytes, points `data` at them and returns
  // how many there were. The view stays valid until the next call on the
  // stream.
  virtual uint64_t Take(uint64_t length, const char** data) = 0;
};

class InputFile {
 public:
  // "-" or an empty path is standard input. On failure returns null and
  // sets `error` to one line naming the file.
  static std::unique_ptr<InputFile> Open(const std::string& path, std::string* error);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const { return name_; }
  bool mapped() const { return mapped_; }
  // Size when known (regular files), else 0.
  uint64_t size() const { return size_; }

  // The whole input: the mapping itself, or a stream read once into memory.
  // A stream longer than `limit` is not read to its end: that fails, and
  // too_large() tells it from a read error.
  bool ReadAll(std::string_view* bytes, std::string* error, uint64_t limit);
  bool too_large() const { return too_large_; }

  // The input as a stream. For a mapped file it is a ContiguousInputStream
  // that hands out the mapping in windows and gives the pages already read
  // back to the kernel, so that resident memory stays bounded by a window
  // and the record being read, not by the file.
  google::protobuf::io::ZeroCopyInputStream* stream();

 private:
  InputFile() = default;

  std::string name_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool mapped_ = false;
  bool too_large_ = false;
  void* map_ = nullptr;
  uint64_t size_ = 0;
  std::string buffer_;
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> stream_;
};

}  // namespace qarnmsg
