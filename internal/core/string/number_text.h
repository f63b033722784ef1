// Numbers as display text and display text as numbers, with the locale's decimal
// separator swapped in and out. Stateless: the separator is always an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/string/shared_string.h"

namespace i_tarno_core::string {

// The system's number-to-text rule: below 2^24 in magnitude the value is printed as the
// nearest single-precision float, otherwise in double precision; the shortest digits that
// read back, positional, never an exponent; "NaN", "inf", "-inf"; negative zero is "-0".
struct FormattedNumber {
  double value;
  std::string to_string() const;
};

// FormattedNumber text with the first "." replaced by an ASCII separator other than ".".
SharedString format_number(char32_t separator, double value);
// Exactly `digits` digits after the point, rounded from the exact binary value to nearest,
// ties to even. More than 65535 digits stops the program.
SharedString format_number_fixed(char32_t separator, std::uint32_t digits, double value);
// Accepts an optional sign, then "inf", "infinity", "nan" (any case) or decimal digits with
// at most one point and an optional exponent; nothing else. A text holding "." is refused
// when the separator is not ".".
std::optional<float> parse_number(char32_t separator, std::string_view text);

}  // namespace i_tarno_core::string

template <>
struct fmt::formatter<i_tarno_core::string::FormattedNumber> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const i_tarno_core::string::FormattedNumber& number, Context& context) const {
    return fmt::formatter<std::string_view>::format(number.to_string(), context);
  }
};
