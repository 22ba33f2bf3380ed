// 1,000,000 small delimited records: written, read from memory, and read
// from a stream file as the command-line tool reads it.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "byte_rates.h"
#include "io/input_file.h"
#include "parse_setups.h"
#include "record_benchmarks.h"
#include "records.h"
#include "stream_reader.h"

namespace qarn::bench {
namespace {

using google::protobuf::Arena;
using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::ZeroCopyInputStream;

// Built on the first call and kept for the process. Callers fetch it before their timing loop, so
// the building isn't measured.
const std::vector<Messages::Command>& StreamMessages() {
  static const std::vector<Messages::Command> messages = [] {
    std::vector<Messages::Command> built;
    built.reserve(kStreamRecords);
    for (int i = 0; i < kStreamRecords; ++i) built.push_back(StreamRecord(i));
    return built;
  }();
  return messages;
}

// Reads every record of `input`, each into the message `target()` gives;
// false, after reporting, unless the input ends cleanly between records.
template <typename Target>
bool ReadAll(benchmark::State& state, ZeroCopyInputStream* input,
             Target target) {
  // Next returns false both at the end of the input and on a bad record, so clean_end has to tell
  // the two apart after the loop.
  StreamReader reader(input);
  // The target is made before Next can find the end, so a full pass over 1,000,000 records asks
  // for 1,000,001 messages.
  while (reader.Next(target())) {
  }
  if (!reader.clean_end()) state.SkipWithError("stream read failed");
  return reader.clean_end();
}

void StreamMemcpy(benchmark::State& state) {
  const std::string& wire = StreamBytes();
  MemcpyReference(state, wire.data(), wire.size());
}

// Serializes prebuilt messages, so filling them isn't timed. The target is exactly as long as the
// stream bytes, which hold the same records in the same order.
void StreamSerialize(benchmark::State& state) {
  const std::vector<Messages::Command>& messages = StreamMessages();
  const std::string& wire = StreamBytes();
  std::vector<char> target(wire.size(), 1);
  for (auto _ : state) {
    // Both streams are made anew in each pass, so writing starts again at the front of the target.
    google::protobuf::io::ArrayOutputStream out(target.data(),
                                                static_cast<int>(target.size()));
    google::protobuf::io::CodedOutputStream coded(&out);
    for (const Messages::Command& message : messages) {
      google::protobuf::util::SerializeDelimitedToCodedStream(message, &coded);
    }
    // The coded stream remembers a write error, so one check after the loop covers all the
    // records.
    if (coded.HadError()) {
      state.SkipWithError("serialize failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  CountBytes(state, wire.size());
}

// The message lives across records and iterations, so its fields keep the memory they have grown.
// There is no untimed first parse here, so that growth falls into the first pass.
void StreamParseReused(benchmark::State& state) {
  const std::string& wire = StreamBytes();
  Messages::Command message;
  for (auto _ : state) {
    // The input stream is used up by one pass, so each iteration needs a new one over the same
    // bytes.
    ArrayInputStream input(wire.data(), static_cast<int>(wire.size()));
    if (!ReadAll(state, &input, [&] { return &message; })) break;
  }
  CountBytes(state, wire.size());
}

// The same records read with the runtime's own delimited helper, which sets
// up a coded stream for every record.
void StreamParseReusedRuntimeHelper(benchmark::State& state) {
  const std::string& wire = StreamBytes();
  Messages::Command message;
  for (auto _ : state) {
    ArrayInputStream input(wire.data(), static_cast<int>(wire.size()));
    bool clean_end = false;
    while (google::protobuf::util::ParseDelimitedFromZeroCopyStream(
        &message, &input, &clean_end)) {
    }
    // The helper also returns false for both a clean end and a failure; this flag separates them.
    if (!clean_end) {
      state.SkipWithError("stream read failed");
      break;
    }
  }
  CountBytes(state, wire.size());
}

// The pointer is declared outside the lambda so that the message survives until Next has filled
// it. Assigning a new message frees the previous one, which puts one allocation and one release
// per record into the timing.
void StreamParseHeap(benchmark::State& state) {
  const std::string& wire = StreamBytes();
  for (auto _ : state) {
    ArrayInputStream input(wire.data(), static_cast<int>(wire.size()));
    std::unique_ptr<Messages::Command> message;
    if (!ReadAll(state, &input, [&] {
          message = std::make_unique<Messages::Command>();
          return message.get();
        })) {
      break;
    }
  }
  CountBytes(state, wire.size());
}

// `options` is a callable, called once for each arena. Every record gets its own arena, and
// destroying that arena releases the message, so nothing deletes it separately.
template <typename Options>
void StreamParseOnArena(benchmark::State& state, Options options) {
  const std::string& wire = StreamBytes();
  for (auto _ : state) {
    ArrayInputStream input(wire.data(), static_cast<int>(wire.size()));
    std::unique_ptr<Arena> arena;
    if (!ReadAll(state, &input, [&] {
          // The old arena must go before the new one is built: with a reused first block both
          // would otherwise work in the same memory. Assignment alone would destroy the old one
          // too late.
          arena.reset();
          arena = std::make_unique<Arena>(options());
          return Arena::CreateMessage<Messages::Command>(arena.get());
        })) {
      break;
    }
  }
  CountBytes(state, wire.size());
}

void StreamParseArena(benchmark::State& state) {
  StreamParseOnArena(state, [] { return google::protobuf::ArenaOptions(); });
}

// One block of 4096 bytes serves all the records in turn. It is declared here so that it outlives
// every arena built on it.
void StreamParseArenaReusedBlock(benchmark::State& state) {
  ReusedFirstBlock block(4096);
  StreamParseOnArena(state, [&] { return block.Options(); });
}

// The stream file opened as the tool opens it: mapped when it can be.
void StreamFileParseReused(benchmark::State& state, const std::string& path) {
  // Kept outside the loop because the input is gone by the time the rate is set. It stays 0 if the
  // first open fails.
  int64_t bytes = 0;
  Messages::Command message;
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<qarnmsg::InputFile> input =
        qarnmsg::InputFile::Open(path, &error);
    if (!input) {
      state.SkipWithError(error.c_str());
      break;
    }
    bytes = static_cast<int64_t>(input->size());
    if (!ReadAll(state, input->stream(), [&] { return &message; })) break;
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

// Registers plain function pointers, so the shared messages and bytes are built when a benchmark
// first asks for them, not here.
void RegisterStreamBenchmarks() {
  const std::pair<const char*, void (*)(benchmark::State&)> bodies[] = {
      {"stream/memcpy", &StreamMemcpy},
      {"stream/serialize", &StreamSerialize},
      {"stream/parse_reused", &StreamParseReused},
      {"stream/parse_reused_runtime_helper", &StreamParseReusedRuntimeHelper},
      {"stream/parse_heap", &StreamParseHeap},
      {"stream/parse_arena", &StreamParseArena},
      {"stream/parse_arena_reused_block", &StreamParseArenaReusedBlock},
  };
  for (const auto& [name, body] : bodies) {
    benchmark::RegisterBenchmark(name, body)
        ->Unit(benchmark::kMillisecond);
  }
}

// The benchmark keeps its own copy of `path`, so the caller may pass a temporary string, as main
// does.
void RegisterStreamFileBenchmark(const std::string& path) {
  benchmark::RegisterBenchmark("stream_file/parse_reused",
                               &StreamFileParseReused, path)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace qarn::bench
