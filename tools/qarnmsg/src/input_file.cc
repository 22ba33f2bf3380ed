/*
 * Opens a path or standard input and gives out its bytes, either all at once through ReadAll or
 * piecewise through stream(). Open tries to map a regular file; pipes, devices and files that fail
 * to map stay on the descriptor, and mapped_ makes both readers take the matching route. The two
 * routes are independent on a mapping, but without one they share the descriptor's read position,
 * so bytes consumed by one are gone for the other.
 */
#include "qarnmsg/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <google/protobuf/io/zero_copy_stream_impl.h>

namespace qarnmsg {

namespace {

// Hands out a mapping in windows; unlike ArrayInputStream it takes sizes
// beyond 2 GiB, which a stream of records may reach. The mapping is private
// and read-only, so dropping the pages already read loses nothing: should
// they be touched again, the kernel reads them back from the file.
class MappedInputStream : public ContiguousInputStream {
 public:
  MappedInputStream(const char* data, uint64_t size)
      : data_(data), size_(size), page_(static_cast<uint64_t>(::sysconf(_SC_PAGESIZE))) {}

  // An input of 2.5 MiB comes out as windows of 1 MiB, 1 MiB and 0.5 MiB, then false. The cap also
  // keeps the size within an int.
  bool Next(const void** data, int* size) override {
    ReleaseConsumed();
    if (position_ >= size_) return false;
    const uint64_t block = std::min(size_ - position_, kWindow);
    *data = data_ + position_;
    *size = static_cast<int>(block);
    position_ += block;
    return true;
  }
  void BackUp(int count) override {
    // Pages are released only at the start of a later call, from the position left here, so the
    // bytes given back are handed out again.
    position_ -= static_cast<uint64_t>(count);
  }
  bool Skip(int count) override {
    const uint64_t left = size_ - position_;
    // Past the end the position stops at size_: with 10 bytes left, Skip(15) consumes 10 and
    // returns false.
    position_ += std::min<uint64_t>(left, static_cast<uint64_t>(count));
    return static_cast<uint64_t>(count) <= left;
  }
  int64_t ByteCount() const override { return static_cast<int64_t>(position_); }

  // Gives one contiguous view that may be longer than a window. It is shorter than length only
  // when the input ends, so the caller has to compare the result.
  uint64_t Take(uint64_t length, const char** data) override {
    ReleaseConsumed();
    const uint64_t taken = std::min(length, size_ - position_);
    *data = data_ + position_;
    position_ += taken;
    return taken;
  }

 private:
  // Small enough to keep little resident, large enough that the system
  // calls cost nothing measurable.
  static constexpr uint64_t kWindow = uint64_t{1} << 20;

  // Views handed out before the current call are no longer valid, so every
  // whole page before the read position can go.
  void ReleaseConsumed() {
    // Rounded down because madvise needs a page-aligned start: with 4096-byte pages, position
    // 10000 gives 8192, and the page holding the position stays.
    const uint64_t end = position_ / page_ * page_;
    // BackUp can move the position behind released_; without this test the unsigned difference
    // below would wrap.
    if (end <= released_) return;
    ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

  const char* data_;
  uint64_t size_;
  uint64_t page_;
  uint64_t position_ = 0;
  uint64_t released_ = 0;
};

std::string OpenError(const std::string& name, int error) {
  if (error == ENOENT) return name + ": no such file";
  if (error == EACCES) return name + ": permission denied";
  return name + ": cannot open: " + std::strerror(error);
}

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<InputFile> input(new InputFile);
  if (path.empty() || path == "-") {
    input->name_ = "<stdin>";
    input->fd_ = STDIN_FILENO;
  } else {
    input->name_ = path;
    input->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input->fd_ < 0) {
      *error = OpenError(path, errno);
      return nullptr;
    }
    // Set only for a descriptor opened here, so the destructor leaves standard input open.
    input->owns_fd_ = true;
  }
  struct stat status {};
  if (::fstat(input->fd_, &status) != 0) {
    *error = input->name_ + ": cannot read: " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = input->name_ + ": is a directory, not a record file";
    return nullptr;
  }
  if (S_ISREG(status.st_mode)) {
    input->size_ = static_cast<uint64_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file counts as mapped with a null map_, which the
    // readers turn into zero bytes.
    if (input->size_ == 0) {
      input->mapped_ = true;
    } else {
      void* map = ::mmap(nullptr, input->size_, PROT_READ, MAP_PRIVATE, input->fd_, 0);
      // A failed mapping is not an error: the input is then read through the descriptor.
      if (map != MAP_FAILED) {
        ::madvise(map, input->size_, MADV_SEQUENTIAL);
        input->map_ = map;
        input->mapped_ = true;
      }
    }
  }
  return input;
}

InputFile::~InputFile() {
  // The stream goes first, as it refers to the mapping or descriptor released below.
  stream_.reset();
  if (map_ != nullptr) ::munmap(map_, size_);
  if (owns_fd_) ::close(fd_);
}

bool InputFile::ReadAll(std::string_view* bytes, std::string* error, uint64_t limit) {
  if (mapped_) {
    *bytes = std::string_view(static_cast<const char*>(map_), map_ == nullptr ? 0 : size_);
    return true;
  }
  constexpr size_t kChunk = size_t{1} << 20;
  for (;;) {
    const size_t used = buffer_.size();
    // Grows by a full chunk to read in place, then trims to what arrived, so buffer_ holds only
    // bytes read.
    buffer_.resize(used + kChunk);
    const ssize_t got = ::read(fd_, buffer_.data() + used, kChunk);
    if (got < 0 && errno == EINTR) {
      buffer_.resize(used);
      continue;
    }
    if (got < 0) {
      buffer_.resize(used);
      *error = name_ + ": read failed: " + std::strerror(errno);
      return false;
    }
    buffer_.resize(used + static_cast<size_t>(got));
    if (got == 0) break;
    // Tested after each read, so exactly limit bytes pass and the buffer exceeds the limit by at
    // most one chunk.
    if (buffer_.size() > limit) {
      too_large_ = true;
      *error = name_ + ": more than " + std::to_string(limit) + " bytes, beyond the protobuf runtime's 2 GiB limit";
      return false;
    }
  }
  *bytes = buffer_;
  return true;
}

google::protobuf::io::ZeroCopyInputStream* InputFile::stream() {
  if (!stream_) {
    if (mapped_) {
      stream_ = std::make_unique<MappedInputStream>(static_cast<const char*>(map_), map_ == nullptr ? 0 : size_);
    } else {
      stream_ = std::make_unique<google::protobuf::io::FileInputStream>(fd_, 1 << 20);
    }
  }
  return stream_.get();
}

}  // namespace qarnmsg
