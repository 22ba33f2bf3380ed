// The values of one occurrence of a list on the wire: a packed block, or
// one unpacked element, with its key. The walk has checked it.
#pragma once

#include <cstdint>

#include <google/protobuf/descriptor.h>

#include "qarnmessages/arrays.h"

namespace qarn::wire_values {

// Decodes the `elements` values of the occurrence that starts with its key
// at `occurrence` into `sink`.
void Decode(const google::protobuf::FieldDescriptor* field, const char* occurrence, uint64_t elements,
            ValueSink* sink);

// The payload of a packed block of fixed-width elements, which is the array
// on a little-endian machine; null for any other occurrence.
const char* FixedWidthBlock(const google::protobuf::FieldDescriptor* field, const char* occurrence);

}  // namespace qarn::wire_values
