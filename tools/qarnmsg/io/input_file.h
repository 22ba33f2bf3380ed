// The one input layer of qarnmsg: an input file or standard input, mapped
// when it is a regular file with a size and streamed otherwise. Failures
// are ToolErrors naming the input.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <google/protobuf/io/zero_copy_stream.h>

#include "qarnmessages/length_prefixed.h"

namespace qarnmsg {

// Mapped inputs hand out any number of their next bytes as one view.
using ContiguousInputStream = qarn::ContiguousInputStream;

// A ContiguousInputStream over memory of any size that stays as it is.
std::unique_ptr<ContiguousInputStream> MemoryInputStream(std::string_view bytes);

class InputFile {
 public:
  // "-" or an empty path is standard input, read from where it stands. On
  // failure returns null and sets `error` to one line naming the file.
  static std::unique_ptr<InputFile> Open(const std::string& path, std::string* error);
  // As Open, throwing a ToolError.
  static std::unique_ptr<InputFile> OpenOrThrow(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const { return name_; }
  // Whether the input is a file that is mapped.
  bool mapped() const { return mapped_; }
  // Size when mapped or once ReadAll held a stream in a temporary file, else 0.
  uint64_t size() const { return size_; }

  // The whole input: the mapping itself, or a stream read once, held in
  // memory up to kHeldStreamBytes and past it in a temporary file that is
  // then mapped (so that Release and ReleaseRange give its pages back as
  // for a mapped file). A stream longer than `limit` is not read to its
  // end: an invalid-input error; a failed read, or a temporary file that
  // cannot be created or written, is an I/O error.
  std::string_view ReadAll(uint64_t limit);
  // Of any length: for text, whose length says nothing of the record's.
  std::string_view ReadAll() { return ReadAll(std::numeric_limits<uint64_t>::max()); }

  // The first `length` bytes of ReadAll's view will not be read again: a
  // mapping gives their whole pages back to the kernel (touched again, they
  // are read from the file anew). A length below an earlier one starts a
  // new pass from the beginning. Nothing for a stream held in memory.
  void Release(uint64_t length);
  // The bytes in [begin, end) of ReadAll's view are done with for now: for
  // a walk over bytes an earlier walk went through already, which Release's
  // one position cannot follow. Nothing for a stream held in memory.
  void ReleaseRange(uint64_t begin, uint64_t end) const;

  // An I/O error when a mapped file's size, inode or modification time is
  // no longer what it was at Open: what was read may mix two versions.
  void CheckUnchanged() const;

  // The input as a stream. For a mapped file it is a ContiguousInputStream
  // that hands out the mapping in windows and gives the pages already read
  // back to the kernel, so that resident memory stays bounded by a window
  // and the record being read, not by the file. Otherwise a failed read
  // throws an I/O error out of the stream's Next: a failing disk must not
  // look like the end of the input.
  google::protobuf::io::ZeroCopyInputStream* stream();

  // For a mapped file, a stream of its own over the whole input that gives
  // pages back as stream() does, for a pass before the one through
  // stream(); null for an input that can be read only once.
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> FirstPass() const;

 private:
  InputFile() = default;

  std::string name_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool mapped_ = false;
  void* map_ = nullptr;
  uint64_t map_size_ = 0;
  const char* data_ = nullptr;  // the input's first byte in the mapping
  uint64_t size_ = 0;
  int64_t start_offset_ = 0;  // of standard input when it is a file
  uint64_t released_ = 0;     // bytes of the mapping given back
  int guard_ = -1;
  struct stat opened_ {};
  std::string buffer_;
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> stream_;
};

}  // namespace qarnmsg
