// Signed 32-bit pixel arithmetic of the simple text layout: sums wrap in two's complement
// unless a step asks for saturation, and a few heights and widths saturate.
#pragma once

#include <cstdint>
#include <limits>

namespace i_tarno_core::textlayout {

inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

inline std::int32_t saturate(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}
inline std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  return saturate(std::int64_t{a} + std::int64_t{b});
}
inline std::int32_t saturating_mul(std::int32_t a, std::int32_t b) {
  return saturate(std::int64_t{a} * std::int64_t{b});
}
// Whether a + b leaves the 32-bit range.
inline bool add_overflows(std::int32_t a, std::int32_t b) {
  std::int64_t sum = std::int64_t{a} + std::int64_t{b};
  return sum != static_cast<std::int32_t>(sum);
}

}  // namespace i_tarno_core::textlayout
