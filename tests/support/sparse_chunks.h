// Chunked records of more list elements than a repeated field holds, as
// sparse files: each chunk a packed list of false values, whose zeros the
// file system gives for free.
#pragma once

#include <cstdint>
#include <string>

namespace qarn::test {

// Writes at `path` a chunked Messages.Variables whose chunks carry
// `elements` bool_values in all, `per_chunk` at most in each. Returns the
// file's size; aborts the test binary if the file cannot be written.
uint64_t WriteSparseBoolChunks(const std::string& path, uint64_t elements, uint64_t per_chunk);

// 64 Mi elements a chunk, as the default chunk size gives.
inline constexpr uint64_t kBoolsPerChunk = uint64_t{64} << 20;

}  // namespace qarn::test
