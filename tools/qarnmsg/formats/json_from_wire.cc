#include <string_view>
#include <vector>

#include "formats/direct_writers.h"
#include "formats/json_strings.h"
#include "formats/printed_fields.h"
#include "formats/scalar_writer.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;

class JsonChunks : public ChunkedRecordWriter {
 public:
  JsonChunks(const Descriptor* type, bool single_line, WireFieldTables* tables, StreamWriter* out)
      : type_(type), single_line_(single_line), tables_(tables), out_(out) {}

  void Add(std::string_view chunk, ConsumedBytes* consumed) override {
    if (objects_.empty()) Open(nullptr, 0);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(chunk.data());
    WalkPrintedFields(FieldWalk{tables_, consumed, out_}, this, tables_->Of(type_), begin, begin + chunk.size(), 0, true);
  }

  void Finish() override {
    CloseFrom(0);
    if (!single_line_) out_->Write('\n');
  }

  // What the walk calls. A repeated field's array closes when another
  // field or the end of its object follows, which may be in a later chunk.
  const WireField* OpenIn(size_t depth) const {
    return objects_.size() > depth + 1 ? objects_[depth + 1].entered_by : nullptr;
  }

  void Leave(const WireField* field, size_t depth) {
    CloseFrom(depth + 1);
    if (field != objects_[depth].run) CloseRun(&objects_[depth]);
  }

  void OpenMessage(const WireField* field, size_t depth) { Open(field, StartValue(field, &objects_[depth])); }

  void OnString(const WireField* field, std::string_view value, size_t depth) {
    StartValue(field, &objects_[depth]);
    if (field->kind == ValueKind::kString) {
      WriteJsonString(value, out_);
    } else {
      WriteJsonBase64(value, out_);
    }
  }

  // Inlined into the walk's loop over a packed block, as GCC does not do
  // by itself: a call per value costs a mesh's decode about 7% more
  // instructions.
  [[gnu::always_inline]] void OnScalar(const WireField* field, uint64_t raw, size_t depth) {
    StartValue(field, &objects_[depth]);
    WriteScalar<true>(field->kind, raw, out_);
  }

 private:
  struct Object {
    const WireField* entered_by;  // null for the root
    size_t indent;
    size_t members = 0;
    const WireField* run = nullptr;  // the repeated field whose array is open
    size_t run_elements = 0;
  };

  void Open(const WireField* field, size_t indent) {
    out_->Write('{');
    objects_.push_back(Object{field, indent});
  }

  // Closes the objects at `depth` and below, deepest first.
  void CloseFrom(size_t depth) {
    while (objects_.size() > depth) {
      Object& object = objects_.back();
      CloseRun(&object);
      if (object.members > 0) NewLine(object.indent);
      out_->Write('}');
      objects_.pop_back();
    }
  }

  void NewLine(size_t indent) {
    if (single_line_) return;
    out_->Write('\n');
    out_->WriteSpaces(indent);
  }

  void StartMember(const WireField* field, Object* object) {
    if (object->members++ > 0) out_->Write(',');
    NewLine(object->indent + 1);
    out_->Write('"');
    out_->WritePadded(field->name);
    out_->Write(single_line_ ? "\":" : "\": ");
  }

  // Writes what comes before one value of `field` and returns the indent
  // of that value.
  size_t StartValue(const WireField* field, Object* object) {
    if (!field->repeated) {
      StartMember(field, object);
      return object->indent + 1;
    }
    if (object->run != field) {
      StartMember(field, object);
      out_->Write('[');
      object->run = field;
      object->run_elements = 0;
    }
    if (object->run_elements++ > 0) out_->Write(',');
    NewLine(object->indent + 2);
    return object->indent + 2;
  }

  void CloseRun(Object* object) {
    if (object->run == nullptr) return;
    NewLine(object->indent + 1);
    out_->Write(']');
    object->run = nullptr;
  }

  const Descriptor* const type_;
  const bool single_line_;
  WireFieldTables* const tables_;
  StreamWriter* const out_;
  // From the root down: objects_[d] is the object at depth d.
  std::vector<Object> objects_;
};

}  // namespace

void WriteJsonFromWire(const Descriptor* type, std::string_view bytes, bool single_line, WireFieldTables* tables,
                       ConsumedBytes* consumed, StreamWriter* out) {
  JsonChunks writer(type, single_line, tables, out);
  writer.Add(bytes, consumed);
  writer.Finish();
}

std::unique_ptr<ChunkedRecordWriter> JsonChunkWriter(const Descriptor* type, bool single_line,
                                                     WireFieldTables* tables, StreamWriter* out) {
  return std::make_unique<JsonChunks>(type, single_line, tables, out);
}

}  // namespace qarnmsg
