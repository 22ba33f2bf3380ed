// Gives every field of a message a value, through reflection.
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace qarn::contract {

// Sets every singular field to a non-default value and gives every repeated
// field two elements. Message fields are filled `depth` levels down; below
// that they are present but empty. `text` is the value of every string.
void FillEveryField(google::protobuf::Message* message, int depth, const std::string& text = "s");

}  // namespace qarn::contract
