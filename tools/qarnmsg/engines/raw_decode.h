// Reading a record with no schema: every field by number, with its offset
// and wire type; length-delimited values as a sub-message when they read
// as one, else as a string or bytes.
#pragma once

#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

#include "engines/codec_result.h"
#include "engines/record_selection.h"

namespace qarnmsg {

// Writes one line per field, nested values indented, for example
//   1: 150  # @0 varint
//   2 {  # @3 len 2, message
//     1: 1  # @5 varint
//   }
// Sub-messages deeper than the runtime's recursion limit are shown as
// bytes. A record that does not read as a message writes nothing and fails
// with one line that starts at its offset; a whole record counts as one.
CodecResult RawDecode(std::string_view bytes, google::protobuf::io::ZeroCopyOutputStream* out);

// The selected records of a delimited stream, each under a line that says
// where it lies ("# record 3 @412, 97 bytes"); the offsets of its fields
// count from the record's first byte.
CodecResult RawDecodeDelimited(google::protobuf::io::ZeroCopyInputStream* in,
                               google::protobuf::io::ZeroCopyOutputStream* out, const RecordSelection& selection);

}  // namespace qarnmsg
