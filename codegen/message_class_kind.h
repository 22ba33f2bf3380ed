#pragma once

#include <google/protobuf/descriptor.h>

namespace qarn::codegen {

// How protoc 3.21's C++ generator builds the class of a message type, which
// decides the insertion points it offers for the checks.
enum class MessageClassKind {
  // A map field's entry type: a library template with no insertion points.
  // The class that owns the map carries the checks.
  kMapEntry,
  // No fields: the class derives from the runtime's ZeroFieldsBase, whose
  // merge (or reflection's, under CODE_SIZE) has a CHECK of its own against a
  // merge into itself, and has neither a merge nor a destructor insertion point.
  kZeroFields,
  // optimize_for = CODE_SIZE: merging goes through reflection, whose own
  // CHECK already stops a merge into itself; only the destructor is generated.
  kReflectionMerge,
  // Everything else: a generated merge and destructor with insertion points.
  kGenerated,
};

MessageClassKind ClassKindOf(const google::protobuf::Descriptor* message);

}  // namespace qarn::codegen
