#include <cstring>
#include <string_view>
#include <vector>

#include "formats/direct_writers.h"
#include "formats/printed_fields.h"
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
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(chunk.data());
    WalkPrintedFields(FieldWalk{tables_, consumed, out_}, this, tables_->Of(type_), begin, begin + chunk.size(), 0, true);
  }

  void Finish() override { CloseFrom(0); }

  // What the walk calls.
  const WireField* OpenIn(size_t depth) const { return open_.size() > depth ? open_[depth] : nullptr; }

  void Leave(const WireField*, size_t depth) { CloseFrom(depth); }

  void OpenMessage(const WireField* field, size_t depth) {
    StartLine(field, depth);
    out_->Write(single_line_ ? " {" : " {\n");
    open_.push_back(field);
  }

  void OnString(const WireField* field, std::string_view value, size_t depth) {
    StartLine(field, depth);
    out_->Write(": ");
    WriteTextString(value, out_, utf8_ && field->kind == ValueKind::kString);
    EndLine();
  }

  void OnScalar(const WireField* field, uint64_t raw, size_t depth) {
    // Most lines fit in the rest of the buffer: written through one pointer
    // and advanced once, as the writer's own position lives in memory.
    constexpr size_t kLineRoom = 2 * StreamWriter::kCopyRun + 2 + kMaxNumberChars + 1;
    char* const begin = single_line_ ? nullptr : out_->Room(kLineRoom);
    if (begin != nullptr && 2 * depth <= StreamWriter::kCopyRun && field->name.size() <= StreamWriter::kCopyRun) {
      char* at = StreamWriter::PutPadded(StreamWriter::PutSpaces(begin, 2 * depth), field->name);
      std::memcpy(at, ": ", 2);
      at = PutScalar<false>(field->kind, raw, at + 2);
      *at++ = '\n';
      out_->Advance(static_cast<size_t>(at - begin));
      first_line_ = false;
      return;
    }
    StartLine(field, depth);
    out_->Write(": ");
    WriteScalar<false>(field->kind, raw, out_);
    EndLine();
  }

 private:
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
    out_->WritePadded(field->name);
  }

  void EndLine() {
    if (!single_line_) out_->Write('\n');
  }

  const Descriptor* const type_;
  const bool single_line_;
  const bool utf8_;
  bool first_line_ = true;
  WireFieldTables* const tables_;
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
