// The system's one number-to-text rule, shared so that the compiler's constant folding, the
// run-time library's string conversions and the interpreter print a number identically.
// Locale-free: the run-time library swaps in the decimal separator afterwards.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace i_tarno_common {

// Below 2^24 in magnitude the value is printed as the nearest single-precision float (so
// 0.1 + 0.2 reads "0.3"), otherwise in double precision; the shortest digits that read back
// in that precision, positional, never an exponent, no ".0" on whole numbers; "NaN", "inf",
// "-inf"; negative zero is "-0". Pure, any thread.
struct FormattedNumber {
  double value;
  std::string to_string() const;
};

}  // namespace i_tarno_common

template <>
struct fmt::formatter<i_tarno_common::FormattedNumber> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const i_tarno_common::FormattedNumber& number, Context& context) const {
    return fmt::formatter<std::string_view>::format(number.to_string(), context);
  }
};
