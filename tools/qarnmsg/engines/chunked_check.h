// check --chunked: every chunk checked as a record of a stream, and the size
// of the record they merge into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <google/protobuf/descriptor.h>

#include "engines/check.h"
#include "engines/chunk_merge.h"

namespace qarnmsg {

class ChunkContinuation;

// Every chunk of `in` checked, and each that checks out added to
// `continuation`: two walks through each chunk, behind both of which
// `done_with`, when set, hears the stream's bytes in [begin, end) passed,
// for a mapped input to give their pages back.
CheckResult CheckContinuing(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                            const std::function<void(uint64_t)>& progress,
                            const std::function<void(uint64_t begin, uint64_t end)>& done_with,
                            ChunkContinuation* continuation);

struct ChunkedCheck {
  CheckResult result;
  uint64_t merged_bytes = 0;  // when result.ok
};

// Chunks that continue each other in order (as our writer cuts a record)
// are checked and sized in one pass through `another_pass`, in the memory of
// one chunk; any other stream, and an input that can be read only once, is
// merged as it is checked through `in`, holding the record. A stream without
// chunks, and a list the merge refuses, are invalid-input ToolErrors that
// start with `name`. `done_with` as for CheckContinuing.
ChunkedCheck CheckChunked(const google::protobuf::Descriptor* type, const std::string& name,
                          google::protobuf::io::ZeroCopyInputStream* in, const InputPass& another_pass,
                          const std::function<void(uint64_t)>& progress = {},
                          const std::function<void(uint64_t begin, uint64_t end)>& done_with = {});

}  // namespace qarnmsg
