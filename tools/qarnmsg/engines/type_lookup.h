// Finding the library's message types and schema files by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace qarnmsg {

// The library's schema files in registration order.
const std::vector<const google::protobuf::FileDescriptor*>& LibraryFiles();

// Every message type of the library, by full name, in file order.
std::vector<const google::protobuf::Descriptor*> LibraryTypes();

struct TypeLookup {
  const google::protobuf::Descriptor* type = nullptr;
  std::string error;  // one line when `type` is null
};

// Accepts a short name ("System") or a full name ("Messages.System"), in
// any case when only one type has that name. An unknown name gets the known
// names within a slip of it in `error`.
TypeLookup FindLibraryType(std::string_view name);

// Known short names ordered by edit distance to `name`, at most `limit`.
std::vector<std::string> ClosestTypeNames(std::string_view name, size_t limit);

// An empty message of a library type.
std::unique_ptr<google::protobuf::Message> NewMessage(const google::protobuf::Descriptor* type);

// A schema file of the library by its registered name ("concept.proto"),
// or null.
const google::protobuf::FileDescriptor* FindLibraryFile(std::string_view name);

}  // namespace qarnmsg
