/*
 * Collects a stream's bytes in an unnamed temporary file and hands them back as one read-only
 * mapping. The constructor picks the folder and opens the descriptor; writes append through it and
 * add to a byte count, which is later the length mapped. A failure to create, write or map throws
 * IoError through Fail.
 */
#include "io/spool_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/limits.h"
#include "base/tool_error.h"
#include "io/signal_cleanup.h"

namespace qarnmsg {

namespace {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// O_TMPFILE leaves no name at all. Where the file system refuses it, a
// name is created and removed with every signal blocked; only SIGKILL,
// which cannot be blocked, could fall between the two.
int CreateUnnamed(const std::string& folder, int* error) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  *error = errno;
  // EISDIR comes from kernels that do not know O_TMPFILE and see only a folder opened for writing;
  // any other error, such as a missing folder, is final.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string name = folder + "/.qarnmsg-spool-XXXXXX";
  int named = -1;
  WithSignalsBlocked([&] {
    // errno is saved at once, since unlink and restoring the signal mask may change it.
    named = ::mkostemp(name.data(), O_CLOEXEC);
    *error = errno;
    if (named >= 0) ::unlink(name.c_str());
  });
  return named;
}

}  // namespace

SpoolFile::SpoolFile(std::string input) : input_(std::move(input)), folder_(TemporaryFolder()) {
  int error = 0;
  fd_ = CreateUnnamed(folder_, &error);
  if (fd_ < 0) Fail("cannot create a temporary file", error);
}

SpoolFile::~SpoolFile() { ::close(fd_); }

void SpoolFile::Write(const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write a temporary file", errno);
    }
    // A short write is no error: the loop goes on with the rest, and size_ counts only what the
    // file took.
    at += written;
    size -= static_cast<size_t>(written);
    size_ += static_cast<uint64_t>(written);
  }
}

// mmap refuses a length of zero, so at least one byte must have been written.
const char* SpoolFile::Map(void** mapping) const {
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) Fail("cannot map a temporary file", errno);
  ::madvise(mapped, size_, MADV_SEQUENTIAL);
  *mapping = mapped;
  return static_cast<const char*>(mapped);
}

void SpoolFile::Fail(const std::string& what, int error) const {
  throw IoError(input_ + ": " + what + " in " + folder_ + " (a stream past " +
                std::to_string(kHeldStreamBytes >> 20) + " MiB is held there, to be read as a mapped file): " +
                std::strerror(error));
}

}  // namespace qarnmsg
