/*
 * Creates styled text from Markdown, plain text or a colour, and flattens it back to plain text.
 * Parsing and flattening are left to the common library; the code here converts between its
 * paragraph lists and the shared list of the run-time value.
 */
#include "core/styled_text/styled_text.h"

#include <vector>

#include <fmt/format.h>

#include "core/debug_log.h"

namespace i_tarno_core::styled_text {

StyledText parse_markdown(std::string_view format, std::span<const StyledText> arguments) {
  std::vector<std::span<const i_tarno_common::StyledTextParagraph>> paragraphs;
  paragraphs.reserve(arguments.size());
  // The spans borrow the arguments' lists without copying paragraphs, and keep the order of the
  // arguments.
  for (const StyledText& argument : arguments) paragraphs.push_back(argument.paragraphs.as_span());
  i_tarno_common::StyledTextParseResult result = i_tarno_common::parse_interpolated(format, paragraphs);
  for (const i_tarno_common::StyledTextParseError& error : result.errors)
    debug_log::log_message("@markdown: " + error.message());
  StyledText text;
  text.paragraphs = SharedVector<i_tarno_common::StyledTextParagraph>::alloc_with_capacity(result.paragraphs.size());
  for (i_tarno_common::StyledTextParagraph& paragraph : result.paragraphs) text.paragraphs.push(std::move(paragraph));
  return text;
}

std::string get_raw_text(const StyledText& text) { return i_tarno_common::get_raw_text(text.paragraphs.as_span()); }

StyledText string_to_styled_text(std::string_view text) {
  StyledText result;
  // Returning early keeps the list empty, so `is_empty` holds; one paragraph with no text would
  // not compare equal to it.
  if (text.empty()) return result;
  result.paragraphs.push(i_tarno_common::StyledTextParagraph{std::string(text), {}, {}});
  return result;
}

StyledText color_to_styled_text(graphics::Color color) {
  StyledText result;
  // Each channel is padded to two digits: 255, 0, 10, 128 gives "#ff000a80".
  result.paragraphs.push(i_tarno_common::StyledTextParagraph{
      fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha), {}, {}});
  return result;
}

}  // namespace i_tarno_core::styled_text
