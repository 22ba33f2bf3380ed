#pragma once

#include <string>

#include <google/protobuf/descriptor.h>

namespace qarn::codegen {

// The schema's comments on a message's fields as a C++ comment block, for the
// class scope of the generated header: protoc 3.21's C++ generator leaves
// them out. Empty when no field has a comment.
std::string FieldCommentBlock(const google::protobuf::Descriptor* message);

}  // namespace qarn::codegen
