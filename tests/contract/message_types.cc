#include "message_types.h"

#include "concept.pb.h"

namespace qarn::contract {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

const std::vector<std::string>& SchemaFileNames() {
  static const std::vector<std::string> names = {"vector.proto", "spatial.proto", "meta.proto",
                                                 "concept.proto"};
  return names;
}

std::vector<const Descriptor*> AllMessageTypes() {
  // Referencing a generated class keeps the library linked and registered.
  Messages::System::descriptor();
  std::vector<const Descriptor*> types;
  for (const std::string& name : SchemaFileNames()) {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    if (file == nullptr) continue;
    for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
  }
  return types;
}

std::vector<const FieldDescriptor*> AllFields() {
  std::vector<const FieldDescriptor*> fields;
  for (const Descriptor* type : AllMessageTypes()) {
    for (int i = 0; i < type->field_count(); ++i) fields.push_back(type->field(i));
  }
  return fields;
}

const Message& Prototype(const Descriptor* type) {
  return *MessageFactory::generated_factory()->GetPrototype(type);
}

std::string TypeTestName(const Descriptor* type) { return type->name(); }

std::string FieldTestName(const FieldDescriptor* field) {
  return field->containing_type()->name() + "_" + field->name();
}

}  // namespace qarn::contract
