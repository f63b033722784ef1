// The pointer samples a Flickable keeps for its release velocity, and the two ways of
// turning them into a velocity: a weighted average of the last sample velocities, and a
// weighted least-squares fit of the recent positions (the Windows build's estimate, which
// reacts less to one jittery last move). UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/logical_geometry.h"

namespace i_tarno_core::items {

// One millisecond in the nanoseconds that the samples and a Flickable's gestures count.
inline constexpr std::uint64_t kMillisecond = 1'000'000;

struct VelocitySample {
  std::uint64_t time = 0;  // monotonic, nanoseconds
  LogicalPosition delta;   // the pointer's movement since the previous sample
};

// A ring of the newest samples, of a capacity fixed at construction (at most 20).
class SampleRing {
 public:
  static constexpr std::size_t kMaxCapacity = 20;

  explicit SampleRing(std::size_t capacity);

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return full_ ? capacity_ : write_index_; }
  bool empty() const { return size() == 0; }
  void clear() { write_index_ = 0, full_ = false; }
  void push(VelocitySample sample);
  // `age` 0 is the newest sample; `age` < size().
  const VelocitySample& newest(std::size_t age = 0) const;

 private:
  std::array<VelocitySample, kMaxCapacity> slots_{};
  std::size_t capacity_;
  std::size_t write_index_ = 0;
  bool full_ = false;
};

// The sample capacity of the running system: 20 where the release velocity comes from the
// least-squares fit, else 4.
std::size_t sample_capacity_for_current_system();
// Whether the running system (or the thread's override) takes the least-squares estimate.
bool uses_least_squares_velocity();

// A polynomial y = b0 + b1·t (+ b2·t²).
struct PolynomialFit {
  int degree = 0;
  std::array<float, 3> coefficients{};
};

// Weighted least squares of `values` against `times` (at most 20 each, `weights` alike) with
// a polynomial of `degree` 1 or 2; nothing when the samples do not determine one.
std::optional<PolynomialFit> least_squares_fit(std::span<const float> times, std::span<const float> values, int degree,
                                               std::span<const float> weights);

// The release velocity at `now` in logical pixels per second from a fit over the samples of
// the last 100 ms; nothing when the pointer stopped more than 40 ms ago or too few samples
// remain. An axis whose last move went against the fitted trend gets 0.
std::optional<LogicalPosition> least_squares_velocity(const SampleRing& ring, std::uint64_t now);

// The release velocity at `now` from the last three sample velocities, the newest weighing
// least; 0 when the pointer stopped more than 40 ms ago.
LogicalPosition weighted_average_velocity(const SampleRing& ring, std::uint64_t now);

// Whether the newest sample is at most 40 ms older than `now`.
bool newest_sample_recent(const SampleRing& ring, std::uint64_t now);

}  // namespace i_tarno_core::items
