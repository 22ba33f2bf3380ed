#pragma once

#include <google/protobuf/descriptor.h>

namespace qarn::codegen {

// protoc hands a plugin the JSON name of every field, declared in the schema
// or derived from the field name, and the C++ generator embeds whatever the
// descriptor holds in the serialized descriptor of the .pb.cc. Rebuilt here
// with only the declared names, a file gives the same output as --cpp_out.
class DeclaredJsonNamesPool {
 public:
  // `file` rebuilt in this pool, its dependencies first; nullptr if the pool
  // refuses it.
  const google::protobuf::FileDescriptor* Rebuild(const google::protobuf::FileDescriptor* file);

 private:
  google::protobuf::DescriptorPool pool_;
};

}  // namespace qarn::codegen
