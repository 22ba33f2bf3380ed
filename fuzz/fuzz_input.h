// The layout of a qarnmsg fuzz input, which make_corpus.py writes too: one
// selector byte, then the payload (a record, a stream of records, or text).
// The selector picks the message type (selector % 29) and the format: text
// for 0 to 28, JSON for 29 to 57, then text again, and so on. The input's
// length picks the size of the pieces in which a stream arrives, so that a
// mutation that only grows the input also changes how it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "base/format.h"

namespace qarn_fuzz {

struct FuzzInput {
  const google::protobuf::Descriptor* type = nullptr;
  qarnmsg::Format format = qarnmsg::Format::kText;
  int chunk_bytes = 0;
  std::string_view payload;
};

// Empty for an input without a selector or with a payload past the
// runtime's int sizes.
std::optional<FuzzInput> ReadFuzzInput(const std::uint8_t* data, std::size_t size);

}  // namespace qarn_fuzz
