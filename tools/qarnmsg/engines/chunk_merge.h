// A chunked record read back whole: each chunk is a partial record of the
// same type, and merging them in order rebuilds the record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "io/input_file.h"
#include "qarnmessages/chunked.h"

namespace qarnmsg {

// Opens the input again for a pass ahead of the one being read, or gives
// null for an input that can be read only once.
using InputPass = std::function<std::unique_ptr<google::protobuf::io::ZeroCopyInputStream>()>;

struct MergedChunks {
  std::unique_ptr<google::protobuf::Message> message;
  uint64_t chunks = 0;
};

// Reads the chunks as the delimited stream they are, holding the record and
// one chunk, and returns the merged record. A chunk cut short or that does
// not parse, and a stream without chunks (even an empty record is one
// chunk), throw an invalid-input ToolError of one line naming the chunk and
// the stream offset: "chunk 2: offset 812: ...". `each`, when set, sees
// every chunk and its offset before it is merged; `progress` hears the bytes
// read now and then. `first_pass`, when set, is the same input again:
// walked first, it gives every list its length, so that merging does not
// grow lists by doubling them.
MergedChunks MergeChunks(
    const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
    const std::function<void(std::string_view chunk, uint64_t offset)>& each = {},
    const std::function<void(uint64_t)>& progress = {},
    google::protobuf::io::ZeroCopyInputStream* first_pass = nullptr);

// MergeChunks over a whole input, with a first pass when it has one. A
// failure names the input first, and a file that changed while it was read
// is the I/O error, whatever the merge found.
MergedChunks MergeInputChunks(const google::protobuf::Descriptor* type, InputFile* input,
                              const std::function<void(uint64_t)>& progress = {});

// "chunk 3: offset 812: Messages.Variables.bool_values would hold ...": a
// list that the first pass of the merge found too long.
std::string DescribeRefusal(const qarn::ChunkMerger& merger);

}  // namespace qarnmsg
