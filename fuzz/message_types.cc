#include "message_types.h"

#include <cstdlib>

#include "engines/type_lookup.h"

namespace qarn_fuzz {

namespace {

std::vector<const google::protobuf::Descriptor*> CollectMessageTypes() {
  std::vector<const google::protobuf::Descriptor*> types = qarnmsg::LibraryTypes();
  // A schema change that adds or drops a type would silently reassign the
  // selector bytes of the stored corpus.
  if (types.size() != kMessageTypeCount) {
    std::abort();
  }
  return types;
}

}  // namespace

const std::vector<const google::protobuf::Descriptor*>& MessageTypes() {
  static const std::vector<const google::protobuf::Descriptor*> types = CollectMessageTypes();
  return types;
}

const google::protobuf::Descriptor* TypeFor(std::uint8_t selector) {
  const auto& types = MessageTypes();
  return types[selector % types.size()];
}

const google::protobuf::Message& Prototype(const google::protobuf::Descriptor* type) {
  return *google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
}

}  // namespace qarn_fuzz
