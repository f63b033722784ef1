// The short texts by which the element inspection of item trees shows property values:
// booleans, integers, floats in their shortest round-trip form and solid colours.
#pragma once

#include <cstdint>
#include <optional>

#include "core/graphics/brush.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::debug_info {

// "true" or "false".
string::SharedString format_bool(bool value);
// Decimal, with a leading minus for negative values.
string::SharedString format_integer(std::int64_t value);
// The shortest decimal that reads back as the same float, never with an exponent, and
// without ".0" for whole numbers; "NaN", "inf" and "-inf".
string::SharedString format_float(float value);
// "#rrggbbaa" in lowercase hexadecimal for a solid colour; none for gradients.
std::optional<string::SharedString> format_brush(const graphics::Brush& brush);

}  // namespace i_tarno_core::debug_info
