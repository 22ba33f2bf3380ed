// String and bytes values as the runtime's text printer writes them.
#pragma once

#include <string_view>

#include "io/stream_writer.h"

namespace qarnmsg {

// Quoted, with C escapes and octal for control bytes and bytes from 0x7F
// up: the runtime's default, which reads back to the same bytes. With
// `utf8`, bytes from 0x80 up stay as they are, as the runtime's UTF-8
// escaping leaves them, for strings that people read.
void WriteTextString(std::string_view bytes, StreamWriter* out, bool utf8 = false);

}  // namespace qarnmsg
