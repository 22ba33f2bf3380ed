// The 29 message types of the library in the tool's order (qarnmsg::
// LibraryTypes): the four schema files in import order, each file's messages
// in declaration order. A fuzz input's first byte picks one of them, so the
// order is part of every stored corpus entry; a tool test pins it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace qarn_fuzz {

inline constexpr std::size_t kMessageTypeCount = 29;

const std::vector<const google::protobuf::Descriptor*>& MessageTypes();

// The type that selector byte `selector` picks; every byte value picks one.
const google::protobuf::Descriptor* TypeFor(std::uint8_t selector);

const google::protobuf::Message& Prototype(const google::protobuf::Descriptor* type);

}  // namespace qarn_fuzz
