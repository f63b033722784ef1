// StyledText: the run-time value of styled-text properties, a shared list of the
// paragraphs of `common/styled_text.h`. Copies share the list (one atomic increment); an
// empty list is the empty styled text. Compared by value.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/styled_text.h"
#include "core/graphics/color.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::styled_text {

struct StyledText {
  SharedVector<i_tarno_common::StyledTextParagraph> paragraphs;

  bool is_empty() const { return paragraphs.empty(); }
  friend bool operator==(const StyledText& a, const StyledText& b) {
    return a.paragraphs.size() == b.paragraphs.size() &&
           std::equal(a.paragraphs.begin(), a.paragraphs.end(), b.paragraphs.begin());
  }
};

// The language's markdown function at run time: parses `format` with `arguments`
// interpolated, writes every error to the debug log (after "@markdown: ") and keeps the
// paragraphs regardless.
StyledText parse_markdown(std::string_view format, std::span<const StyledText> arguments);

// The paragraphs joined by line feeds: the plain text that selection offsets index.
std::string get_raw_text(const StyledText& text);
// No Markdown: one paragraph holding `text` unchanged, line feeds included; none for "".
StyledText string_to_styled_text(std::string_view text);
// "#rrggbbaa" in lowercase hexadecimal, storage order.
StyledText color_to_styled_text(graphics::Color color);

}  // namespace i_tarno_core::styled_text
