// Unknown fields held anywhere in a parsed message tree.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/message.h>

namespace qarnmsg {

// "Messages.System.meta: field 3" for each, in tree order.
std::vector<std::string> ListUnknownFields(const google::protobuf::Message& message);

}  // namespace qarnmsg
