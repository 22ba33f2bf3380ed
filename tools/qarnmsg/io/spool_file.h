// Where a stream that cannot be mapped goes once it outgrows the memory it
// may take: a temporary file without a name in $TMPDIR or /tmp, so that
// nothing is left on disk however the process ends, then mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qarnmsg {

class SpoolFile {
 public:
  // Creates the file; `input` names the stream in the error lines, which
  // are I/O errors saying where the stream was going and why.
  explicit SpoolFile(std::string input);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  void Write(const void* data, size_t size);
  uint64_t size() const { return size_; }

  // The bytes written, mapped read-only: `*mapping` and `size()` for munmap.
  // The mapping stays valid after the file is closed.
  const char* Map(void** mapping) const;

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string input_;
  std::string folder_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace qarnmsg
