// Deep records: the fields through which a message type of the library holds
// its own type, and records nested through one of them as deep as a test
// likes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace qarn::test {

// In the order of the tool's type list, each type's fields in declaration order.
const std::vector<const google::protobuf::FieldDescriptor*>& SelfReferringFields();

// "Script_before", for tests instantiated over the fields.
std::string SelfReferringFieldTestName(const google::protobuf::FieldDescriptor* field);

// A root of `link`'s type with `levels` messages nested below it through
// `link`, built with reflection; `innermost`, when given, gets the deepest
// one (the root itself for 0 levels), for a mark whose loss would show.
std::unique_ptr<google::protobuf::Message> NestedThrough(const google::protobuf::FieldDescriptor* link, int levels,
                                                         google::protobuf::Message** innermost = nullptr);

}  // namespace qarn::test
