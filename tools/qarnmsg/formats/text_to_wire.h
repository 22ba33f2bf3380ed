// Text format read token by token and written straight to a record's wire
// bytes, as the runtime would serialize the message its parser builds.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "formats/named_fields.h"
#include "formats/wire_buffer.h"

namespace qarnmsg {

// For a type the direct writers handle (DirectlyWritable). False when the
// text holds anything left to the runtime's parser: every error, and what
// is valid but not plain (fields out of number order or given twice,
// comments aside any syntax the printer does not write, unusual escapes,
// nesting past the recursion limit, invalid UTF-8 in a string); `out` then
// holds nothing of use. `consumed` hears now and then how far the text has
// been read.
bool EncodeTextToWire(const google::protobuf::Descriptor* type, std::string_view text, NamedFieldTables* tables,
                      const std::function<void(uint64_t)>& consumed, WireBuffer* out);

}  // namespace qarnmsg
