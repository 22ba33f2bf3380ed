/*
 * Parses field paths, checks them against a message type and collects the values they pick from a
 * record. Parse splits the text by syntax alone, Find checks each step against its type, and the
 * two users of both differ in what they accept: ResolveFieldPath wants an index on a repeated
 * message along the way, while FieldPath takes a missing one as every element. Mistakes in a path
 * are thrown as UsageError while it is resolved; an index past the end depends on the record, so
 * Select returns it as text.
 */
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

// A step as written, not yet checked against a type. The index is -1 for none, kEveryElement for
// [*], otherwise 0 to INT32_MAX.
struct Step {
  std::string name;
  int64_t index = -1;
};

// The dot is part of the prefix, so a name that merely begins like the type is left alone. The
// result is a view into `path`.
std::string_view WithoutTypeName(std::string_view path, const Descriptor* root) {
  const std::string prefix = root->full_name() + ".";
  if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  return path;
}

std::vector<Step> Parse(std::string_view path, const Descriptor* root, bool every_element_allowed) {
  path = WithoutTypeName(path, root);
  std::vector<Step> steps;
  while (!path.empty()) {
    const size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    Step step;
    const size_t open = part.find('[');
    if (open != std::string_view::npos) {
      // Takes what lies between the bracket and the last character, which is checked to be ']'
      // afterwards. In models[12] the bracket is at 6 and the size is 10, so 10 - 6 - 2 = 2
      // characters are taken. A part that stops at the bracket leaves no digits and is refused.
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
      // The number has to fill the brackets: [1x] stops early and is refused, as is [-1], since an
      // unsigned parse takes no sign. The upper limit keeps the later casts to int exact.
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
  // kEveryElement is not -1 either, so [*] on a singular field is refused as well.
  if (step.index != -1 && !field->is_repeated()) {
    throw UsageError("--field: " + step.name + " is not repeated and takes no index");
  }
  return field;
}

}  // namespace

std::vector<FieldStep> ResolveFieldPath(const Descriptor* root, std::string_view path, bool every_element_allowed) {
  std::vector<FieldStep> resolved;
  const Descriptor* type = root;
  const std::vector<Step> steps = Parse(path, root, every_element_allowed);
  for (size_t i = 0; i < steps.size(); ++i) {
    const FieldDescriptor* field = Find(type, steps[i]);
    resolved.push_back({field, steps[i].index});
    // The last step may be of any type and may lack an index; the checks below concern only steps
    // that lead further.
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

FieldPath::FieldPath(const Descriptor* root, std::string_view path) : root_(root), text_(WithoutTypeName(path, root)) {
  const Descriptor* type = root;
  const std::vector<Step> steps = Parse(path, root, true);
  for (size_t i = 0; i < steps.size(); ++i) {
    const FieldDescriptor* field = Find(type, steps[i]);
    const bool last = i + 1 == steps.size();
    int64_t index = steps[i].index;
    // At the end of a path [*] and no index mean the same whole list, so both become -1, the form
    // that FieldValue uses for it.
    if (last && index == kEveryElement) index = -1;
    if (!last && field->is_repeated() && index < 0) many_ = true;
    steps_.push_back({field, index});
    if (last) break;
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      throw UsageError("--field: " + field->name() + " is no message, so it has no field '" + steps[i + 1].name + "'");
    }
    type = field->message_type();
  }
}

// Values found before a failure stay in `values`, so a caller that gets a reason back should not
// use them. The pointers in them are valid only as long as the record is.
std::string FieldPath::Select(const Message& record, std::vector<FieldValue>* values) const {
  return SelectFrom(record, 0, values);
}

std::string FieldPath::SelectFrom(const Message& message, size_t step, std::vector<FieldValue>* values) const {
  const FieldStep& at = steps_[step];
  const google::protobuf::Reflection* reflection = message.GetReflection();
  const bool last = step + 1 == steps_.size();
  if (!at.field->is_repeated()) {
    if (last) {
      values->push_back({&message, at.field, -1});
      return {};
    }
    // For an unset sub-message GetMessage returns the default instance, so the walk goes on and a
    // holder may be that instance instead of a part of the record.
    return SelectFrom(reflection->GetMessage(message, at.field), step + 1, values);
  }
  const int size = reflection->FieldSize(message, at.field);
  // Negative indexes, which stand for the whole list, never reach the size and pass. For a list of
  // 1, index 0 passes and index 1 is refused.
  if (at.index >= size) {
    return at.field->name() + "[" + std::to_string(at.index) + "] is past the end: " + at.field->name() + " has " +
           std::to_string(size) + (size == 1 ? " element" : " elements");
  }
  if (last) {
    values->push_back({&message, at.field, static_cast<int>(at.index)});
    return {};
  }
  if (at.index >= 0) {
    return SelectFrom(reflection->GetRepeatedMessage(message, at.field, static_cast<int>(at.index)), step + 1, values);
  }
  // An empty list adds no value and is not a missing path. The first element that lacks the rest
  // of the path ends the walk.
  for (int i = 0; i < size; ++i) {
    std::string missing = SelectFrom(reflection->GetRepeatedMessage(message, at.field, i), step + 1, values);
    if (!missing.empty()) return missing;
  }
  return {};
}

std::string FieldPath::RowPath(std::string_view command) const {
  std::string out = root_->full_name();
  // Only a written index is refused. A [*] is negative and leaves no trace in the name:
  // models[*].name gives the same row as models.name.
  for (const FieldStep& step : steps_) {
    if (step.index >= 0) {
      throw UsageError("--field: " + std::string(command) + " counts every element of " + step.field->name() + ": give the path without [" +
                       std::to_string(step.index) + "]");
    }
    out += "." + step.field->name();
  }
  return out;
}

// The first bad path throws, so a returned list matches `paths` one to one and in order.
std::vector<FieldPath> ResolveFieldPaths(const Descriptor* root, const std::vector<std::string>& paths) {
  std::vector<FieldPath> resolved;
  resolved.reserve(paths.size());
  for (const std::string& path : paths) resolved.emplace_back(root, path);
  return resolved;
}

}  // namespace qarnmsg
