// Strings of a message tree that the library could not read back.
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace qarnmsg {

// The path of the first string field (in field order, depth first) whose
// value is not valid UTF-8, as "Messages.System.models[1].name"; empty when
// every string is valid. The runtime's parser refuses such a record.
std::string FindInvalidUtf8(const google::protobuf::Message& message);

}  // namespace qarnmsg
