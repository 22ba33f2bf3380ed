#include "io/atomic_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/signal_cleanup.h"
#include "io/temp_name.h"

namespace qarnmsg {

namespace {

// The mode a new file would get: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string SystemError(const std::string& path, const char* what, int code) {
  return path + ": " + what + ": " + std::strerror(code);
}

// The name that a dangling symbolic link points to, as a redirection
// would create it; `path` itself when it is no link.
std::string FollowDanglingLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    if (length < 0) return path;
    const std::string target(link, static_cast<size_t>(length));
    path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return path;
}

}  // namespace

std::unique_ptr<AtomicOutput> AtomicOutput::Open(const std::string& path) {
  std::unique_ptr<AtomicOutput> output(new AtomicOutput);
  if (path.empty() || path == "-") {
    output->name_ = "<stdout>";
    output->fd_ = STDOUT_FILENO;
    output->stream_ = std::make_unique<google::protobuf::io::FileOutputStream>(STDOUT_FILENO);
    return output;
  }
  output->name_ = path;
  mode_t mode = NewFileMode();
  struct stat status {};
  bool replaces = false;
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw IoError(path + ": is a directory");
    char* real = S_ISREG(status.st_mode) ? ::realpath(path.c_str(), nullptr) : nullptr;
    struct stat real_status {};
    const bool resolved = real != nullptr && ::stat(real, &real_status) == 0 &&
                          real_status.st_dev == status.st_dev && real_status.st_ino == status.st_ino;
    if (resolved) output->target_ = real;
    std::free(real);
    // A rename would put a regular file in place of a device, pipe or
    // socket (as root, of /dev/null itself), and a file reached through a
    // link that names no path (/proc/self/fd/1 of a deleted file) cannot be
    // renamed over: those are written in place.
    if (!resolved) {
      const int flags = O_WRONLY | O_CLOEXEC | (S_ISREG(status.st_mode) ? O_TRUNC : 0);
      const int fd = ::open(path.c_str(), flags);
      if (fd < 0) throw IoError(SystemError(path, "cannot open for writing", errno));
      output->fd_ = fd;
      output->stream_ = std::make_unique<google::protobuf::io::FileOutputStream>(fd);
      output->stream_->SetCloseOnDelete(true);
      return output;
    }
    mode = status.st_mode & 07777;
    replaces = true;
  } else if (errno == ENOENT) {
    output->target_ = FollowDanglingLinks(path);
  } else {
    throw IoError(SystemError(path, "cannot write", errno));
  }
  const std::string directory = DirectoryOf(output->target_);
  std::string temp = TempNameBeside(output->target_);
  int fd = -1;
  int error = 0;
  WithSignalsBlocked([&] {
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    error = errno;
    if (fd >= 0) RemoveOnSignal(temp);
  });
  if (fd < 0) {
    throw IoError(SystemError(path, ("cannot create a temporary file in " + directory).c_str(), error) +
                  " (to write it in place, redirect standard output to it)");
  }
  output->fd_ = fd;
  output->temp_ = temp;
  // Keeping the owner needs privileges; keep at least the group when allowed.
  if (replaces && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), status.st_gid);
  }
  ::fchmod(fd, mode);
  output->stream_ = std::make_unique<google::protobuf::io::FileOutputStream>(fd);
  output->stream_->SetCloseOnDelete(true);
  return output;
}

AtomicOutput::~AtomicOutput() {
  stream_.reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    ForgetOnSignal();
  }
}

google::protobuf::io::ZeroCopyOutputStream* AtomicOutput::stream() { return stream_.get(); }

void AtomicOutput::Write(std::string_view text) {
  while (!text.empty()) {
    void* buffer = nullptr;
    int size = 0;
    if (!stream_->Next(&buffer, &size)) throw WriteError();
    const size_t taken = std::min(text.size(), static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), taken);
    stream_->BackUp(size - static_cast<int>(taken));
    text.remove_prefix(taken);
  }
}

ToolError AtomicOutput::WriteError() const {
  const int code = stream_->GetErrno();
  return IoError(code != 0 ? SystemError(name_, "write failed", code) : name_ + ": write failed");
}

void AtomicOutput::Commit() {
  if (!stream_->Flush()) throw WriteError();
  if (temp_.empty()) return;
  if (::fsync(fd_) != 0) throw IoError(SystemError(name_, "write failed", errno));
  // Close marks the stream closed even when it fails; closing again would trip a check.
  const bool closed = stream_->Close();
  stream_->SetCloseOnDelete(false);
  if (!closed) throw WriteError();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw IoError(SystemError(name_, "cannot replace", errno));
  temp_.clear();
  ForgetOnSignal();
}

}  // namespace qarnmsg
