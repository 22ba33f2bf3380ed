// A parsed message printed as the direct writers print the wire: the path
// for what they do not take (wire out of order, a field path, merged chunks).
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "base/format.h"

namespace qarnmsg {

// Shortest round-trip numbers; `compact` on one line without a line end;
// with `utf8`, text strings keep their UTF-8. False when `out` failed.
bool PrintParsed(const google::protobuf::Message& message, Format format, bool compact, bool utf8,
                 google::protobuf::io::ZeroCopyOutputStream* out);

}  // namespace qarnmsg
