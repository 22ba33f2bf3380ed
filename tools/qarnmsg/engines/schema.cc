/*
 * Renders message descriptors as Markdown tables that show each field's encoded key in hex. The
 * file overload emits a heading and calls the message overload for each top-level message, so
 * nested message types get no table of their own.
 */
#include "engines/schema.h"

#include <cstdio>

#include <google/protobuf/wire_format_lite.h>

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

namespace {

// Low seven bits go first, with the high bit set while more follow: field 16 as a varint has key
// 128, printed as "80 01".
std::string VarintHex(uint32_t value) {
  std::string out;
  char byte[4];
  do {
    uint32_t part = value & 0x7F;
    value >>= 7;
    if (value != 0) part |= 0x80;
    std::snprintf(byte, sizeof byte, "%02X", part);
    if (!out.empty()) out += ' ';
    out += byte;
  } while (value != 0);
  return out;
}

uint32_t Key(const FieldDescriptor* field, WireFormatLite::WireType wire_type) {
  return WireFormatLite::MakeTag(field->number(), wire_type);
}

std::string TypeName(const FieldDescriptor* field) {
  if (field->message_type() != nullptr) return field->message_type()->full_name();
  // An enum field shows the bare word "enum" here, not the name of its type.
  return field->type_name();
}

std::string Cardinality(const FieldDescriptor* field) {
  if (!field->is_repeated()) return "singular";
  return field->is_packed() ? "repeated, packed" : "repeated";
}

}  // namespace

std::string KeyBytes(const FieldDescriptor* field) {
  // This gives the wire type of a single element, whether or not the field is packed.
  const auto element = WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type()));
  if (!field->is_packed()) return VarintHex(Key(field, element));
  // Parsers accept a packed field in either form, so both keys can occur on the wire.
  return VarintHex(Key(field, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) + " (" + VarintHex(Key(field, element)) +
         ")";
}

std::string SchemaMarkdown(const Descriptor* type) {
  std::string out = "### " + type->full_name() + "\n\n";
  if (type->field_count() == 0) return out + "No fields.\n";
  out += "| Number | Name | Type | Cardinality | Key bytes |\n";
  out += "|---:|---|---|---|---|\n";
  // Rows follow declaration order, which need not be the order of the numbers.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    out += "| " + std::to_string(field->number()) + " | `" + field->name() + "` | " + TypeName(field) + " | " +
           Cardinality(field) + " | " + KeyBytes(field) + " |\n";
  }
  return out;
}

std::string SchemaMarkdown(const google::protobuf::FileDescriptor* file) {
  std::string out = "## " + file->name() + "\n";
  for (int i = 0; i < file->message_type_count(); ++i) out += "\n" + SchemaMarkdown(file->message_type(i));
  return out;
}

}  // namespace qarnmsg
