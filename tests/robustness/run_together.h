// Starts `count` threads that wait at one start line and then call
// body(index) at the same moment, so that their first steps overlap.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace qarn_robustness {

template <typename Body>
void RunTogether(int count, Body body) {
  std::atomic<int> waiting{count};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(count));
  for (int index = 0; index < count; ++index) {
    threads.emplace_back([&waiting, &body, index] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();
      }
      body(index);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

}  // namespace qarn_robustness
