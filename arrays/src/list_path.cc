/*
 * Turns a field path into checked steps down to one numeric list, and maps that list's protobuf
 * type to an element type with its width and NumPy name. The constructor resolves the path against
 * the root type, then requires its last field to be repeated, numeric and without an index.
 * Refusals leave as std::invalid_argument, the path parser's ToolError included, so a constructed
 * path can rely on its last step being the list.
 */
#include <stdexcept>

#include "base/tool_error.h"
#include "engines/field_path.h"
#include "qarnmessages/arrays.h"

namespace qarn {

using google::protobuf::FieldDescriptor;

// The constructor copies step indices over unchanged, so both constants must be the same number.
static_assert(ListPath::kEveryElement == qarnmsg::kEveryElement);

size_t ElementBytes(ElementType type) {
  switch (type) {
    case ElementType::kFloat64:
    case ElementType::kInt64:
    case ElementType::kUInt64: return 8;
    case ElementType::kFloat32:
    case ElementType::kInt32:
    case ElementType::kUInt32: return 4;
    case ElementType::kBool: return 1;
  }
  return 0;
}

const char* ElementTypeName(ElementType type) {
  switch (type) {
    case ElementType::kFloat64: return "float64";
    case ElementType::kFloat32: return "float32";
    case ElementType::kInt32: return "int32";
    case ElementType::kInt64: return "int64";
    case ElementType::kUInt32: return "uint32";
    case ElementType::kUInt64: return "uint64";
    case ElementType::kBool: return "bool";
  }
  return "";
}

namespace {

ElementType ElementTypeOf(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE: return ElementType::kFloat64;
    case FieldDescriptor::CPPTYPE_FLOAT: return ElementType::kFloat32;
    case FieldDescriptor::CPPTYPE_INT32:
    // Enum lists read and write as int32, the type protobuf gives their numbers in C++.
    case FieldDescriptor::CPPTYPE_ENUM: return ElementType::kInt32;
    case FieldDescriptor::CPPTYPE_INT64: return ElementType::kInt64;
    case FieldDescriptor::CPPTYPE_UINT32: return ElementType::kUInt32;
    case FieldDescriptor::CPPTYPE_UINT64: return ElementType::kUInt64;
    case FieldDescriptor::CPPTYPE_BOOL: return ElementType::kBool;
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE: break;
  }
  throw std::invalid_argument("--field: " + field->full_name() + " is no list of numbers");
}

}  // namespace

ListPath::ListPath(const google::protobuf::Descriptor* root, std::string_view path, bool every_element_allowed)
    : root_(root) {
  try {
    for (const qarnmsg::FieldStep& step : qarnmsg::ResolveFieldPath(root, path, every_element_allowed)) {
      steps_.push_back({step.field, step.index});
    }
  } catch (const qarnmsg::ToolError& error) {
    throw std::invalid_argument(error.what());
  }
  const FieldDescriptor* list = steps_.back().field;
  if (!list->is_repeated()) throw std::invalid_argument("--field: " + list->full_name() + " is no list");
  element_type_ = ElementTypeOf(list);
  // An index of -1 means none was given, so a path ending in values[3] or values[*] is refused.
  if (steps_.back().index != -1) {
    throw std::invalid_argument("--field: " + list->name() + " is the list itself: give it without an index");
  }
  for (const Step& step : steps_) {
    if (step.index != kEveryElement) continue;
    // The survey has a single flat run of offsets, which can divide the values by one repeated
    // field only.
    if (has_every_element_) throw std::invalid_argument("--field: at most one [*] in a path");
    has_every_element_ = true;
  }
}

std::string ListPath::Render() const {
  std::string out = root_->full_name();
  for (const Step& step : steps_) {
    out += "." + step.field->name();
    if (step.index == kEveryElement) out += "[*]";
    // An index of -1 prints nothing: data[2].values in type T renders as T.data[2].values.
    if (step.index >= 0) out += "[" + std::to_string(step.index) + "]";
  }
  return out;
}

}  // namespace qarn
