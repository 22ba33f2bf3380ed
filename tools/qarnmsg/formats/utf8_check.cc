/*
 * Walks a message tree by reflection and stops at the first string field with invalid UTF-8,
 * handing its path back up through the recursion. The path starts at the type's full name and
 * gains a step at each level, so an empty result can only mean that nothing was found.
 */
#include "formats/utf8_check.h"

#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// A string that the runtime holds is below 2 GiB.
bool ValidUtf8(const std::string& text) {
  return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()));
}

// A negative index marks a singular field and adds no brackets: 1 gives ".models[1]", -1 gives
// ".name".
std::string Step(const std::string& path, const FieldDescriptor* field, int index) {
  return path + "." + field->name() + (index >= 0 ? "[" + std::to_string(index) + "]" : "");
}

// Nesting is bounded by the parsers' recursion limit.
std::string Find(const Message& message, const std::string& path) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only fields that are set, ordered by number, so a singular field here has exactly one
  // value.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const bool repeated = field->is_repeated();
    const int count = repeated ? reflection->FieldSize(message, field) : 1;
    // Compares the declared type because bytes fields share the C++ string type but may hold
    // anything.
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      std::string scratch;
      for (int i = 0; i < count; ++i) {
        const std::string& value = repeated ? reflection->GetRepeatedStringReference(message, field, i, &scratch)
                                            : reflection->GetStringReference(message, field, &scratch);
        if (!ValidUtf8(value)) return Step(path, field, repeated ? i : -1);
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      for (int i = 0; i < count; ++i) {
        const Message& child =
            repeated ? reflection->GetRepeatedMessage(message, field, i) : reflection->GetMessage(message, field);
        std::string found = Find(child, Step(path, field, repeated ? i : -1));
        if (!found.empty()) return found;
      }
    }
  }
  return {};
}

}  // namespace

std::string FindInvalidUtf8(const Message& message) { return Find(message, message.GetDescriptor()->full_name()); }

}  // namespace qarnmsg
