#include "core/rtti/debug_info.h"

#include <array>
#include <charconv>
#include <cmath>

namespace i_tarno_core::debug_info {

string::SharedString format_bool(bool value) { return string::SharedString(value ? "true" : "false"); }

string::SharedString format_integer(std::int64_t value) { return string::format("{}", value); }

string::SharedString format_float(float value) {
  if (std::isnan(value)) return string::SharedString("NaN");
  if (std::isinf(value)) return string::SharedString(value < 0 ? "-inf" : "inf");
  // The largest float written out in full has 39 digits before the point.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return string::SharedString(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
}

std::optional<string::SharedString> format_brush(const graphics::Brush& brush) {
  const graphics::Color* color = brush.as_solid_color();
  if (color == nullptr) return std::nullopt;
  return string::format("#{:02x}{:02x}{:02x}{:02x}", color->red, color->green, color->blue, color->alpha);
}

}  // namespace i_tarno_core::debug_info
