#include <string_view>

#include "formats/direct_writers.h"
#include "formats/printed_fields.h"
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
    WritePrintedFields(tables_->Of(type), p, end, consumed_, *out_, this, &depth);
  }

  void OnField(const WireField*, const size_t*) {}

  void OnMessage(const WireField* field, const uint8_t* p, const uint8_t* end, const size_t* depth) {
    StartLine(field, *depth);
    out_->Write(single_line_ ? " {" : " {\n");
    WriteMessage(field->field->message_type(), p, end, *depth + 1);
    if (!single_line_) out_->WriteSpaces(2 * *depth);
    out_->Write(single_line_ ? " }" : "}\n");
  }

  void OnString(const WireField* field, std::string_view value, const size_t* depth) {
    StartLine(field, *depth);
    out_->Write(": ");
    WriteTextString(value, out_, utf8_ && field->kind == ValueKind::kString);
    EndLine();
  }

  void OnScalar(const WireField* field, uint64_t raw, const size_t* depth) {
    StartLine(field, *depth);
    out_->Write(": ");
    WriteScalar<false>(field->kind, raw, out_);
    EndLine();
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
