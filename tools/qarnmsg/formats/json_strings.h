// String and bytes values as the runtime's JSON printer writes them.
#pragma once

#include <string_view>

#include "io/stream_writer.h"

namespace qarnmsg {

// A string field's value, quoted and escaped.
void WriteJsonString(std::string_view text, StreamWriter* out);

// A bytes field's value, quoted standard base64 with padding.
void WriteJsonBase64(std::string_view bytes, StreamWriter* out);

}  // namespace qarnmsg
