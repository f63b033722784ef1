#include "core/styled_text/styled_text.h"

#include <fmt/format.h>

namespace i_tarno_core::styled_text {

std::string get_raw_text(const StyledText& text) { return i_tarno_common::get_raw_text(text.paragraphs.as_span()); }

StyledText string_to_styled_text(std::string_view text) {
  StyledText result;
  if (text.empty()) return result;
  result.paragraphs.push(StyledTextParagraph{std::string(text), {}, {}});
  return result;
}

StyledText color_to_styled_text(graphics::Color color) {
  StyledText result;
  result.paragraphs.push(StyledTextParagraph{
      fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha), {}, {}});
  return result;
}

}  // namespace i_tarno_core::styled_text
