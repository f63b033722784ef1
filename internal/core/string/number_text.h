// Numbers as display text and display text as numbers, with the locale's decimal
// separator swapped in and out. Stateless: the separator is always an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/formatted_number.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::string {

// The number-to-text rule lives in the common library so that the compiler prints numbers
// the same way; it is named here too because the run-time string conversions build on it.

// FormattedNumber text with the first "." replaced by an ASCII separator other than ".".
SharedString format_number(char32_t separator, double value);
// Exactly `digits` digits after the point, rounded from the exact binary value to nearest,
// ties to even. More than 65535 digits gives the text "Formatting argument out of range".
SharedString format_number_fixed(char32_t separator, std::uint32_t digits, double value);
// Accepts an optional sign, then "inf", "infinity", "nan" (any case) or decimal digits with
// at most one point and an optional exponent; nothing else. A text holding "." is refused
// when the separator is not ".".
std::optional<float> parse_number(char32_t separator, std::string_view text);

}  // namespace i_tarno_core::string
