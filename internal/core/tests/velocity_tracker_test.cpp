// The release velocity estimates over rings of pointer samples with known motion, and the
// least-squares fit they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/items/flickable/velocity_tracker.h"

namespace i_tarno_core::items {
namespace {

// Scales milliseconds to nanoseconds, the unit in which the rings and the release times are given.
constexpr std::uint64_t kMs = 1'000'000;

// dx and dy are the distance covered since the previous sample, not a position. With {0, 10, 0}
// and {10, 20, 0} the pointer covers 20 px in 10 ms, so 2000 px/s; the first move's own distance
// has no interval to be divided by.
struct Move {
  std::uint64_t at_ms;
  float dx, dy;
};

SampleRing ring_of(std::initializer_list<Move> moves, std::size_t capacity = 20) {
  SampleRing ring(capacity);
  // Sample times start at 1000 ms instead of zero. Release times in the tests must carry the same
  // offset, or the gap since the last move comes out wrong.
  for (const Move& m : moves) ring.push({(1000 + m.at_ms) * kMs, {m.dx, m.dy}});
  return ring;
}

// Moves of (dx, dy) every 10 ms from `from_ms`, `count` of them.
std::vector<Move> steady(std::uint64_t from_ms, int count, float dx, float dy) {
  std::vector<Move> moves;
  for (int i = 0; i < count; ++i) moves.push_back({from_ms + 10 * static_cast<std::uint64_t>(i), dx, dy});
  return moves;
}

// Takes the lists that steady() and operator+ build, which cannot become an initializer_list. The
// capacity of 20 just holds the longest case, 9 + 11 moves; a longer one would lose its oldest
// samples.
SampleRing ring_of(const std::vector<Move>& moves) {
  SampleRing ring(20);
  for (const Move& m : moves) ring.push({(1000 + m.at_ms) * kMs, {m.dx, m.dy}});
  return ring;
}

std::vector<Move> operator+(std::vector<Move> a, const std::vector<Move>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VelocityTracker, TheRingKeepsItsNewestSamplesOnceItWraps) {
  // Six moves into four places leave those at 20 to 50 ms. newest(3) counts back from the last
  // one, so it is the oldest survivor, with a delta of 3.
  SampleRing ring = ring_of({{0, 1, 0}, {10, 2, 0}, {20, 3, 0}, {30, 4, 0}, {40, 5, 0}, {50, 6, 0}}, 4);
  EXPECT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring.newest().delta.x, 6);
  EXPECT_EQ(ring.newest(3).delta.x, 3);
  ring.clear();
  EXPECT_TRUE(ring.empty());
}

TEST(VelocityTracker, LeastSquaresVelocityOfKnownMotions) {
  struct Case {
    const char* name;
    SampleRing ring;
    std::uint64_t release_ms;
    // nullopt means that no velocity can be estimated. That differs from {0, 0}, the answer for a
    // pointer known to be at rest.
    std::optional<LogicalPosition> expected;
  };
  // The cases sit on both sides of each limit. A release 40 ms after the last move still counts
  // and one after 41 ms does not. In the pause case the gap from 20 to 70 ms cuts off the 30 px
  // moves, leaving 10 px in 10 ms, or 1000 px/s.
  const Case cases[] = {
      {"two moves 10 ms apart", ring_of({{0, 10, 0}, {10, 20, 0}}), 10, LogicalPosition{2000, 0}},
      {"constant speed on both axes", ring_of(steady(0, 8, 10, -5)), 75, LogicalPosition{1000, -500}},
      // Positions 2t + 0.02t² (t in ms, 0 at the newest): the fit's slope at the newest
      // sample is 2 px/ms, where the average of the last moves would lag behind.
      {"acceleration", ring_of({{0, 0, 0}, {10, 10, 0}, {20, 14, 0}, {30, 18, 0}}), 30, LogicalPosition{2000, 0}},
      {"a single move", ring_of({{0, 10, 10}}), 0, std::nullopt},
      {"two moves at the same instant", ring_of({{0, 10, 0}, {0, 20, 0}}), 0, std::nullopt},
      {"released 41 ms after the last move", ring_of(steady(0, 5, 10, 0)), 81, std::nullopt},
      {"released exactly 40 ms after the last move", ring_of(steady(0, 5, 10, 0)), 80, LogicalPosition{1000, 0}},
      {"faster moves older than 100 ms are ignored", ring_of(steady(0, 9, 50, 0) + steady(90, 11, 10, 0)), 190,
       LogicalPosition{1000, 0}},
      {"moves before a pause of more than 40 ms are ignored",
       ring_of({{0, 0, 0}, {10, 30, 0}, {20, 30, 0}, {70, 10, 0}, {80, 10, 0}}), 80, LogicalPosition{1000, 0}},
      {"a last move against the trend stops that axis",
       ring_of(steady(0, 10, 10, 10) + std::vector<Move>{{100, 10, -0.1f}}), 100, LogicalPosition{1000, 0}},
      {"a pointer that stopped moving", ring_of({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), 20, LogicalPosition{0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LogicalPosition> v = least_squares_velocity(c.ring, (1000 + c.release_ms) * kMs);
    // Stops the test on a mismatch, because both optionals are dereferenced below once v is known
    // to hold a value.
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (!v) continue;
    EXPECT_NEAR(v->x, c.expected->x, 0.5);
    EXPECT_NEAR(v->y, c.expected->y, 0.5);
  }
}

TEST(VelocityTracker, TheWeightedAverageTrustsTheNewestMoveLeast) {
  const SampleRing ring = ring_of({{0, 0, 0}, {10, 10, 0}, {20, 14, 0}, {30, 18, 0}}, 4);
  // The three moves run at 1800, 1400 and 1000 px/s from newest to oldest, so the expected value
  // is 90 + 490 + 600 = 1180 px/s.
  EXPECT_NEAR(weighted_average_velocity(ring, 1030 * kMs).x, 0.05f * 1800 + 0.35f * 1400 + 0.6f * 1000, 0.5);
  // 1071 is 41 ms after the last move. This estimate then gives a zero velocity where the
  // least-squares one gives nullopt.
  EXPECT_EQ(weighted_average_velocity(ring, 1071 * kMs), (LogicalPosition{}));
}

TEST(VelocityTracker, TheFitRecoversAPolynomialAndRefusesUndeterminedOnes) {
  // The values follow y = 5 + 3t + 0.5t², for example 5 - 6 + 2 = 1 at t = -2. The coefficients
  // come back with the constant term first.
  const std::vector<float> t{0, -1, -2, -3}, y{5, 5 - 3 + 0.5f, 5 - 6 + 2, 5 - 9 + 4.5f}, w{1, 1, 1, 1};
  const std::optional<PolynomialFit> fit = least_squares_fit(t, y, 2, w);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->degree, 2);
  EXPECT_NEAR(fit->coefficients[0], 5, 1e-4);
  EXPECT_NEAR(fit->coefficients[1], 3, 1e-4);
  EXPECT_NEAR(fit->coefficients[2], 0.5, 1e-4);

  // Too little to fix a curve: one point for a line, three points at one time for a slope, and two
  // points for a parabola. Each must be refused, not answered with arbitrary coefficients.
  const std::vector<float> one{0}, same{-1, -1, -1}, values{1, 2, 3}, ones{1, 1, 1};
  EXPECT_FALSE(least_squares_fit(one, one, 1, std::vector<float>{1}));
  EXPECT_FALSE(least_squares_fit(same, values, 1, ones));
  EXPECT_FALSE(least_squares_fit(std::vector<float>{0, -1}, std::vector<float>{0, 1}, 2, std::vector<float>{1, 1}));
}

}  // namespace
}  // namespace i_tarno_core::items
