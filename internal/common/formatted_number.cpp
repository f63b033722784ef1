#include "common/formatted_number.h"

#include <charconv>
#include <cmath>

namespace i_tarno_common {

namespace {

// Fixed notation with no precision asks to_chars for the shortest round-tripping digits of
// F's own precision; 400 bytes hold every double positionally (about 309 integer digits, or
// 324 fraction digits for the smallest subnormal).
template <class F>
std::string shortest_fixed(F value) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormattedNumber::to_string() const {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::fabs(value) < 16777216.0) return shortest_fixed(static_cast<float>(value));
  return shortest_fixed(value);
}

}  // namespace i_tarno_common
