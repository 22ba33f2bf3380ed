// One value of a field as decode writes it: text format with shortest
// round-trip numbers, or a JSON value of the proto3 mapping.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>

#include "base/format.h"

namespace qarnmsg {

// Quoted and escaped as a JSON string.
std::string QuotedJsonString(std::string_view text);

class FieldValueWriter {
 public:
  // With `utf8`, text strings keep their UTF-8 instead of octal escapes.
  FieldValueWriter(Format format, bool utf8);

  // The value at `index`, -1 for a singular field; a sub-message on one
  // line in braces in text, an object in JSON.
  std::string Field(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field,
                    int index) const;
  // A value the schema does not know, in text as the runtime's differencer
  // writes it; in JSON that text as a string, a length-delimited value as
  // base64.
  std::string Unknown(const google::protobuf::UnknownField& field) const;

 private:
  std::string TextField(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field,
                        int index) const;
  static std::string JsonField(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field,
                               int index);
  static const google::protobuf::Message& SubMessage(const google::protobuf::Message& message,
                                                     const google::protobuf::FieldDescriptor* field, int index);

  bool json_;
  google::protobuf::TextFormat::Printer printer_;
};

}  // namespace qarnmsg
