// Fixed work for counting instructions: runs one workload of the benchmark
// suite a given number of times on the records at a tenth of their size.
// benchmarks/instructions.sh runs it under callgrind, which counts only what
// MeasuredRuns executes, so that building the records stays out of the count.
//
// usage: qarn_instruction_counts WORKLOAD RUNS   (no argument: list workloads)
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>

#include "records.h"
#include "stream_reader.h"

namespace qarn::bench {

// The callgrind script collects from this function's entry to its return.
[[gnu::noinline]] void MeasuredRuns(const std::function<bool()>& workload, int runs) {
  for (int run = 0; run < runs; ++run) {
    if (!workload()) {
      std::fprintf(stderr, "qarn_instruction_counts: run %d failed\n", run + 1);
      std::exit(1);
    }
  }
}

namespace {

using google::protobuf::Arena;
using google::protobuf::io::ArrayInputStream;
using Workloads = std::map<std::string, std::function<bool()>>;

constexpr int kDivisor = 10;

template <typename M>
bool Parse(const std::string& wire, M* message) {
  return message->ParseFromArray(wire.data(), static_cast<int>(wire.size()));
}

// What the workloads of one record share, alive as long as they are.
template <typename M>
struct RecordState {
  M record;
  std::string wire;
  std::vector<char> buffer;
  M reused;
};

template <typename M>
void AddRecordWorkloads(const std::string& kind, M record, Workloads* workloads) {
  auto state = std::make_shared<RecordState<M>>();
  state->record = std::move(record);
  state->wire = state->record.SerializeAsString();
  state->buffer.assign(state->wire.size(), 1);
  // Reuse means the steady state: the first parse grows the fields.
  if (!Parse(state->wire, &state->reused)) std::abort();

  (*workloads)[kind + "/serialize"] = [state] {
    return state->record.SerializeToArray(state->buffer.data(),
                                          static_cast<int>(state->buffer.size()));
  };
  (*workloads)[kind + "/parse_reused"] = [state] { return Parse(state->wire, &state->reused); };
  (*workloads)[kind + "/parse_heap"] = [state] {
    auto message = std::make_unique<M>();
    return Parse(state->wire, message.get());
  };
  (*workloads)[kind + "/parse_arena"] = [state] {
    Arena arena;
    return Parse(state->wire, Arena::CreateMessage<M>(&arena));
  };
  // Not in the timed suite: the path through MergeImpl of every type, where
  // the self-merge check sits, and the destructors.
  (*workloads)[kind + "/merge_heap"] = [state] {
    M message;
    message.MergeFrom(state->record);
    return message.ByteSizeLong() == state->wire.size();
  };
}

// Reads every record of the stream, each into the message `target()` gives.
template <typename Target>
bool ReadAll(const std::string& wire, Target target) {
  ArrayInputStream input(wire.data(), static_cast<int>(wire.size()));
  StreamReader reader(&input);
  while (reader.Next(target())) {
  }
  return reader.clean_end();
}

void AddStreamWorkloads(Workloads* workloads) {
  struct State {
    std::vector<Messages::Command> messages;
    std::string wire = MakeStreamBytes(kDivisor);
    std::vector<char> buffer;
    Messages::Command reused;
  };
  auto state = std::make_shared<State>();
  for (int i = 0; i < kStreamRecords / kDivisor; ++i) {
    state->messages.push_back(StreamRecord(i));
  }
  state->buffer.assign(state->wire.size(), 1);

  (*workloads)["stream/serialize"] = [state] {
    google::protobuf::io::ArrayOutputStream out(state->buffer.data(),
                                                static_cast<int>(state->buffer.size()));
    google::protobuf::io::CodedOutputStream coded(&out);
    for (const Messages::Command& message : state->messages) {
      google::protobuf::util::SerializeDelimitedToCodedStream(message, &coded);
    }
    return !coded.HadError();
  };
  (*workloads)["stream/parse_reused"] = [state] {
    return ReadAll(state->wire, [&] { return &state->reused; });
  };
  (*workloads)["stream/parse_heap"] = [state] {
    std::unique_ptr<Messages::Command> message;
    return ReadAll(state->wire, [&] {
      message = std::make_unique<Messages::Command>();
      return message.get();
    });
  };
  (*workloads)["stream/parse_arena"] = [state] {
    std::unique_ptr<Arena> arena;
    return ReadAll(state->wire, [&] {
      arena.reset();
      arena = std::make_unique<Arena>();
      return Arena::CreateMessage<Messages::Command>(arena.get());
    });
  };
}

// Builds only the records that `kind` needs, so that each run under callgrind
// stays short.
Workloads WorkloadsOf(const std::string& kind) {
  Workloads workloads;
  if (kind.empty() || kind == "bulk") AddRecordWorkloads("bulk", MakeBulkRecord(kDivisor), &workloads);
  if (kind.empty() || kind == "mesh") AddRecordWorkloads("mesh", MakeMeshRecord(kDivisor), &workloads);
  if (kind.empty() || kind == "tree") AddRecordWorkloads("tree", MakeTreeRecord(kDivisor), &workloads);
  if (kind.empty() || kind == "stream") AddStreamWorkloads(&workloads);
  return workloads;
}

}  // namespace
}  // namespace qarn::bench

int main(int argc, char** argv) {
  if (argc == 1) {
    for (const auto& [name, workload] : qarn::bench::WorkloadsOf("")) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [WORKLOAD RUNS]\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const int runs = std::atoi(argv[2]);
  qarn::bench::Workloads workloads = qarn::bench::WorkloadsOf(name.substr(0, name.find('/')));
  const auto found = workloads.find(name);
  if (found == workloads.end() || runs < 1) {
    std::fprintf(stderr, "%s: unknown workload '%s' or bad run count '%s'\n", argv[0], name.c_str(), argv[2]);
    return 2;
  }
  qarn::bench::MeasuredRuns(found->second, runs);
  return 0;
}
