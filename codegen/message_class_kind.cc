#include "message_class_kind.h"

#include <google/protobuf/descriptor.pb.h>

namespace qarn::codegen {

using google::protobuf::FileOptions;

// Follows the choices of the generator's message.cc and helpers.h
// (HasSimpleBaseClass, HasGeneratedMethods) in protobuf 3.21; protoc stops
// with "insertion point not found" if they part ways.
MessageClassKind ClassKindOf(const google::protobuf::Descriptor* message) {
  if (message->options().map_entry()) return MessageClassKind::kMapEntry;
  const FileOptions::OptimizeMode mode = message->file()->options().optimize_for();
  if (mode != FileOptions::LITE_RUNTIME && message->field_count() == 0 &&
      message->extension_range_count() == 0) {
    return MessageClassKind::kZeroFields;
  }
  if (mode == FileOptions::CODE_SIZE) return MessageClassKind::kReflectionMerge;
  return MessageClassKind::kGenerated;
}

}  // namespace qarn::codegen
