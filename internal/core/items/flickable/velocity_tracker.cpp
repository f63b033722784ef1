/*
 * Estimates how fast the pointer moved at release. `push` fills a ring that overwrites its oldest
 * sample; both estimators walk it from the newest sample back, once `newest_sample_recent` has
 * ruled out a pointer that rested before release. One averages the speeds of single intervals; the
 * other sums the deltas into positions and takes the slope of a fitted line or parabola at the
 * newest sample.
 */
#include "core/items/flickable/velocity_tracker.h"

#include <algorithm>
#include <cmath>

#include "common/internal_error.h"
#include "core/context/operating_system.h"

namespace i_tarno_core::items {

namespace {

// A sample older than its newer neighbour by more than this ends the gesture's motion.
constexpr std::uint64_t kFreshness = 40 * kMillisecond;
constexpr std::uint64_t kHorizon = 100 * kMillisecond;
constexpr float kFloatEpsilon = 1.1920929e-7f;

float seconds(std::uint64_t nanoseconds) {
  return static_cast<float>(nanoseconds / 1'000'000'000) + static_cast<float>(nanoseconds % 1'000'000'000) / 1e9f;
}

// The fit works in double precision so that its test for a degenerate system (a row whose
// norm vanishes) is not swamped by single-precision rounding.
using Row = std::array<double, SampleRing::kMaxCapacity>;

double dot(const Row& a, const Row& b, std::size_t m) {
  double sum = 0;
  for (std::size_t i = 0; i < m; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

SampleRing::SampleRing(std::size_t capacity) : capacity_(capacity) {
  if (capacity == 0 || capacity > kMaxCapacity) i_tarno_common::internal_error("sample ring capacity out of range");
}

void SampleRing::push(VelocitySample sample) {
  slots_[write_index_] = sample;
  // `write_index_` is the next slot to fill: with capacity 4, the fifth sample replaces the first
  // in slot 0.
  if (++write_index_ == capacity_) {
    write_index_ = 0;
    full_ = true;
  }
}

const VelocitySample& SampleRing::newest(std::size_t age) const {
  if (age >= size()) i_tarno_common::internal_error("sample ring read past its oldest sample");
  // Adding the capacity first keeps the unsigned index from wrapping: capacity 4, `write_index_` 1
  // and age 2 give slot 2.
  return slots_[(write_index_ + capacity_ - 1 - age) % capacity_];
}

bool uses_least_squares_velocity() {
  return context::detect_operating_system() == context::OperatingSystemType::Windows;
}

std::size_t sample_capacity_for_current_system() { return uses_least_squares_velocity() ? 20 : 4; }

bool newest_sample_recent(const SampleRing& ring, std::uint64_t now) {
  if (ring.empty()) return false;
  const std::uint64_t newest = ring.newest().time;
  // A `now` before the newest sample counts as recent; testing that first keeps the subtraction
  // from wrapping.
  return now <= newest || now - newest <= kFreshness;
}

std::optional<PolynomialFit> least_squares_fit(std::span<const float> times, std::span<const float> values, int degree,
                                               std::span<const float> weights) {
  const std::size_t m = times.size();
  if (values.size() != m || weights.size() != m || m > SampleRing::kMaxCapacity || degree < 0 || degree > 2)
    i_tarno_common::internal_error("least-squares fit given mismatched or oversized input");
  const auto n = static_cast<std::size_t>(degree);
  if (m < n) return std::nullopt;

  std::array<Row, 3> a{}, q{}, r{};
  Row z{};
  for (std::size_t i = 0; i < m; ++i) {
    // The root is taken because the fit squares each residual, which brings back the full weight.
    const double w = std::sqrt(static_cast<double>(weights[i])), t = times[i];
    a[0][i] = w;
    a[1][i] = w * t;
    a[2][i] = w * t * t;
    z[i] = w * values[i];
  }
  // Gram-Schmidt: each column loses its projections on the earlier ones and is scaled to length 1;
  // `r` keeps the upper triangle for the back substitution.
  for (std::size_t j = 0; j <= n; ++j) {
    q[j] = a[j];
    for (std::size_t h = 0; h < j; ++h) {
      const double projection = dot(q[h], q[j], m);
      for (std::size_t i = 0; i < m; ++i) q[j][i] -= projection * q[h][i];
    }
    const double norm = std::sqrt(dot(q[j], q[j], m));
    // Written as a negation so that a NaN norm is refused too.
    if (!(norm >= 1e-10)) return std::nullopt;
    for (std::size_t i = 0; i < m; ++i) q[j][i] /= norm;
    for (std::size_t k = j; k <= n; ++k) r[j][k] = dot(q[j], a[k], m);
  }

  std::array<double, 3> b{};
  // The highest coefficient is solved first, since each lower one subtracts those above it.
  for (std::size_t j = n + 1; j-- > 0;) {
    b[j] = dot(q[j], z, m);
    for (std::size_t k = j + 1; k <= n; ++k) b[j] -= r[j][k] * b[k];
    b[j] /= r[j][j];
  }
  PolynomialFit fit;
  fit.degree = degree;
  for (std::size_t j = 0; j <= n; ++j) fit.coefficients[j] = static_cast<float>(b[j]);
  return fit;
}

std::optional<LogicalPosition> least_squares_velocity(const SampleRing& ring, std::uint64_t now) {
  if (!newest_sample_recent(ring, now)) return std::nullopt;
  std::array<float, SampleRing::kMaxCapacity> t{}, x{}, y{}, weights{};
  std::size_t m = 0;
  const std::uint64_t newest_time = ring.newest().time;
  LogicalPosition position;  // of the visited sample, relative to the newest
  LogicalPosition direction;
  const VelocitySample* previous = nullptr;
  for (std::size_t age = 0; age < ring.size(); ++age) {
    const VelocitySample& sample = ring.newest(age);
    if (previous) {
      if (previous->time > sample.time && previous->time - sample.time > kFreshness) break;
      // The newest sample is the origin, so a step back undoes the newer sample's delta: with
      // deltas 3 and then 5, the newest first, the positions are 0, -3 and -8.
      position.x -= previous->delta.x;
      position.y -= previous->delta.y;
    }
    const std::uint64_t sample_age = newest_time > sample.time ? newest_time - sample.time : 0;
    if (sample_age > kHorizon) break;
    // Takes the newest non-zero move of each axis, so a last move along y alone doesn't erase the
    // direction in x.
    if (direction.x == 0) direction.x = sample.delta.x;
    if (direction.y == 0) direction.y = sample.delta.y;
    const float ms = -seconds(sample_age) * 1000.0f;
    previous = &sample;
    // Of samples with equal times the newest enters the fit. `previous` is already set, so the
    // skipped delta still shifts the older positions.
    if (m > 0 && t[m - 1] == ms) continue;
    t[m] = ms;
    x[m] = position.x;
    y[m] = position.y;
    ++m;
  }
  if (m < 2) return std::nullopt;
  const int degree = static_cast<int>(std::min<std::size_t>(m - 1, 2));
  // The oldest sample weighs 2^-14 of the newest whatever the span.
  const float tau = std::max(t[m - 1] / -14.0f, kFloatEpsilon);
  // For samples at 0, -35 and -70 ms, `tau` is 5 and the weights are 1, 2^-7 and 2^-14.
  for (std::size_t i = 0; i < m; ++i) weights[i] = std::exp2(t[i] / tau);
  const std::span<const float> times(t.data(), m), w(weights.data(), m);
  const std::optional<PolynomialFit> fx = least_squares_fit(times, {x.data(), m}, degree, w);
  const std::optional<PolynomialFit> fy = least_squares_fit(times, {y.data(), m}, degree, w);
  if (!fx || !fy) return std::nullopt;
  // A last move against the trend means the pointer turned: no fling that way.
  auto along = [](float per_ms, float remembered) {
    // Time 0 is the newest sample, so the linear coefficient is the slope there: 0.5 per ms
    // becomes 500 per second.
    const float v = per_ms * 1000.0f;
    return remembered * v > 0 ? v : 0.0f;
  };
  return LogicalPosition{along(fx->coefficients[1], direction.x), along(fy->coefficients[1], direction.y)};
}

LogicalPosition weighted_average_velocity(const SampleRing& ring, std::uint64_t now) {
  if (!newest_sample_recent(ring, now)) return {};
  // The newest interval weighs least: its delta is the most likely to be a lift-off jitter.
  constexpr float weights[] = {0.05f, 0.35f, 0.6f};
  LogicalPosition velocity;
  for (std::size_t age = 0; age < 3 && age + 1 < ring.size(); ++age) {
    const VelocitySample& newer = ring.newest(age);
    const VelocitySample& older = ring.newest(age + 1);
    // Equal or reversed times give no speed. The weights of skipped or absent intervals are not
    // spread over the others, so the result is smaller then.
    if (newer.time <= older.time) continue;
    const float dt = seconds(newer.time - older.time);
    if (!(dt > 0)) continue;
    velocity.x += weights[age] * newer.delta.x / dt;
    velocity.y += weights[age] * newer.delta.y / dt;
  }
  return velocity;
}

}  // namespace i_tarno_core::items
