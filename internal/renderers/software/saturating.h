// Conversions and integer arithmetic that never leave their range.
//
// Geometry reaches the renderer as floats that may be huge, infinite or NaN (a 100,000 px
// item, a zero scale factor); converting such a float straight to an integer is undefined
// behaviour in C++, and so is overflowing signed arithmetic. Every narrowing of the
// renderer goes through these: floats saturate (NaN gives 0), integer sums are widened and
// clamped. Pure functions, no state.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace i_tarno_renderer_software {

// a / b rounded toward negative infinity; `b` is not 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// `value` truncated toward zero, clamped to the range of `Int`; NaN gives 0.
template <class Int>
constexpr Int saturating_cast(float value) {
  static_assert(std::is_integral_v<Int>);
  if (!(value == value)) return 0;
  constexpr auto low = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr auto high = static_cast<double>(std::numeric_limits<Int>::max());
  const double v = value;
  if (v <= low) return std::numeric_limits<Int>::min();
  if (v >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

template <class Int>
constexpr Int saturating_cast(double value) {
  static_assert(std::is_integral_v<Int>);
  if (!(value == value)) return 0;
  constexpr auto low = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr auto high = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// An integer clamped to the range of `Int`.
template <class Int>
constexpr Int clamp_to(std::int64_t value) {
  if (value < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
  if (value > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

constexpr std::int16_t saturating_add16(std::int32_t a, std::int32_t b) { return clamp_to<std::int16_t>(std::int64_t{a} + b); }
constexpr std::int16_t saturating_sub16(std::int32_t a, std::int32_t b) { return clamp_to<std::int16_t>(std::int64_t{a} - b); }

// Two's-complement wrapping, done in unsigned arithmetic.
constexpr std::int16_t wrapping_add16(std::int32_t a, std::int32_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)));
}
constexpr std::int32_t wrapping_add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// floor(v + 0.5) saturated to `Int`: the renderer's rounding of positions to pixels.
template <class Int>
Int round_to_pixel(float v) {
  return saturating_cast<Int>(std::floor(v + 0.5f));
}

}  // namespace i_tarno_renderer_software
