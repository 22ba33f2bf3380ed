// The walk that both direct writers take over a canonical record, chunk by
// chunk: the fields in wire order, unknown ones skipped, and of the rest
// only what the runtime's printers print. A singular field without presence
// is left out at its default (zero, or an empty string or bytes); every
// element of a repeated field is printed, a packed block element by element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "formats/direct_writers.h"
#include "io/stream_writer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

// What the walk reads with and stops on; passed by value, so that the
// writers' stores cannot make the compiler load it again for each field.
struct FieldWalk {
  WireFieldTables* tables;
  ConsumedBytes* consumed;
  const StreamWriter* out;
};

// Walks the fields of one message, of `table`'s type, at `depth` between
// `p` and `end`; the
// root is at depth 0. `continuing`: the message was left open by the chunk
// before, and its first field may enter again the sub-message that chunk
// ended in. `writer` spells what it hears:
//   OpenIn(depth)                the sub-message field left open in the
//                                message at `depth`, or null
//   Leave(field, depth)          a field of that message that does not
//                                enter the open sub-message again starts
//   OpenMessage(field, depth)    a sub-message starts (not on re-entry)
//   OnString(field, value, depth), OnScalar(field, raw, depth)
//                                a string or bytes value; a number or bool
//                                as read from the wire
template <typename Writer>
void WalkPrintedFields(FieldWalk walk, Writer* writer, const WireFieldTable& table, const uint8_t* p,
                       const uint8_t* end, size_t depth, bool continuing) {
  bool first = true;
  while (p < end && !walk.out->failed()) {
    walk.consumed->Reached(p);
    const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
    const int wire_type = static_cast<int>(tag & 7);
    const WireField* field = table.Find(tag >> 3, wire_type);
    if (field == nullptr) {
      p = wire::SkipValue(tag, p);
      continue;
    }
    const bool continues = first && continuing && !field->repeated && writer->OpenIn(depth) == field;
    first = false;
    if (!continues) writer->Leave(field, depth);
    if (field->kind == ValueKind::kMessage) {
      const uint64_t length = wire::ReadVarint(&p);
      if (!continues) writer->OpenMessage(field, depth);
      WalkPrintedFields(walk, writer, walk.tables->OfMessage(*field), p, p + length, depth + 1, continues);
      p += length;
    } else if (field->kind == ValueKind::kString || field->kind == ValueKind::kBytes) {
      const uint64_t length = wire::ReadVarint(&p);
      if (length > 0 || field->repeated || field->presence) {
        writer->OnString(field, std::string_view(reinterpret_cast<const char*>(p), length), depth);
      }
      p += length;
    } else if (wire_type == 2) {
      const uint64_t length = wire::ReadVarint(&p);
      const uint8_t* const block_end = p + length;
      while (p < block_end && !walk.out->failed()) {
        walk.consumed->Reached(p);
        writer->OnScalar(field, wire::ReadScalar(field->wire_type, &p), depth);
      }
    } else {
      const uint64_t raw = wire::ReadScalar(wire_type, &p);
      if (field->repeated || field->presence || !wire::IsDefault(field->kind, raw)) {
        writer->OnScalar(field, raw, depth);
      }
    }
  }
}

}  // namespace qarnmsg
