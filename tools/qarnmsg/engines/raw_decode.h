// Reading a record with no schema: every field by number, with its offset
// and wire type; length-delimited values as a sub-message when they read
// as one, else as a string or bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

struct RawDecodeResult {
  bool ok = false;
  bool output_failed = false;
  std::string error;  // one line with the offset, when !ok
};

// Writes one line per field, nested values indented, for example
//   1: 150  # @0 varint
//   2 {  # @3 len 2, message
//     1: 1  # @5 varint
//   }
// Sub-messages deeper than the runtime's recursion limit are shown as
// bytes. A record that does not read as a message writes nothing.
RawDecodeResult RawDecode(std::string_view bytes, google::protobuf::io::ZeroCopyOutputStream* out);

}  // namespace qarnmsg
