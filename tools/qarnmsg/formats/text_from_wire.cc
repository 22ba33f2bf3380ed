#include <string_view>

#include "formats/direct_writers.h"
#include "formats/scalar_writer.h"
#include "formats/text_strings.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;

class TextWriter {
 public:
  TextWriter(bool single_line, bool utf8, WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out)
      : single_line_(single_line), utf8_(utf8), tables_(tables), consumed_(consumed), out_(out) {}

  // Fields of one message at `depth`, its body between `p` and `end`.
  void WriteMessage(const Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth) {
    const WireFieldTable& table = tables_->Of(type);
    while (p < end && !out_->failed()) {
      consumed_->Reached(p);
      const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
      const int wire_type = static_cast<int>(tag & 7);
      const WireField* field = table.Find(tag >> 3, wire_type);
      if (field == nullptr) {
        p = wire::SkipValue(tag, p);
        continue;
      }
      if (field->kind == ValueKind::kMessage) {
        const uint64_t length = wire::ReadVarint(&p);
        StartLine(field, depth);
        out_->Write(single_line_ ? " {" : " {\n");
        WriteMessage(field->field->message_type(), p, p + length, depth + 1);
        if (!single_line_) out_->WriteSpaces(2 * depth);
        out_->Write(single_line_ ? " }" : "}\n");
        p += length;
      } else if (field->kind == ValueKind::kString || field->kind == ValueKind::kBytes) {
        const uint64_t length = wire::ReadVarint(&p);
        if (length > 0 || field->repeated || field->presence) {
          StartLine(field, depth);
          out_->Write(": ");
          WriteTextString(std::string_view(reinterpret_cast<const char*>(p), length), out_,
                          utf8_ && field->kind == ValueKind::kString);
          EndLine();
        }
        p += length;
      } else if (wire_type == 2) {
        const uint64_t length = wire::ReadVarint(&p);
        const uint8_t* const block_end = p + length;
        while (p < block_end && !out_->failed()) {
          consumed_->Reached(p);
          WriteScalarLine(field, wire::ReadScalar(field->wire_type, &p), depth);
        }
      } else {
        const uint64_t raw = wire::ReadScalar(wire_type, &p);
        if (field->repeated || field->presence || !wire::IsDefault(field->kind, raw)) {
          WriteScalarLine(field, raw, depth);
        }
      }
    }
  }

 private:
  // On one line the runtime ends every field with a space, the last one
  // too; here a space goes before every field but the first.
  void StartLine(const WireField* field, size_t depth) {
    if (!single_line_) {
      out_->WriteSpaces(2 * depth);
    } else if (!first_) {
      out_->Write(' ');
    }
    first_ = false;
    out_->Write(field->field->name());
  }

  void EndLine() {
    if (!single_line_) out_->Write('\n');
  }

  void WriteScalarLine(const WireField* field, uint64_t raw, size_t depth) {
    StartLine(field, depth);
    out_->Write(": ");
    WriteScalar<false>(field->kind, raw, out_);
    EndLine();
  }

  const bool single_line_;
  const bool utf8_;
  bool first_ = true;
  WireFieldTables* const tables_;
  ConsumedBytes* const consumed_;
  StreamWriter* const out_;
};

}  // namespace

void WriteTextFromWire(const Descriptor* type, std::string_view bytes, bool single_line, bool utf8,
                       WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  TextWriter(single_line, utf8, tables, consumed, out).WriteMessage(type, begin, begin + bytes.size(), 0);
}

}  // namespace qarnmsg
