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

#include "qarnmessages/chunked.h"

namespace qarnmsg {

struct MergedChunks {
  std::unique_ptr<google::protobuf::Message> message;  // null on failure
  uint64_t chunks = 0;
  uint64_t bytes = 0;  // of the chunked stream
  // One line naming the chunk and the stream offset when a chunk is cut
  // short or does not parse: "chunk 2: offset 812: ...".
  std::string error;
};

// Reads the chunks as the delimited stream they are, holding the record and
// one chunk. `each`, when set, sees every chunk and its offset before it is
// merged; `progress` hears the bytes read now and then. A stream without
// chunks is an error: even an empty record is one chunk. `first_pass`, when
// set, is the same input again: walked first, it gives every list its
// length, so that merging does not grow lists by doubling them.
MergedChunks MergeChunks(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                         const std::function<void(std::string_view chunk, uint64_t offset)>& each = {},
                         const std::function<void(uint64_t)>& progress = {},
                         google::protobuf::io::ZeroCopyInputStream* first_pass = nullptr);

// "chunk 3: offset 812: Messages.Variables.bool_values would hold ...": a
// list that the first pass of the merge found too long.
std::string DescribeRefusal(const qarn::ChunkMerger& merger);

}  // namespace qarnmsg
