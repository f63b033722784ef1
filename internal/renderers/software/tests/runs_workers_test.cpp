// The glyph parts' worker threads: every index of a round is worked once, on whatever
// thread, and a round returns only when all of its calls have, round after round.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "renderers/software/scene/runs_workers.h"

namespace i_tarno_renderer_software {
namespace {

TEST(RunsWorkers, EachIndexOfEachRoundIsWorkedOnceBeforeTheRoundReturns) {
  for (const std::size_t count : {0u, 1u, 2u, 3u, 7u, 500u}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<std::atomic<int>> calls(count);
      std::atomic<std::size_t> finished{0};
      run_on_runs_workers(count, [&](std::size_t i) {
        // Some calls take long, so that a round's end waits on a worker's.
        if (i % 97 == 3) std::this_thread::yield();
        calls[i].fetch_add(1);
        finished.fetch_add(1);
      });
      ASSERT_EQ(finished.load(), count) << count << ", round " << round;
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << count << ", " << i;
    }
  }
}

}  // namespace
}  // namespace i_tarno_renderer_software
