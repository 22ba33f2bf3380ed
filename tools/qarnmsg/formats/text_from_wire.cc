#include <string_view>
#include <vector>

#include "formats/direct_writers.h"
#include "formats/scalar_writer.h"
#include "formats/text_strings.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;

class TextChunks : public ChunkedRecordWriter {
 public:
  TextChunks(const Descriptor* type, bool single_line, bool utf8, WireFieldTables* tables, StreamWriter* out)
      : type_(type), single_line_(single_line), utf8_(utf8), tables_(tables), out_(out) {}

  void Add(std::string_view chunk, ConsumedBytes* consumed) override {
    consumed_ = consumed;
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(chunk.data());
    WriteMessage(type_, begin, begin + chunk.size(), 0, true);
  }

  void Finish() override { CloseFrom(0); }

 private:
  // Fields of one message at `depth`. `continuing`: the message was left
  // open by the chunk before, and its first field may enter again the
  // sub-message that chunk ended in.
  void WriteMessage(const Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth, bool continuing) {
    const WireFieldTable& table = tables_->Of(type);
    bool first = true;
    while (p < end && !out_->failed()) {
      consumed_->Reached(p);
      const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
      const int wire_type = static_cast<int>(tag & 7);
      const WireField* field = table.Find(tag >> 3, wire_type);
      if (field == nullptr) {
        p = wire::SkipValue(tag, p);
        continue;
      }
      const bool continues = first && continuing && open_.size() > depth && open_[depth] == field &&
                             !field->repeated;
      first = false;
      if (!continues) CloseFrom(depth);
      if (field->kind == ValueKind::kMessage) {
        const uint64_t length = wire::ReadVarint(&p);
        if (!continues) {
          StartLine(field, depth);
          out_->Write(single_line_ ? " {" : " {\n");
          open_.push_back(field);
        }
        WriteMessage(field->field->message_type(), p, p + length, depth + 1, continues);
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

  // Closes the sub-messages open at `depth` and below, deepest first; the
  // one at depth d was opened on a line at depth d.
  void CloseFrom(size_t depth) {
    while (open_.size() > depth) {
      open_.pop_back();
      if (!single_line_) out_->WriteSpaces(2 * open_.size());
      out_->Write(single_line_ ? " }" : "}\n");
    }
  }

  // On one line a space goes before every field but the first.
  void StartLine(const WireField* field, size_t depth) {
    if (!single_line_) {
      out_->WriteSpaces(2 * depth);
    } else if (!first_line_) {
      out_->Write(' ');
    }
    first_line_ = false;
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

  const Descriptor* const type_;
  const bool single_line_;
  const bool utf8_;
  bool first_line_ = true;
  WireFieldTables* const tables_;
  ConsumedBytes* consumed_ = nullptr;  // of the chunk being written
  StreamWriter* const out_;
  // The sub-message fields open from the root down: open_[d] is a field of
  // the message at depth d.
  std::vector<const WireField*> open_;
};

}  // namespace

void WriteTextFromWire(const Descriptor* type, std::string_view bytes, bool single_line, bool utf8,
                       WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out) {
  TextChunks writer(type, single_line, utf8, tables, out);
  writer.Add(bytes, consumed);
  writer.Finish();
}

std::unique_ptr<ChunkedRecordWriter> TextChunkWriter(const Descriptor* type, bool single_line, bool utf8,
                                                     WireFieldTables* tables, StreamWriter* out) {
  return std::make_unique<TextChunks>(type, single_line, utf8, tables, out);
}

}  // namespace qarnmsg
