// The message types of the library, found through the generated pool.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace qarn::contract {

// Every message type, file by file in import order, each file's types in
// declaration order: the tool's list.
std::vector<const google::protobuf::Descriptor*> AllMessageTypes();

// Every field of every message type, in the same order.
std::vector<const google::protobuf::FieldDescriptor*> AllFields();

// The generated factory's prototype of the type, which is its default instance.
const google::protobuf::Message& Prototype(const google::protobuf::Descriptor* type);

// Names a test instantiated over descriptors after the type ("Extrema") or the
// field ("Vector64_units").
std::string TypeTestName(const google::protobuf::Descriptor* type);
std::string FieldTestName(const google::protobuf::FieldDescriptor* field);

}  // namespace qarn::contract
