#include <string_view>

#include "formats/direct_writers.h"
#include "formats/json_strings.h"
#include "formats/printed_fields.h"
#include "formats/scalar_writer.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;

class JsonWriter {
 public:
  JsonWriter(bool single_line, WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out)
      : single_line_(single_line), tables_(tables), consumed_(consumed), out_(out) {}

  // One object at `indent`, its body between `p` and `end`. A repeated
  // field's elements come in one run (the survey saw to it), so its array
  // closes when another field or the end of the object follows.
  void WriteObject(const Descriptor* type, const uint8_t* p, const uint8_t* end, size_t indent) {
    Object object{indent};
    out_->Write('{');
    WritePrintedFields(tables_->Of(type), p, end, consumed_, *out_, this, &object);
    CloseRun(&object);
    if (object.members > 0) NewLine(indent);
    out_->Write('}');
  }

  struct Object {
    size_t indent;
    size_t members = 0;
    const WireField* run = nullptr;  // the repeated field whose array is open
    size_t run_elements = 0;
  };

  void OnField(const WireField* field, Object* object) {
    if (field != object->run) CloseRun(object);
  }

  void OnMessage(const WireField* field, const uint8_t* p, const uint8_t* end, Object* object) {
    WriteObject(field->field->message_type(), p, end, StartValue(field, object));
  }

  void OnString(const WireField* field, std::string_view value, Object* object) {
    StartValue(field, object);
    if (field->kind == ValueKind::kString) {
      WriteJsonString(value, out_);
    } else {
      WriteJsonBase64(value, out_);
    }
  }

  void OnScalar(const WireField* field, uint64_t raw, Object* object) {
    StartValue(field, object);
    WriteScalar<true>(field->kind, raw, out_);
  }

 private:
  void NewLine(size_t indent) {
    if (single_line_) return;
    out_->Write('\n');
    out_->WriteSpaces(indent);
  }

  void StartMember(const WireField* field, Object* object) {
    if (object->members++ > 0) out_->Write(',');
    NewLine(object->indent + 1);
    out_->Write('"');
    out_->Write(field->field->name());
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

  const bool single_line_;
  WireFieldTables* const tables_;
  ConsumedBytes* const consumed_;
  StreamWriter* const out_;
};

}  // namespace

void WriteJsonFromWire(const Descriptor* type, std::string_view bytes, bool single_line, WireFieldTables* tables,
                       ConsumedBytes* consumed, StreamWriter* out) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  JsonWriter(single_line, tables, consumed, out).WriteObject(type, begin, begin + bytes.size(), 0);
  if (!single_line) out->Write('\n');
}

}  // namespace qarnmsg
