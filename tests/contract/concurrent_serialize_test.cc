// Several threads write the same unchanged System at once; the cached sizes
// they share must not make any of them write other bytes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "concept.pb.h"

namespace qarn::contract {
namespace {

constexpr int kThreads = 8;
constexpr int kWritesPerThread = 50;

// Builds a nested tree in which sub-messages of many different sizes need a cached size, so that a
// wrong length prefix at any level changes the bytes.
Messages::System TypicalSystem() {
  Messages::System system;
  Messages::Meta* meta = system.mutable_meta();
  meta->set_name("plant");
  meta->set_uid(-42);
  meta->mutable_revision()->set_major_rev(3);
  meta->mutable_revision()->set_minor_rev(1);
  for (int s = 0; s < 3; ++s) {
    Messages::Script* script = system.add_script();
    script->set_name("script " + std::to_string(s));
    script->mutable_variables()->add_double_names("dt");
    script->mutable_variables()->add_double_values(0.01 * (s + 1));
    for (int c = 0; c < 20; ++c) {
      Messages::Command* command = script->add_sequence();
      command->set_id(c);
      command->set_progress(static_cast<float>(c) / 20.0f);
      command->mutable_function()->set_name("step_" + std::to_string(c));
      command->mutable_function()->add_inputs("state");
      Messages::Vector64* data = command->mutable_function()->add_data();
      // Command c gets c values, from none for c = 0 to 19 for the last. That makes 190 values in
      // each script and 570 in the three together.
      for (int v = 0; v < c; ++v) data->add_values(v * 0.5);
      // Holds for c = 0, 5, 10 and 15, so commands with and without this sub-message alternate in
      // one script.
      if (c % 5 == 0) command->add_before()->set_msg("prepare");
    }
  }
  for (int m = 0; m < 4; ++m) {
    Messages::Model* model = system.add_models();
    model->set_name("model " + std::to_string(m));
    model->add_rules()->set_pk("rule");
    model->mutable_default_data()->add_data()->add_values(m);
    model->add_sub_models()->set_name("sub");
  }
  Messages::Coupling* coupling = system.add_couplings();
  coupling->set_source_system("plant");
  coupling->set_target_system("controller");
  coupling->mutable_source_region()->mutable_bounds()->add_min(-1.0);
  return system;
}

TEST(ConcurrentSerialize, EveryThreadWritesTheReferenceBytes) {
  const Messages::System built = TypicalSystem();
  // Serializes a temporary copy, because writing stores the computed sizes in the message that is
  // written.
  const std::string reference = Messages::System(built).SerializeAsString();
  ASSERT_GT(reference.size(), 1000u);

  // A copy whose sizes no one has computed yet: the threads race to cache them.
  const Messages::System shared(built);
  // Start gate: each thread counts itself down and then spins until all eight have arrived, so
  // that their first writes overlap.
  std::atomic<int> waiting{kThreads};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; everything else is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int i = 0; i < kWritesPerThread; ++i) {
        std::string bytes;
        // Even threads use the call that computes the sizes and writes in one go; odd threads do
        // the two steps themselves.
        if (t % 2 == 0) {
          shared.SerializeToString(&bytes);
        } else {
          // ByteSizeLong has to come first: it sets the length of the buffer and caches the
          // sub-message sizes that the array writer relies on. The writer gets no buffer length,
          // so the string must already have its full size.
          bytes.resize(shared.ByteSizeLong());
          shared.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(bytes.data()));
        }
        if (bytes != reference) mismatches.fetch_add(1);
      }
    });
  }
  // Joining comes before the checks, so no thread is still counting or caching when they read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(static_cast<size_t>(shared.GetCachedSize()), reference.size());
}

}  // namespace
}  // namespace qarn::contract
