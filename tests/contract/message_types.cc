/*
 * Gives the tests one list of message types, taken from the library, and derives the field list,
 * prototypes and test names from it.
 */
#include "message_types.h"

#include "engines/type_lookup.h"

namespace qarn::contract {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

std::vector<const Descriptor*> AllMessageTypes() { return qarnmsg::LibraryTypes(); }

std::vector<const FieldDescriptor*> AllFields() {
  std::vector<const FieldDescriptor*> fields;
  for (const Descriptor* type : AllMessageTypes()) {
    for (int i = 0; i < type->field_count(); ++i) fields.push_back(type->field(i));
  }
  return fields;
}

const Message& Prototype(const Descriptor* type) {
  // The factory owns the prototype, so callers must not delete it; they call New on it for a
  // message of their own.
  return *MessageFactory::generated_factory()->GetPrototype(type);
}

std::string TypeTestName(const Descriptor* type) { return type->name(); }

std::string FieldTestName(const FieldDescriptor* field) {
  // The type name is needed because different types can have fields of the same name, and test
  // names within a suite must be unique.
  return field->containing_type()->name() + "_" + field->name();
}

}  // namespace qarn::contract
