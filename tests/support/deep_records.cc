/*
 * Finds the message fields that lead back to their own type and builds nested records through them
 * by reflection, so no type is named here.
 */
#include "deep_records.h"

#include "engines/type_lookup.h"

namespace qarn::test {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const std::vector<const FieldDescriptor*>& SelfReferringFields() {
  static const std::vector<const FieldDescriptor*> fields = [] {
    std::vector<const FieldDescriptor*> found;
    for (const Descriptor* type : qarnmsg::LibraryTypes()) {
      for (int i = 0; i < type->field_count(); ++i) {
        // message_type() is null for a field that holds no message, so only a direct
        // self-reference matches; a cycle through a second type does not.
        if (type->field(i)->message_type() == type) found.push_back(type->field(i));
      }
    }
    return found;
  }();
  return fields;
}

std::string SelfReferringFieldTestName(const FieldDescriptor* field) {
  return field->containing_type()->name() + "_" + field->name();
}

std::unique_ptr<Message> NestedThrough(const FieldDescriptor* link, int levels, Message** innermost) {
  std::unique_ptr<Message> root(qarnmsg::NewMessage(link->containing_type()));
  Message* current = root.get();
  for (int level = 0; level < levels; ++level) {
    const google::protobuf::Reflection* reflection = current->GetReflection();
    // The same `link` works at each level because it leads back to its own containing type; 2
    // levels make three messages, all owned by the root.
    current = link->is_repeated() ? reflection->AddMessage(current, link) : reflection->MutableMessage(current, link);
  }
  if (innermost != nullptr) *innermost = current;
  return root;
}

}  // namespace qarn::test
