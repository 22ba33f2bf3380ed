// A record's wire bytes cut into chunks without a message: the chunked
// writer's rules (qarnmessages/chunked.h) applied to the bytes, for records
// of any size that no message could hold.
#pragma once

#include <cstdint>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "qarnmessages/chunked.h"

namespace qarnmsg {

// `wire` is a record of `type` in the form the runtime serializes (fields
// in number order, packed lists, no unknown fields), as the fast encoders
// write it, of a type the direct writers handle. Writes the bytes that
// qarn::WriteChunked writes for the message it holds, with the same
// refusals and status.
qarn::ChunkedStatus WriteWireChunks(const google::protobuf::Descriptor* type, std::string_view wire,
                                    google::protobuf::io::ZeroCopyOutputStream* out, uint64_t chunk_bytes);

}  // namespace qarnmsg
