// JSON read token by token and written straight to a record's wire bytes,
// as the runtime would serialize the message the tool's JSON reader builds.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "formats/named_fields.h"
#include "formats/wire_buffer.h"

namespace qarnmsg {

// For a type the direct writers handle (DirectlyWritable). False when the
// JSON holds anything left to the tool's JSON reader: every error, and
// what is valid but not the plain JSON the printer writes (keys out of
// number order or twice, null, numbers in quotes or in another form than
// the printer's, base64 other than its padded form, nesting past the
// recursion limit, invalid UTF-8); `out` then holds nothing of use.
// `consumed` hears now and then how far the JSON has been read.
bool EncodeJsonToWire(const google::protobuf::Descriptor* type, std::string_view json, NamedFieldTables* tables,
                      const std::function<void(uint64_t)>& consumed, WireBuffer* out);

}  // namespace qarnmsg
