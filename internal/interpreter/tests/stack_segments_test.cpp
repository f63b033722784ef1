// Work that nears the end of its stack continues on segments of its own, one inside the
// other, and what it throws reaches the caller on the caller's stack.
#include "interpreter/stack_segments.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarno_interpreter::stack_segments {
namespace {

// Recurses `depth` levels, each with a frame of about 4 KiB, moving to a fresh segment
// whenever the stack nears its end; counts the segments entered. Throws at the bottom
// when asked to.
struct Descent {
  std::size_t segments = 0;
  bool throw_at_bottom = false;

  std::size_t go(std::size_t depth) {
    if (depth == 0) {
      if (throw_at_bottom) throw std::runtime_error("at the bottom");
      return 0;
    }
    if (nearly_exhausted()) {
      std::size_t reached = 0;
      auto body = [&] { reached = level(depth); };
      ++segments;
      if (!run_on_fresh_segment(body)) return 0;
      return reached;
    }
    return level(depth);
  }

  std::size_t level(std::size_t depth) {
    volatile char frame[4096];
    frame[depth % sizeof(frame)] = 1;
    return go(depth - 1) + static_cast<std::size_t>(frame[depth % sizeof(frame)]);
  }
};

TEST(StackSegments, ADescentDeeperThanSeveralSegmentsReachesItsBottomAndComesBack) {
  std::thread([] {
    // About 32 MiB of frames: more than the thread's stack and three segments.
    Descent descent;
    EXPECT_EQ(descent.go(8000), 8000u);
    EXPECT_GE(descent.segments, 4u);
    EXPECT_FALSE(nearly_exhausted());
    // Again, on the kept segment and new ones.
    Descent again;
    EXPECT_EQ(again.go(8000), 8000u);
  }).join();
}

TEST(StackSegments, WhatTheBottomThrowsReachesTheFirstCaller) {
  std::thread([] {
    Descent descent;
    descent.throw_at_bottom = true;
    std::string caught;
    try {
      descent.go(8000);
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    EXPECT_EQ(caught, "at the bottom");
    EXPECT_GE(descent.segments, 4u);
    EXPECT_FALSE(nearly_exhausted());
    Descent after;
    EXPECT_EQ(after.go(2000), 2000u);
  }).join();
}

}  // namespace
}  // namespace tarno_interpreter::stack_segments
