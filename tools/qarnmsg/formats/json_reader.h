// Reading a record from JSON with the protobuf runtime's parser, mended
// where it falls short of the library: it takes one level of nested
// messages less than the library reads, it reads the token -0 as +0, and
// its errors span several lines without a reliable position.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

namespace qarnmsg {

// Parses one JSON record into `message`, which is cleared first. Accepts
// exactly what the runtime's JsonStringToMessage accepts (single-quoted
// strings, unquoted keys and trailing commas included) and gives the same
// record, except that a -0 number keeps its sign and that records nested
// kRecursionLimit messages deep are read; deeper ones are refused.
//
// Returns "" on success, else one line without the type name. It starts
// with "line L column C: " (1-based; columns count bytes, a tab advancing
// to the next multiple of 8 as in text-format errors) wherever the
// position is known: always for syntax errors, and for the first value the
// runtime refuses in a record of up to 16 MiB (it is searched for by
// parsing parts of the record again).
std::string ParseJsonRecord(std::string_view json, google::protobuf::Message* message);

}  // namespace qarnmsg
