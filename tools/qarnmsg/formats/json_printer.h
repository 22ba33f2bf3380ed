// JSON of a record, written while the record is walked: no copy of the
// whole output is ever held.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

namespace qarnmsg {

// How float and double values are written: as the runtime's printer does,
// or in the shortest form that reads back to the same value.
enum class JsonFloats { kRuntime, kShortest };

// Writes `message` byte for byte as the runtime's JSON printer does with
// proto field names: in whitespace mode, which ends in a newline as the
// runtime's does, or on one line (no trailing newline). Unlike the runtime's
// printer it takes records nested deeper than 64 levels and bytes fields of
// any size. False when `out` fails.
//
// Recursion follows the nesting, which the parser bounds (kRecursionLimit).
// Handles the shapes of the library's schema, which has no enum, map or
// well-known type: scalars, strings, bytes, repeated fields and
// sub-messages. Any of the three ends the process, on either path of the
// transcoder.
bool PrintJson(const google::protobuf::Message& message, bool single_line,
               google::protobuf::io::ZeroCopyOutputStream* out, JsonFloats floats = JsonFloats::kRuntime);

}  // namespace qarnmsg
