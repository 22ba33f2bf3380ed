/*
 * Splits raw fuzz bytes into a selector and a payload. The payload is a view into data, which must
 * outlive the FuzzInput.
 */
#include "fuzz_input.h"

#include <climits>

#include "message_types.h"

namespace qarn_fuzz {

namespace {

constexpr int kChunkSizes[] = {4096, 1, 2, 3, 5, 8, 13, 64};

}  // namespace

std::optional<FuzzInput> ReadFuzzInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size - 1 > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const std::uint8_t selector = data[0];
  FuzzInput input;
  input.type = TypeFor(selector);
  input.format = (selector / kMessageTypeCount) % 2 == 0 ? qarnmsg::Format::kText : qarnmsg::Format::kJson;
  // The whole size counts, selector included: 15 bytes give index 7, so pieces of 64.
  input.chunk_bytes = kChunkSizes[size % (sizeof(kChunkSizes) / sizeof(kChunkSizes[0]))];
  input.payload = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  return input;
}

}  // namespace qarn_fuzz
