// check --chunked: every chunk checked as a record of a stream, and the size
// of the record they merge into.
#pragma once

#include <cstdint>
#include <functional>

#include <google/protobuf/descriptor.h>

#include "engines/check.h"
#include "io/input_file.h"

namespace qarnmsg {

struct ChunkedCheck {
  CheckResult result;
  uint64_t merged_bytes = 0;  // when result.ok
};

// Chunks that continue each other in order (as our writer cuts a record)
// are checked and sized in one pass over a mapped input, in the memory of
// one chunk; any other stream, and an input that can be read only once, is
// merged as it is checked, holding the record. A stream without chunks, and
// a list the merge refuses, are invalid-input ToolErrors naming the input.
ChunkedCheck CheckChunkedInput(const google::protobuf::Descriptor* type, InputFile* input,
                               const std::function<void(uint64_t)>& progress);

}  // namespace qarnmsg
