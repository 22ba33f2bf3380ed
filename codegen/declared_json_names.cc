/*
 * Copies a file and its imports into a separate pool, dropping the JSON names that equal the
 * derived ones. Rebuild goes depth first, since BuildFile needs the dependencies in the pool
 * already. The descriptors it returns belong to that pool and are gone once it is destroyed.
 */
#include "declared_json_names.h"

#include <string>

#include <google/protobuf/descriptor.pb.h>

namespace qarn::codegen {
namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptor;
using google::protobuf::RepeatedPtrField;

// The name protobuf derives when the schema declares none. The runtime keeps
// its own ToJsonName internal, so this follows it: drop each underscore and
// capitalise the ASCII letter after it.
std::string DerivedJsonName(const std::string& field_name) {
  std::string result;
  bool capitalize_next = false;
  for (char c : field_name) {
    if (c == '_') {
      capitalize_next = true;
    } else if (capitalize_next) {
      // Only the character right after an underscore is affected, letter or not: foo_bar_2x gives
      // fooBar2x, where the 2 uses up the flag and x stays small.
      result.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      capitalize_next = false;
    } else {
      result.push_back(c);
    }
  }
  return result;
}

void ClearDerived(RepeatedPtrField<FieldDescriptorProto>* fields) {
  for (FieldDescriptorProto& field : *fields) {
    if (field.json_name() == DerivedJsonName(field.name())) field.clear_json_name();
  }
}

void ClearDerived(RepeatedPtrField<DescriptorProto>* messages) {
  for (DescriptorProto& message : *messages) {
    ClearDerived(message.mutable_field());
    ClearDerived(message.mutable_extension());
    ClearDerived(message.mutable_nested_type());
  }
}

}  // namespace

const FileDescriptor* DeclaredJsonNamesPool::Rebuild(const FileDescriptor* file) {
  // An import shared by several files is built once and found here afterwards.
  if (const FileDescriptor* built = pool_.FindFileByName(file->name())) return built;
  for (int i = 0; i < file->dependency_count(); ++i) {
    if (Rebuild(file->dependency(i)) == nullptr) return nullptr;
  }
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // CopyTo leaves out comments and source positions, so they are copied separately.
  file->CopySourceCodeInfoTo(&proto);
  ClearDerived(proto.mutable_message_type());
  ClearDerived(proto.mutable_extension());
  return pool_.BuildFile(proto);
}

}  // namespace qarn::codegen
