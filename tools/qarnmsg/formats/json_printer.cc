/*
 * Prints a message as JSON by walking it with reflection. PrintJson starts at the root object, and
 * PrintObject, PrintField and PrintValue then call each other down through sub-messages, passing
 * the indent along. All output goes through one StreamWriter, whose failed state stops the loops
 * early and becomes the result. Map fields, enum fields and well-known types end the process with
 * a fatal log, so callers must pass only messages that hold none.
 */
#include "formats/json_printer.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/stubs/strutil.h>

#include "formats/json_strings.h"
#include "formats/number_format.h"
#include "io/stream_writer.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::io::ZeroCopyOutputStream;

// Callers pass plain numbers, which convert to a temporary AlphaNum. It holds the digits and lives
// until this call returns.
void WriteNumber(const google::protobuf::strings::AlphaNum& number, bool quoted, StreamWriter* out) {
  if (quoted) out->Write('"');
  out->Write(std::string_view(number.data(), number.size()));
  if (quoted) out->Write('"');
}

// AlphaNum formats as the runtime's SimpleDtoa and SimpleFtoa do.
template <typename Floating>
void WriteFloating(Floating value, JsonFloats floats, StreamWriter* out) {
  if (floats == JsonFloats::kShortest) {
    char text[kMaxNumberChars];
    char* end = nullptr;
    if constexpr (std::is_same_v<Floating, float>) {
      end = FormatJsonFloat(value, text);
    } else {
      end = FormatJsonDouble(value, text);
    }
    return out->Write(std::string_view(text, static_cast<size_t>(end - text)));
  }
  // The runtime would format these as bare nan and inf, which are not JSON, so they are written as
  // the strings of the proto3 mapping. The shortest formatter above handles them itself.
  if (std::isnan(value)) return out->Write("\"NaN\"");
  if (std::isinf(value)) return out->Write(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  WriteNumber(value, false, out);
}

class Printer {
 public:
  Printer(bool single_line, JsonFloats floats, StreamWriter* out)
      : single_line_(single_line), floats_(floats), out_(out) {}

  void PrintObject(const Message& message, int indent) {
    const Descriptor* type = message.GetDescriptor();
    // The proto3 mapping gives these types forms of their own, a Timestamp being a string for
    // instance, so printing them as plain objects would be wrong.
    if (type->well_known_type() != Descriptor::WELLKNOWNTYPE_UNSPECIFIED) {
      GOOGLE_LOG(FATAL) << "JSON printer: well-known type " << type->full_name() << " is not handled";
    }
    std::vector<const FieldDescriptor*> fields;
    // Lists only fields that are set and repeated fields that are not empty, in number order. A
    // proto3 number left at zero without explicit presence is therefore absent from the output.
    message.GetReflection()->ListFields(message, &fields);
    out_->Write('{');
    for (size_t i = 0; i < fields.size() && !out_->failed(); ++i) {
      if (i > 0) out_->Write(',');
      NewLine(indent + 1);
      out_->Write('"');
      // This is the name from the schema, not the lowerCamelCase JSON name. It is an identifier,
      // so it needs no escaping.
      out_->Write(fields[i]->name());
      out_->Write(single_line_ ? "\":" : "\": ");
      PrintField(message, fields[i], indent + 1);
    }
    // An empty message stays "{}" on one line. With a field a of 1 the output is a brace, a line
    // with one space and "a": 1, then the closing brace at the object's own indent.
    if (!fields.empty()) NewLine(indent);
    out_->Write('}');
  }

 private:
  void PrintField(const Message& message, const FieldDescriptor* field, int indent) {
    // Has to come before the repeated test, since a map field also counts as repeated and would be
    // printed as an array of entries.
    if (field->is_map()) GOOGLE_LOG(FATAL) << "JSON printer: map field " << field->full_name() << " is not handled";
    if (!field->is_repeated()) return PrintValue(message, field, -1, indent);
    const int size = message.GetReflection()->FieldSize(message, field);
    out_->Write('[');
    for (int i = 0; i < size && !out_->failed(); ++i) {
      if (i > 0) out_->Write(',');
      NewLine(indent + 1);
      PrintValue(message, field, i, indent + 1);
    }
    // Unconditional, unlike in PrintObject: ListFields leaves out empty repeated fields, so at
    // least one element came before.
    NewLine(indent);
    out_->Write(']');
  }

  // `index` -1 is a singular field.
  void PrintValue(const Message& message, const FieldDescriptor* field, int index, int indent) {
    const Reflection* reflection = message.GetReflection();
    const bool singular = index < 0;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return WriteNumber(singular ? reflection->GetInt32(message, field)
                                    : reflection->GetRepeatedInt32(message, field, index),
                           false, out_);
      case FieldDescriptor::CPPTYPE_UINT32:
        return WriteNumber(singular ? reflection->GetUInt32(message, field)
                                    : reflection->GetRepeatedUInt32(message, field, index),
                           false, out_);
      // Quoted, unlike the 32-bit cases, because a reader that keeps numbers as doubles would lose
      // digits above 2^53.
      case FieldDescriptor::CPPTYPE_INT64:
        return WriteNumber(singular ? reflection->GetInt64(message, field)
                                    : reflection->GetRepeatedInt64(message, field, index),
                           true, out_);
      case FieldDescriptor::CPPTYPE_UINT64:
        return WriteNumber(singular ? reflection->GetUInt64(message, field)
                                    : reflection->GetRepeatedUInt64(message, field, index),
                           true, out_);
      case FieldDescriptor::CPPTYPE_FLOAT:
        return WriteFloating(singular ? reflection->GetFloat(message, field)
                                      : reflection->GetRepeatedFloat(message, field, index),
                             floats_, out_);
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return WriteFloating(singular ? reflection->GetDouble(message, field)
                                      : reflection->GetRepeatedDouble(message, field, index),
                             floats_, out_);
      case FieldDescriptor::CPPTYPE_BOOL: {
        const bool value =
            singular ? reflection->GetBool(message, field) : reflection->GetRepeatedBool(message, field, index);
        return out_->Write(value ? "true" : "false");
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // Backs `value` when the getter cannot refer to a stored string, so it must stay in scope
        // until the write is done.
        std::string scratch;
        const std::string& value = singular ? reflection->GetStringReference(message, field, &scratch)
                                            : reflection->GetRepeatedStringReference(message, field, index, &scratch);
        // Bytes and string fields share this C++ type, and only type() tells them apart. Bytes
        // need not be UTF-8, hence base64.
        if (field->type() == FieldDescriptor::TYPE_BYTES) return WriteJsonBase64(value, out_);
        return WriteJsonString(value, out_);
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // The indent is that of the line the opening brace stands on. For a singular field of the
        // root it is 1, so the sub-message's members are at 2; for an element of a root array it
        // is 2, and its members are at 3.
        return PrintObject(singular ? reflection->GetMessage(message, field)
                                    : reflection->GetRepeatedMessage(message, field, index),
                           indent);
      case FieldDescriptor::CPPTYPE_ENUM:
        // Leaves the switch for the fatal log below, as the other cases all return.
        break;
    }
    GOOGLE_LOG(FATAL) << "JSON printer: enum field " << field->full_name() << " is not handled";
  }

  // One space per level, and nothing at all in single-line form, so callers need not test for it.
  void NewLine(int indent) {
    if (single_line_) return;
    out_->Write('\n');
    for (int i = 0; i < indent; ++i) out_->Write(' ');
  }

  const bool single_line_;
  const JsonFloats floats_;
  StreamWriter* const out_;
};

}  // namespace

// False means the output failed and may hold only part of the object. The final line end belongs
// to the multi-line form alone, so single-line output can be placed inside other text, as
// FieldValueWriter does. `out` stays the caller's.
bool PrintJson(const Message& message, bool single_line, ZeroCopyOutputStream* out, JsonFloats floats) {
  StreamWriter writer(out);
  Printer(single_line, floats, &writer).PrintObject(message, 0);
  if (!single_line) writer.Write('\n');
  return !writer.failed();
}

}  // namespace qarnmsg
