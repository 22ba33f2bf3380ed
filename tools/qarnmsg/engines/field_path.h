// One field of a record by its path, as check prints paths:
// "models[1].meta", "cells.element_indices", with or without the type name
// in front ("Messages.System.models[1]").
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>

namespace qarnmsg {

// The message that holds the path's last field, with that field alone (and
// with an index, that element alone): printed, it reads as the field does
// in the whole record. A sub-message on the way that is not set reads as
// empty. A name that is no field, an index on a singular field, a field
// inside a non-message and an index past the end are usage errors.
std::unique_ptr<google::protobuf::Message> SelectField(const google::protobuf::Message& root,
                                                       std::string_view path);

// One step of a resolved path: the field and its index, -1 for none.
struct FieldStep {
  const google::protobuf::FieldDescriptor* field;
  int64_t index;
};
// The index of "data[*]", every element of a list, where a caller allows it.
inline constexpr int64_t kEveryElement = -2;

// The fields of the path from `root` on, checked as SelectField checks
// them: every step but the last is a message, and a repeated one has an
// index (or [*] when `every_element_allowed`).
std::vector<FieldStep> ResolveFieldPath(const google::protobuf::Descriptor* root, std::string_view path,
                                        bool every_element_allowed);

// The path as stats names its rows, "Messages.System.models.sub_models":
// every element of a list at once, so an index is a usage error, as are a
// name that is no field and a field inside a non-message.
std::string FieldPathOfAllElements(const google::protobuf::Descriptor* root, std::string_view path);

}  // namespace qarnmsg
