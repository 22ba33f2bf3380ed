// What every reader of a chunked record in the tool says of an input
// without chunks.
#pragma once

namespace qarnmsg {

inline constexpr const char* kNoChunkError = "the input holds no chunk: even an empty record is one chunk of 0 bytes";

}  // namespace qarnmsg
