/*
 * Lists the paths of float and double values in a message that are NaN with bits other than the
 * standard quiet NaN. Collect walks the set fields depth first and descends into sub-messages,
 * while CollectFloats tests the values of one field and adds a path for each hit. The path grows
 * on the way down, starting at the full name of the root type.
 */
#include "qarnmsg/nan_payloads.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <google/protobuf/reflection.h>

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

template <typename Float>
bool Altered(Float value) {
  // Only a NaN differs from itself. Comparing bytes is then needed because == cannot tell two NaNs
  // apart; a different sign bit counts as altered too.
  if (value == value) return false;
  const Float quiet = std::numeric_limits<Float>::quiet_NaN();
  return std::memcmp(&value, &quiet, sizeof value) != 0;
}

template <typename Float>
void CollectFloats(const Message& message, const Reflection* reflection, const FieldDescriptor* field,
                   const std::string& path, std::vector<std::string>* out) {
  if (!field->is_repeated()) {
    Float value;
    if constexpr (std::is_same_v<Float, double>) {
      value = reflection->GetDouble(message, field);
    } else {
      value = reflection->GetFloat(message, field);
    }
    if (Altered(value)) out->push_back(path);
    return;
  }
  int index = 0;
  for (const Float value : reflection->GetRepeatedFieldRef<Float>(message, field)) {
    if (Altered(value)) out->push_back(path + "[" + std::to_string(index) + "]");
    ++index;
  }
}

void Collect(const Message& message, const std::string& path, std::vector<std::string>* out) {
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only fields that are set or non-empty, so the recursion ends where the data does.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const std::string base = path + "." + field->name();
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_DOUBLE:
        CollectFloats<double>(message, reflection, field, base, out);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        CollectFloats<float>(message, reflection, field, base, out);
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (!field->is_repeated()) {
          Collect(reflection->GetMessage(message, field), base, out);
        } else {
          for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
            // The index keeps elements apart, as in pkg.Outer.items[2].value.
            Collect(reflection->GetRepeatedMessage(message, field, i), base + "[" + std::to_string(i) + "]", out);
          }
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::vector<std::string> ListAlteredNans(const Message& message) {
  std::vector<std::string> out;
  Collect(message, message.GetDescriptor()->full_name(), &out);
  return out;
}

}  // namespace qarnmsg
