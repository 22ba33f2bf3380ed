// String and bytes values as the runtime's text printer writes them.
#pragma once

#include <string_view>

#include "qarnmsg/stream_writer.h"

namespace qarnmsg {

// Quoted, with C escapes and octal for control bytes and bytes from 0x7F
// up: the runtime's default, which reads back to the same bytes.
void WriteTextString(std::string_view bytes, StreamWriter* out);

}  // namespace qarnmsg
