// The IEEE total order of 32-bit floats as a signed integer key: negative NaN, -inf, ...,
// -0, +0, ..., +inf, NaN. Sorting by it is deterministic whatever the values, NaN included.
#pragma once

#include <bit>
#include <cstdint>

namespace i_tarno_core {

inline std::int32_t float_total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace i_tarno_core
