#include "engines/field_path.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/tool_error.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

struct Step {
  std::string name;
  int64_t index = -1;
};

std::vector<Step> Parse(std::string_view path, const Descriptor* root, bool every_element_allowed = false) {
  const std::string prefix = root->full_name() + ".";
  if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  std::vector<Step> steps;
  while (!path.empty()) {
    const size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    Step step;
    const size_t open = part.find('[');
    if (open != std::string_view::npos) {
      const std::string_view digits = part.substr(open + 1, part.size() - open - 2);
      if (every_element_allowed && digits == "*" && part.back() == ']') {
        step.index = kEveryElement;
        step.name = std::string(part.substr(0, open));
        if (step.name.empty()) throw UsageError("--field: empty name in the path");
        steps.push_back(std::move(step));
        continue;
      }
      uint64_t index = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (part.back() != ']' || digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
          index > static_cast<uint64_t>(INT32_MAX)) {
        throw UsageError("--field: '" + std::string(part) + "' is not a field name with an index such as models[1]");
      }
      step.index = static_cast<int64_t>(index);
      part = part.substr(0, open);
    }
    if (part.empty()) throw UsageError("--field: empty name in the path");
    step.name = std::string(part);
    steps.push_back(std::move(step));
  }
  if (steps.empty()) throw UsageError("--field: the path names no field");
  return steps;
}

const FieldDescriptor* Find(const Descriptor* type, const Step& step) {
  const FieldDescriptor* field = type->FindFieldByName(step.name);
  if (field == nullptr) throw UsageError("--field: " + type->full_name() + " has no field '" + step.name + "'");
  if (step.index != -1 && !field->is_repeated()) {
    throw UsageError("--field: " + step.name + " is not repeated and takes no index");
  }
  return field;
}

void CheckIndex(const Message& message, const FieldDescriptor* field, int64_t index) {
  const int size = message.GetReflection()->FieldSize(message, field);
  if (index >= size) {
    throw UsageError("--field: " + field->name() + "[" + std::to_string(index) + "] is past the end: " +
                     field->name() + " has " + std::to_string(size) + (size == 1 ? " element" : " elements"));
  }
}

// One value of `field` (element `index` of a list, or the singular value
// with index -1) copied into `to`, added to its list when repeated.
void CopyValue(const Message& from, const FieldDescriptor* field, int index, Message* to) {
  const google::protobuf::Reflection* in = from.GetReflection();
  const google::protobuf::Reflection* out = to->GetReflection();
  const bool list = index >= 0;
  switch (field->cpp_type()) {
#define QARN_COPY_SCALAR(CPPTYPE, Name)                                                  \
  case FieldDescriptor::CPPTYPE:                                                         \
    if (list) {                                                                          \
      out->Add##Name(to, field, in->GetRepeated##Name(from, field, index));              \
    } else {                                                                             \
      out->Set##Name(to, field, in->Get##Name(from, field));                             \
    }                                                                                    \
    break;
    QARN_COPY_SCALAR(CPPTYPE_INT32, Int32)
    QARN_COPY_SCALAR(CPPTYPE_INT64, Int64)
    QARN_COPY_SCALAR(CPPTYPE_UINT32, UInt32)
    QARN_COPY_SCALAR(CPPTYPE_UINT64, UInt64)
    QARN_COPY_SCALAR(CPPTYPE_DOUBLE, Double)
    QARN_COPY_SCALAR(CPPTYPE_FLOAT, Float)
    QARN_COPY_SCALAR(CPPTYPE_BOOL, Bool)
    QARN_COPY_SCALAR(CPPTYPE_ENUM, EnumValue)
    QARN_COPY_SCALAR(CPPTYPE_STRING, String)
#undef QARN_COPY_SCALAR
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (list) {
        out->AddMessage(to, field)->CopyFrom(in->GetRepeatedMessage(from, field, index));
      } else {
        out->MutableMessage(to, field)->CopyFrom(in->GetMessage(from, field));
      }
      break;
  }
}

}  // namespace

std::unique_ptr<Message> SelectField(const Message& root, std::string_view path) {
  const std::vector<Step> steps = Parse(path, root.GetDescriptor());
  const Message* holder = &root;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const FieldDescriptor* field = Find(holder->GetDescriptor(), steps[i]);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      throw UsageError("--field: " + field->name() + " is no message, so it has no field '" + steps[i + 1].name + "'");
    }
    const google::protobuf::Reflection* reflection = holder->GetReflection();
    if (field->is_repeated()) {
      if (steps[i].index < 0) throw UsageError("--field: " + field->name() + " is repeated: give an index, " +
                                               field->name() + "[0]");
      CheckIndex(*holder, field, steps[i].index);
      holder = &reflection->GetRepeatedMessage(*holder, field, static_cast<int>(steps[i].index));
    } else {
      holder = &reflection->GetMessage(*holder, field);
    }
  }
  const FieldDescriptor* field = Find(holder->GetDescriptor(), steps.back());
  // Only the field is copied: a record merged from chunks may be far larger
  // than the part asked for.
  std::unique_ptr<Message> only(holder->New());
  if (steps.back().index >= 0) {
    CheckIndex(*holder, field, steps.back().index);
    CopyValue(*holder, field, static_cast<int>(steps.back().index), only.get());
  } else if (field->is_repeated()) {
    const int size = holder->GetReflection()->FieldSize(*holder, field);
    for (int i = 0; i < size; ++i) CopyValue(*holder, field, i, only.get());
  } else if (holder->GetReflection()->HasField(*holder, field)) {
    CopyValue(*holder, field, -1, only.get());
  }
  return only;
}

std::vector<FieldStep> ResolveFieldPath(const Descriptor* root, std::string_view path, bool every_element_allowed) {
  std::vector<FieldStep> resolved;
  const Descriptor* type = root;
  const std::vector<Step> steps = Parse(path, root, every_element_allowed);
  for (size_t i = 0; i < steps.size(); ++i) {
    const FieldDescriptor* field = Find(type, steps[i]);
    resolved.push_back({field, steps[i].index});
    if (i + 1 == steps.size()) break;
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      throw UsageError("--field: " + field->name() + " is no message, so it has no field '" + steps[i + 1].name + "'");
    }
    if (field->is_repeated() && steps[i].index == -1) {
      throw UsageError("--field: " + field->name() + " is repeated: give an index, " + field->name() + "[0]");
    }
    type = field->message_type();
  }
  return resolved;
}

std::string FieldPathOfAllElements(const Descriptor* root, std::string_view path) {
  std::string out = root->full_name();
  const Descriptor* type = root;
  for (const Step& step : Parse(path, root)) {
    if (type == nullptr) throw UsageError("--field: " + out + " is no message, so it has no field '" + step.name + "'");
    const FieldDescriptor* field = Find(type, step);
    if (step.index >= 0) {
      throw UsageError("--field: stats counts every element of " + step.name + ": give the path without [" +
                       std::to_string(step.index) + "]");
    }
    out += "." + field->name();
    type = field->message_type();
  }
  return out;
}

}  // namespace qarnmsg
