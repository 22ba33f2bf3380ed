/*
 * Lists the unknown fields kept in a message and its sub-messages, one entry per occurrence, so a
 * number met twice appears twice. Collect reports a message's own unknown fields first and then
 * descends into its set fields, extending the path.
 */
#include "qarnmsg/unknown_fields.h"

#include <google/protobuf/unknown_field_set.h>

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

void Collect(const Message& message, const std::string& path, std::vector<std::string>* out) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  const google::protobuf::UnknownFieldSet& unknown = reflection->GetUnknownFields(message);
  for (int i = 0; i < unknown.field_count(); ++i) {
    // Field 7 in the third element of items reads as pkg.Outer.items[2] field 7.
    out->push_back(path + " field " + std::to_string(unknown.field(i).number()));
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    // Only messages carry an unknown field set, so scalar fields have nothing to descend into.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    const std::string base = path + "." + field->name();
    if (!field->is_repeated()) {
      Collect(reflection->GetMessage(message, field), base, out);
      continue;
    }
    const int size = reflection->FieldSize(message, field);
    for (int i = 0; i < size; ++i) {
      Collect(reflection->GetRepeatedMessage(message, field, i), base + "[" + std::to_string(i) + "]", out);
    }
  }
}

}  // namespace

std::vector<std::string> ListUnknownFields(const Message& message) {
  std::vector<std::string> out;
  Collect(message, message.GetDescriptor()->full_name(), &out);
  return out;
}

}  // namespace qarnmsg
