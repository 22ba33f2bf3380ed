// Threads working on records of their own never interfere: the library
// keeps no state between messages. Run under ThreadSanitizer by the tsan
// preset, with the contract suite's writers of one shared System.
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "run_together.h"
#include "sample_system.h"

namespace {

using qarn_robustness::BuildSampleSystem;
using qarn_robustness::RunTogether;

constexpr int kThreads = 8;
constexpr int kRounds = 50;

TEST(Concurrency, ThreadsBuildAndParseRecordsOfTheirOwn) {
  std::vector<int> failures(kThreads, 0);
  RunTogether(kThreads, [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      const Messages::System built = BuildSampleSystem(index * 1000 + round);
      const std::string bytes = built.SerializeAsString();

      Messages::System parsed;
      google::protobuf::Arena arena;
      auto* record = google::protobuf::Arena::CreateMessage<Messages::Record64>(&arena);
      const bool ok = parsed.ParseFromString(bytes) &&
                      google::protobuf::util::MessageDifferencer::Equals(built, parsed) &&
                      parsed.SerializeAsString() == bytes &&
                      record->ParseFromString(built.physical_constants().SerializeAsString()) &&
                      record->data(0).values_size() == built.physical_constants().data(0).values_size();
      if (!ok) {
        ++failures[static_cast<size_t>(index)];
      }
    }
  });
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
