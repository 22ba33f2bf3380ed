// Fields of a record by their path, as check prints paths: "models[1].name",
// "cells.element_indices", with or without the type name in front
// ("Messages.System.models[1]"). One rule for indexes everywhere: a list
// step takes an index ("models[1]"), "[*]", or none, and the last two both
// mean every element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>

namespace qarnmsg {

// One step of a resolved path: the field and its index, -1 for none.
struct FieldStep {
  const google::protobuf::FieldDescriptor* field;
  int64_t index;
};
// The index of "data[*]", every element of a list, where a caller allows it.
inline constexpr int64_t kEveryElement = -2;

// The fields of the path from `root` on, for a reader of one list: every
// step but the last is a message, and a repeated one has an index (or [*]
// when `every_element_allowed`).
std::vector<FieldStep> ResolveFieldPath(const google::protobuf::Descriptor* root, std::string_view path,
                                        bool every_element_allowed);

// One value a path selects in a record: `field` of `holder`, element
// `index` of a list, or the whole field with index -1.
struct FieldValue {
  const google::protobuf::Message* holder;
  const google::protobuf::FieldDescriptor* field;
  int index;
};

class FieldPath {
 public:
  // A name that is no field, an index on a singular field and a field
  // inside a non-message are usage errors.
  FieldPath(const google::protobuf::Descriptor* root, std::string_view path);

  // The path as given, without the type name in front.
  const std::string& text() const { return text_; }
  // Some step before the last stands for every element of a list, so the
  // path may select several values.
  bool many() const { return many_; }
  // The path's last field.
  const google::protobuf::FieldDescriptor* field() const { return steps_.back().field; }

  // The path's values in `record`, appended in wire order; an index past the
  // end of its list returns why ("models[1] is past the end: models has 1
  // element"), empty when the record has the path. A sub-message on the
  // way that is not set reads as empty.
  std::string Select(const google::protobuf::Message& record, std::vector<FieldValue>* values) const;

  // The path as stats names its rows, "Messages.System.models.sub_models":
  // `command` counts every element at once, so an index is a usage error.
  std::string RowPath(std::string_view command) const;

 private:
  std::string SelectFrom(const google::protobuf::Message& message, size_t step,
                         std::vector<FieldValue>* values) const;

  const google::protobuf::Descriptor* root_;
  std::string text_;
  std::vector<FieldStep> steps_;  // the last one's [*] is stored as no index
  bool many_ = false;
};

// Each of `paths` resolved against `root`.
std::vector<FieldPath> ResolveFieldPaths(const google::protobuf::Descriptor* root,
                                         const std::vector<std::string>& paths);

}  // namespace qarnmsg
