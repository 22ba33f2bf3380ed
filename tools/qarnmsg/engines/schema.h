// The registered schema in .proto syntax or as Markdown reference tables.
#pragma once

#include <string>

#include <google/protobuf/descriptor.h>

namespace qarnmsg {

// Encoded key in hex, e.g. "52"; a packed field adds its single-element key
// in parentheses, "52 (51)".
std::string KeyBytes(const google::protobuf::FieldDescriptor* field);

std::string SchemaMarkdown(const google::protobuf::Descriptor* type);
std::string SchemaMarkdown(const google::protobuf::FileDescriptor* file);

}  // namespace qarnmsg
