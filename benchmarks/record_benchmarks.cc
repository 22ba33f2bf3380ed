// memcpy, serialize and parse of the bulk, mesh and tree records.
#include "record_benchmarks.h"

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include "byte_rates.h"
#include "parse_setups.h"
#include "records.h"

namespace qarn::bench {
namespace {

using google::protobuf::Arena;

// Ties a name prefix to the function that returns the record. It holds two pointers, so passing it
// by value to each benchmark body copies no message.
template <typename M>
struct Family {
  const char* kind;
  const M& (*record)();

  // The static belongs to the instantiation for M, not to one Family object, so the first call
  // serializes the record and later calls return the same string. Two families of the same M would
  // share the first one's bytes.
  const std::string& Wire() const {
    static const std::string wire = record().SerializeAsString();
    return wire;
  }
};

// On false the error is already set on `state`, so the caller just has to leave its timing loop.
template <typename M>
bool ParseInto(benchmark::State& state, const std::string& wire, M* message) {
  if (message->ParseFromArray(wire.data(), static_cast<int>(wire.size()))) {
    return true;
  }
  state.SkipWithError("parse failed");
  return false;
}

template <typename M>
void Memcpy(benchmark::State& state, Family<M> family) {
  const std::string& wire = family.Wire();
  MemcpyReference(state, wire.data(), wire.size());
}

// The record, its wire form and the target are all made before the loop, which keeps their cost
// out of the timing. The target has exactly the wire size, the least that SerializeToArray
// accepts.
template <typename M>
void Serialize(benchmark::State& state, Family<M> family) {
  const M& record = family.record();
  const std::string& wire = family.Wire();
  std::vector<char> target(wire.size(), 1);
  for (auto _ : state) {
    if (!record.SerializeToArray(target.data(),
                                 static_cast<int>(target.size()))) {
      state.SkipWithError("serialize failed");
      break;
    }
    // Makes the compiler treat the bytes in the target as read, so it can't drop the writes.
    benchmark::ClobberMemory();
  }
  CountBytes(state, wire.size());
}

template <typename M>
void ParseReused(benchmark::State& state, Family<M> family) {
  const std::string& wire = family.Wire();
  // Reuse means the steady state: the first parse, which grows the fields,
  // stays out of the timing.
  M message;
  if (!ParseInto(state, wire, &message)) return;
  for (auto _ : state) {
    if (!ParseInto(state, wire, &message)) break;
  }
  CountBytes(state, wire.size());
}

// Allocating and destroying the message are part of each timed pass, unlike in ParseReused.
template <typename M>
void ParseHeap(benchmark::State& state, Family<M> family) {
  const std::string& wire = family.Wire();
  for (auto _ : state) {
    auto message = std::make_unique<M>();
    if (!ParseInto(state, wire, message.get())) break;
  }
  CountBytes(state, wire.size());
}

// Every iteration builds its own arena and destroys it at the end of the pass, so the timing
// covers allocating and releasing blocks as well as parsing.
template <typename M>
void ParseOnArena(benchmark::State& state, const std::string& wire,
                  const google::protobuf::ArenaOptions& options) {
  double arena_bytes = 0;
  for (auto _ : state) {
    Arena arena(options);
    if (!ParseInto(state, wire, Arena::CreateMessage<M>(&arena))) break;
    arena_bytes = static_cast<double>(arena.SpaceAllocated());
  }
  // The value comes from the last successful pass. An arena of 3,000 bytes for 2,000 wire bytes
  // would show 1.5.
  state.counters["arena_per_wire_byte"] =
      arena_bytes / static_cast<double>(wire.size());
  CountBytes(state, wire.size());
}

template <typename M>
void ParseArena(benchmark::State& state, Family<M> family) {
  ParseOnArena<M>(state, family.Wire(), google::protobuf::ArenaOptions());
}

template <typename M>
void ParseArenaLargeBlocks(benchmark::State& state, Family<M> family) {
  ParseOnArena<M>(state, family.Wire(), LargeBlockOptions());
}

// The trial parse in FirstBlockSize runs before timing starts. The options carry a raw pointer
// into `block`, which must therefore outlive ParseOnArena; one arena is gone before the next takes
// the same memory.
template <typename M>
void ParseArenaReusedBlock(benchmark::State& state, Family<M> family) {
  const std::string& wire = family.Wire();
  ReusedFirstBlock block(FirstBlockSize<M>(wire.data(), wire.size()));
  ParseOnArena<M>(state, wire, block.Options());
}

// Registers each body under the kind and its own name, such as "mesh/parse_arena".
template <typename M>
void RegisterFamily(Family<M> family) {
  using Body = void (*)(benchmark::State&, Family<M>);
  const std::pair<const char*, Body> bodies[] = {
      {"memcpy", &Memcpy<M>},
      {"serialize", &Serialize<M>},
      {"parse_reused", &ParseReused<M>},
      {"parse_heap", &ParseHeap<M>},
      {"parse_arena", &ParseArena<M>},
      {"parse_arena_large_blocks", &ParseArenaLargeBlocks<M>},
      {"parse_arena_reused_block", &ParseArenaReusedBlock<M>},
  };
  for (const auto& [name, body] : bodies) {
    const std::string full = std::string(family.kind) + "/" + name;
    benchmark::RegisterBenchmark(full.c_str(), body, family)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

// Hands over the record functions uncalled, so a record is built when the first benchmark that
// needs it runs, not at registration.
void RegisterRecordBenchmarks() {
  RegisterFamily(Family<Messages::Vector64>{"bulk", &BulkRecord});
  RegisterFamily(Family<Messages::Topology>{"mesh", &MeshRecord});
  RegisterFamily(Family<Messages::System>{"tree", &TreeRecord});
}

}  // namespace qarn::bench
