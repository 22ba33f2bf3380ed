/*
 * Writes only the few leading bytes of each chunk and leaves the list itself as a hole that reads
 * as zeros.
 */
#include "sparse_chunks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wire_bytes.h"

namespace qarn::test {

uint64_t WriteSparseBoolChunks(const std::string& path, uint64_t elements, uint64_t per_chunk) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  uint64_t offset = 0;
  // `per_chunk` must be above 0, or `left` would never shrink.
  for (uint64_t left = elements; left > 0;) {
    const uint64_t n = std::min(left, per_chunk);
    // bool_values is field 7: key 0x3A, then the list's length and zeros.
    const std::string list = "\x3a" + Varint(n);
    // For 2 elements the head is 04 3A 02, and `offset` moves on by 3 + 2 = 5.
    const std::string head = Varint(list.size() + n) + list;
    if (pwrite(fd, head.data(), head.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(head.size())) {
      std::abort();
    }
    offset += head.size() + n;
    left -= n;
  }
  // The last chunk's zeros lie past the last write, so the file has to be extended to cover them.
  if (ftruncate(fd, static_cast<off_t>(offset)) != 0 || close(fd) != 0) std::abort();
  return offset;
}

}  // namespace qarn::test
