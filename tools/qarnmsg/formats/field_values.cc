/*
 * Turns one value of a message field, or one unknown field, into a string of text format or JSON.
 * The format is fixed when a FieldValueWriter is built, and Field and Unknown branch on it at each
 * call. Text values come from the one configured protobuf printer, while JSON values go through
 * the shared string, base64 and number writers, or through PrintJson for a sub-message. An index
 * below zero picks the singular getters all the way down.
 */
#include "formats/field_values.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/strutil.h>

#include "formats/json_printer.h"
#include "formats/json_strings.h"
#include "formats/number_format.h"
#include "formats/shortest_text_printer.h"
#include "io/stream_writer.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;

namespace {

// Lets the writers that need a StreamWriter fill a string. The inner block ends the writer and its
// stream before the string is returned, so nothing they do as they close can come too late for the
// result.
std::string Json(const std::function<void(StreamWriter*)>& write) {
  std::string text;
  {
    google::protobuf::io::StringOutputStream stream(&text);
    StreamWriter out(&stream);
    write(&out);
  }
  return text;
}

// FormatInteger returns the end of the digits it wrote, and the string is built from that range,
// so no terminating zero is needed.
template <typename Number>
std::string NumberText(Number value) {
  char text[kMaxNumberChars];
  return std::string(text, FormatInteger(value, text));
}

}  // namespace

std::string QuotedJsonString(std::string_view text) {
  return Json([text](StreamWriter* out) { WriteJsonString(text, out); });
}

// The text printer is set up for JSON too, though only TextField uses it, so `utf8` changes
// nothing in JSON output.
FieldValueWriter::FieldValueWriter(Format format, bool utf8) : json_(format == Format::kJson) {
  ConfigureShortestTextPrinter(true, &printer_, utf8);
}

std::string FieldValueWriter::Field(const Message& message, const FieldDescriptor* field, int index) const {
  return json_ ? JsonField(message, field, index) : TextField(message, field, index);
}

// Without a schema only the wire type is known, so numbers are shown raw. A varint is read as
// unsigned: an int32 of -1 comes out as 18446744073709551615. Fixed values are shown as bits, so a
// float 1.0 is 0x3f800000. A group's content is not shown.
std::string FieldValueWriter::Unknown(const UnknownField& field) const {
  // The longest text is 0x with 16 hex digits and the terminating zero, 19 characters.
  char text[24];
  switch (field.type()) {
    case UnknownField::TYPE_VARINT:
      return json_ ? "\"" + NumberText(field.varint()) + "\"" : NumberText(field.varint());
    case UnknownField::TYPE_FIXED32:
      std::snprintf(text, sizeof text, "0x%08" PRIx32, field.fixed32());
      return json_ ? QuotedJsonString(text) : text;
    case UnknownField::TYPE_FIXED64:
      std::snprintf(text, sizeof text, "0x%016" PRIx64, field.fixed64());
      return json_ ? QuotedJsonString(text) : text;
    case UnknownField::TYPE_LENGTH_DELIMITED:
      if (json_) return Json([&field](StreamWriter* out) { WriteJsonBase64(field.length_delimited(), out); });
      return "\"" + google::protobuf::CEscape(field.length_delimited()) + "\"";
    case UnknownField::TYPE_GROUP:
      return json_ ? QuotedJsonString("{ ... }") : "{ ... }";
  }
  return {};
}

std::string FieldValueWriter::TextField(const Message& message, const FieldDescriptor* field, int index) const {
  std::string text;
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    // On one line the printer ends each field with a space, so only the opening brace brings its
    // own: "{ a: 1 }", and "{ }" for an empty message.
    printer_.PrintToString(SubMessage(message, field, index), &text);
    return "{ " + text + "}";
  }
  printer_.PrintFieldValueToString(message, field, index, &text);
  return text;
}

// The reference points into `message`, or to the type's default instance when a singular field is
// unset, so it must not outlive `message`.
const Message& FieldValueWriter::SubMessage(const Message& message, const FieldDescriptor* field, int index) {
  const Reflection* reflection = message.GetReflection();
  return index < 0 ? reflection->GetMessage(message, field) : reflection->GetRepeatedMessage(message, field, index);
}

std::string FieldValueWriter::JsonField(const Message& message, const FieldDescriptor* field, int index) {
  const Reflection* r = message.GetReflection();
  const bool one = index < 0;
  char number[kMaxNumberChars];
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return NumberText(one ? r->GetInt32(message, field) : r->GetRepeatedInt32(message, field, index));
    case FieldDescriptor::CPPTYPE_UINT32:
      return NumberText(one ? r->GetUInt32(message, field) : r->GetRepeatedUInt32(message, field, index));
    case FieldDescriptor::CPPTYPE_INT64:
      // 64-bit integers are quoted because many JSON readers hold numbers as doubles, which are
      // exact only up to 2^53: 9007199254740993 would read back as 9007199254740992.
      return "\"" + NumberText(one ? r->GetInt64(message, field) : r->GetRepeatedInt64(message, field, index)) + "\"";
    case FieldDescriptor::CPPTYPE_UINT64:
      return "\"" + NumberText(one ? r->GetUInt64(message, field) : r->GetRepeatedUInt64(message, field, index)) + "\"";
    // No quotes are added here, as the formatter itself writes a NaN or infinity as a JSON string.
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return std::string(
          number,
          FormatJsonDouble(one ? r->GetDouble(message, field) : r->GetRepeatedDouble(message, field, index), number));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return std::string(
          number,
          FormatJsonFloat(one ? r->GetFloat(message, field) : r->GetRepeatedFloat(message, field, index), number));
    case FieldDescriptor::CPPTYPE_BOOL:
      return (one ? r->GetBool(message, field) : r->GetRepeatedBool(message, field, index)) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_STRING: {
      // The getter may return a reference to `scratch`, so it has to live as long as `value` is
      // used.
      std::string scratch;
      const std::string& value = one ? r->GetStringReference(message, field, &scratch)
                                     : r->GetRepeatedStringReference(message, field, index, &scratch);
      if (field->type() == FieldDescriptor::TYPE_BYTES) {
        return Json([&value](StreamWriter* out) { WriteJsonBase64(value, out); });
      }
      return QuotedJsonString(value);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      std::string text;
      google::protobuf::io::StringOutputStream stream(&text);
      PrintJson(SubMessage(message, field, index), true, &stream, JsonFloats::kShortest);
      return text;
    }
    case FieldDescriptor::CPPTYPE_ENUM:
      // The number is written even where the enum has no name for it.
      return NumberText(one ? r->GetEnumValue(message, field) : r->GetRepeatedEnumValue(message, field, index));
  }
  return {};
}

}  // namespace qarnmsg
