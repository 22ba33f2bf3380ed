// The walk that both direct writers take over a canonical record: the
// fields in wire order, unknown ones skipped, and of the rest only what the
// runtime's printers print. A singular field without presence is left out
// at its default (zero, or an empty string or bytes); every element of a
// repeated field is printed, a packed block element by element.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/direct_writers.h"
#include "io/stream_writer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

// `writer` hears, for the fields of one message between `p` and `end`:
//   OnField(field, level)              each known field as it comes, printed or not
//   OnMessage(field, p, end, level)    a sub-message, its body between p and end
//   OnString(field, value, level)      a string or bytes value
//   OnScalar(field, raw, level)        a number or bool, as read from the wire
// `level` is the writer's state for this message (its depth, its object).
template <typename Writer, typename Level>
void WritePrintedFields(const WireFieldTable& table, const uint8_t* p, const uint8_t* end, ConsumedBytes* consumed,
                        const StreamWriter& out, Writer* writer, Level* level) {
  while (p < end && !out.failed()) {
    consumed->Reached(p);
    const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
    const int wire_type = static_cast<int>(tag & 7);
    const WireField* field = table.Find(tag >> 3, wire_type);
    if (field == nullptr) {
      p = wire::SkipValue(tag, p);
      continue;
    }
    writer->OnField(field, level);
    if (field->kind == ValueKind::kMessage) {
      const uint64_t length = wire::ReadVarint(&p);
      writer->OnMessage(field, p, p + length, level);
      p += length;
    } else if (field->kind == ValueKind::kString || field->kind == ValueKind::kBytes) {
      const uint64_t length = wire::ReadVarint(&p);
      if (length > 0 || field->repeated || field->presence) {
        writer->OnString(field, std::string_view(reinterpret_cast<const char*>(p), length), level);
      }
      p += length;
    } else if (wire_type == 2) {
      const uint64_t length = wire::ReadVarint(&p);
      const uint8_t* const block_end = p + length;
      while (p < block_end && !out.failed()) {
        consumed->Reached(p);
        writer->OnScalar(field, wire::ReadScalar(field->wire_type, &p), level);
      }
    } else {
      const uint64_t raw = wire::ReadScalar(wire_type, &p);
      if (field->repeated || field->presence || !wire::IsDefault(field->kind, raw)) {
        writer->OnScalar(field, raw, level);
      }
    }
  }
}

}  // namespace qarnmsg
