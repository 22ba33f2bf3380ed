// The ways of giving a parse its target message, shared by every family.
#ifndef QARN_BENCHMARKS_PARSE_SETUPS_H_
#define QARN_BENCHMARKS_PARSE_SETUPS_H_

#include <cstddef>
#include <memory>
#include <vector>

#include <google/protobuf/arena.h>

namespace qarn::bench {

// Arena block sizes larger than the runtime's default of 256 bytes rising to
// 8 KiB, so that a large record needs few blocks.
inline google::protobuf::ArenaOptions LargeBlockOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 64 * 1024;
  options.max_block_size = 1024 * 1024;
  return options;
}

// A first block owned by the caller and kept across parses, so its pages stay
// mapped and warm; the arena falls back to the heap when it is too small.
class ReusedFirstBlock {
 public:
  explicit ReusedFirstBlock(std::size_t size) : block_(size, 1) {}

  google::protobuf::ArenaOptions Options() {
    google::protobuf::ArenaOptions options = LargeBlockOptions();
    options.initial_block = block_.data();
    options.initial_block_size = block_.size();
    return options;
  }

 private:
  std::vector<char> block_;
};

// The first block a record of `wire_bytes` needs: what one parse into a
// default arena used, with room to spare.
template <typename M>
std::size_t FirstBlockSize(const void* wire, std::size_t wire_bytes) {
  google::protobuf::Arena arena;
  M* message = google::protobuf::Arena::CreateMessage<M>(&arena);
  message->ParseFromArray(wire, static_cast<int>(wire_bytes));
  return static_cast<std::size_t>(arena.SpaceUsed()) * 5 / 4 + 4096;
}

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_PARSE_SETUPS_H_
