#include "io/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/limits.h"
#include "base/tool_error.h"
#include "io/signal_cleanup.h"
#include "io/spool_file.h"

namespace qarnmsg {

namespace {

// Hands out a mapping in windows; unlike ArrayInputStream it takes sizes
// beyond 2 GiB, which a stream of records may reach. The mapping is private
// and read-only, so dropping the pages already read loses nothing: should
// they be touched again, the kernel reads them back from the file. A
// caller's own memory is never given back.
class MappedInputStream : public ContiguousInputStream {
 public:
  MappedInputStream(const char* data, uint64_t size, bool give_back = true)
      : data_(data), size_(size), page_(static_cast<uint64_t>(::sysconf(_SC_PAGESIZE))), give_back_(give_back) {}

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
    position_ -= static_cast<uint64_t>(count);
  }
  bool Skip(int count) override {
    const uint64_t left = size_ - position_;
    position_ += std::min<uint64_t>(left, static_cast<uint64_t>(count));
    return static_cast<uint64_t>(count) <= left;
  }
  int64_t ByteCount() const override { return static_cast<int64_t>(position_); }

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
    if (!give_back_) return;
    const uint64_t end = position_ / page_ * page_;
    if (end <= released_) return;
    ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

  const char* data_;
  uint64_t size_;
  uint64_t page_;
  bool give_back_;
  uint64_t position_ = 0;
  uint64_t released_ = 0;
};

// Reads a descriptor through the runtime's buffering adaptor. A failed
// read throws: returning false would make the runtime's stream report the
// end of the input.
class DescriptorReader : public google::protobuf::io::CopyingInputStream {
 public:
  DescriptorReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  int Read(void* buffer, int size) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(size));
      if (got >= 0) return static_cast<int>(got);
      if (errno != EINTR) throw IoError(name_ + ": read failed: " + std::strerror(errno));
    }
  }

 private:
  int fd_;
  std::string name_;
};

std::string OpenError(const std::string& name, int error) {
  if (error == ENOENT) return name + ": no such file";
  if (error == EACCES) return name + ": permission denied";
  return name + ": cannot open: " + std::strerror(error);
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::unique_ptr<ContiguousInputStream> MemoryInputStream(std::string_view bytes) {
  return std::make_unique<MappedInputStream>(bytes.data(), bytes.size(), false);
}

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, std::string* error) {
  try {
    return OpenOrThrow(path);
  } catch (const ToolError& failure) {
    *error = failure.what();
    return nullptr;
  }
}

std::unique_ptr<InputFile> InputFile::OpenOrThrow(const std::string& path) {
  std::unique_ptr<InputFile> input(new InputFile);
  if (path.empty() || path == "-") {
    input->name_ = "<stdin>";
    input->fd_ = STDIN_FILENO;
  } else {
    input->name_ = path;
    input->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input->fd_ < 0) throw IoError(OpenError(path, errno));
    input->owns_fd_ = true;
  }
  struct stat& status = input->opened_;
  if (::fstat(input->fd_, &status) != 0) throw IoError(input->name_ + ": cannot read: " + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) throw IoError(input->name_ + ": is a directory, not a record file");
  // Files under /proc report size 0 and still have content: those are
  // streamed, as is standard input that is no file.
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return input;
  if (!input->owns_fd_) {
    // Standard input is read from where it stands, as `cat` would.
    const off_t at = ::lseek(input->fd_, 0, SEEK_CUR);
    if (at < 0) return input;
    input->start_offset_ = at;
  }
  const auto start = static_cast<uint64_t>(input->start_offset_);
  const auto length = static_cast<uint64_t>(status.st_size);
  input->size_ = length > start ? length - start : 0;
  if (input->size_ == 0) {
    input->mapped_ = true;
    return input;
  }
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t aligned = start / page * page;
  const uint64_t map_size = length - aligned;
  void* map = ::mmap(nullptr, map_size, PROT_READ, MAP_PRIVATE, input->fd_, static_cast<off_t>(aligned));
  if (map == MAP_FAILED) {
    input->size_ = 0;
    return input;
  }
  ::madvise(map, map_size, MADV_SEQUENTIAL);
  input->map_ = map;
  input->map_size_ = map_size;
  input->data_ = static_cast<const char*>(map) + (start - aligned);
  input->mapped_ = true;
  input->guard_ = GuardMapping(map, map_size, input->name_);
  return input;
}

InputFile::~InputFile() {
  stream_.reset();
  UnguardMapping(guard_);
  if (map_ != nullptr) ::munmap(map_, map_size_);
  // What was read of standard input is consumed, as by any reader.
  if (!owns_fd_ && mapped_) ::lseek(fd_, start_offset_ + static_cast<off_t>(size_), SEEK_SET);
  if (owns_fd_) ::close(fd_);
}

std::string_view InputFile::ReadAll(uint64_t limit) {
  if (map_ != nullptr || mapped_) return std::string_view(data_, size_);
  google::protobuf::io::ZeroCopyInputStream* in = stream();
  std::unique_ptr<SpoolFile> spool;
  uint64_t read = buffer_.size();
  const void* data = nullptr;
  int size = 0;
  while (in->Next(&data, &size)) {
    read += static_cast<uint64_t>(size);
    if (read > limit) {
      throw InvalidInput(name_ + ": more than " + std::to_string(limit) +
                         " bytes, beyond the protobuf runtime's 2 GiB limit");
    }
    if (!spool && read > kHeldStreamBytes) {
      spool = std::make_unique<SpoolFile>(name_);
      spool->Write(buffer_.data(), buffer_.size());
      std::string().swap(buffer_);
    }
    if (spool) {
      spool->Write(data, static_cast<size_t>(size));
    } else {
      buffer_.append(static_cast<const char*>(data), static_cast<size_t>(size));
    }
  }
  if (!spool) return buffer_;
  data_ = spool->Map(&map_);
  map_size_ = spool->size();
  size_ = map_size_;
  return std::string_view(data_, size_);
}

void InputFile::Release(uint64_t length) {
  if (map_ == nullptr) return;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(data_ - static_cast<const char*>(map_)) + length,
                                          map_size_) / page * page;
  // A second pass over the input starts again from its beginning.
  if (end < released_) released_ = 0;
  if (end == released_) return;
  ::madvise(static_cast<char*>(map_) + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

void InputFile::ReleaseRange(uint64_t begin, uint64_t end) const {
  if (map_ == nullptr) return;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const auto skipped = static_cast<uint64_t>(data_ - static_cast<const char*>(map_));
  const uint64_t first = std::min<uint64_t>(skipped + begin, map_size_) / page * page;
  const uint64_t last = std::min<uint64_t>(skipped + end, map_size_) / page * page;
  if (last > first) ::madvise(static_cast<char*>(map_) + first, last - first, MADV_DONTNEED);
}

void InputFile::CheckUnchanged() const {
  if (!mapped_) return;
  struct stat now {};
  if (::fstat(fd_, &now) != 0 || !SameVersion(now, opened_)) {
    throw IoError(name_ + ": changed while being read");
  }
}

google::protobuf::io::ZeroCopyInputStream* InputFile::stream() {
  if (!stream_) {
    if (mapped_) {
      stream_ = std::make_unique<MappedInputStream>(data_, size_);
    } else {
      auto adaptor = std::make_unique<google::protobuf::io::CopyingInputStreamAdaptor>(
          new DescriptorReader(fd_, name_), 1 << 20);
      adaptor->SetOwnsCopyingStream(true);
      stream_ = std::move(adaptor);
    }
  }
  return stream_.get();
}

std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> InputFile::FirstPass() const {
  if (!mapped_) return nullptr;
  return std::make_unique<MappedInputStream>(data_, size_);
}

}  // namespace qarnmsg
