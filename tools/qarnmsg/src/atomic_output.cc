/*
 * Opens an output that is either written in place (standard output, a device, a pipe) or gathered
 * in a temporary file that a rename puts over the target. Open chooses, and a non-empty temp_
 * tells Commit and the destructor of the second case. Commit has to follow the last write; without
 * it the destructor removes the temporary file and the target keeps its old content.
 */
#include "qarnmsg/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <google/protobuf/io/zero_copy_stream_impl.h>

namespace qarnmsg {

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file would get: 0666 less the process's umask.
mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is 0 for the whole process until the next line
  // puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::unique_ptr<AtomicOutput> AtomicOutput::Open(const std::string& path, std::string* error) {
  std::unique_ptr<AtomicOutput> output(new AtomicOutput);
  if (path.empty() || path == "-") {
    output->name_ = "<stdout>";
    output->fd_ = STDOUT_FILENO;
    output->stream_ = std::make_unique<google::protobuf::io::FileOutputStream>(STDOUT_FILENO);
    return output;
  }
  output->name_ = path;
  output->target_ = path;
  mode_t mode = NewFileMode();
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *error = path + ": is a directory";
      return nullptr;
    }
    // A rename would put a regular file in place of a device, pipe or
    // socket (as root, of /dev/null itself): those are written in place.
    if (!S_ISREG(status.st_mode)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        *error = path + ": cannot open for writing: " + std::strerror(errno);
        return nullptr;
      }
      output->fd_ = fd;
      auto stream = std::make_unique<google::protobuf::io::FileOutputStream>(fd);
      stream->SetCloseOnDelete(true);
      output->stream_ = std::move(stream);
      return output;
    }
    // mkostemp creates its file with mode 0600, so the old file's bits are carried over by the
    // fchmod below.
    mode = status.st_mode & 07777;
  }
  const std::string directory = DirectoryOf(path);
  std::string temp = directory + "/." + BaseOf(path) + ".qarnmsg-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot create a temporary file in " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  output->fd_ = fd;
  // mkostemp has filled in the X's by now; from here on the destructor removes the file.
  output->temp_ = temp;
  ::fchmod(fd, mode);
  auto stream = std::make_unique<google::protobuf::io::FileOutputStream>(fd);
  stream->SetCloseOnDelete(true);
  output->stream_ = std::move(stream);
  return output;
}

AtomicOutput::~AtomicOutput() {
  // The stream goes first, because deleting it may still flush to the file.
  stream_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicOutput::Commit(std::string* error) {
  auto* file = static_cast<google::protobuf::io::FileOutputStream*>(stream_.get());
  if (temp_.empty()) {
    if (!file->Flush()) {
      *error = name_ + ": write failed: " + std::strerror(file->GetErrno());
      return false;
    }
    return true;
  }
  // Synced before the rename, so that a crash does not leave the target's name on content that
  // never reached the disk.
  const bool written = file->Flush() && ::fsync(fd_) == 0;
  // A failed flush is recorded in the stream, a failed fsync only in errno.
  int code = written ? 0 : (file->GetErrno() != 0 ? file->GetErrno() : errno);
  // Close marks the stream closed even when it fails; closing again would trip a check.
  const bool closed = file->Close();
  file->SetCloseOnDelete(false);
  if (written && !closed) code = file->GetErrno();
  if (code != 0) {
    *error = name_ + ": write failed: " + std::strerror(code);
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = name_ + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  temp_.clear();
  return true;
}

}  // namespace qarnmsg
