/*
 * Builds the paragraphs the parser fills, words its errors and flattens finished text. The parser
 * opens a line with begin_paragraph, adds source text to it and splices in interpolated arguments
 * with append_paragraph. Ranges are byte offsets into a paragraph's own text, so text put in front
 * of a range must shift it.
 */
#include "common/styled_text.h"

#include <fmt/format.h>

namespace i_tarno_common {

void StyledTextParagraph::append_paragraph(const StyledTextParagraph& other) {
  // Must be read before the text grows: with 5 bytes already here, a span 0 to 3 of the other
  // paragraph becomes 5 to 8. The other paragraph must be a different object, since the loops walk
  // its vectors while these ones grow.
  std::size_t shift = text.size();
  text += other.text;
  for (const FormattedSpan& span : other.formatting)
    formatting.push_back({{span.range.start + shift, span.range.end + shift}, span.style});
  for (const StyledTextLink& link : other.links)
    links.push_back({{link.range.start + shift, link.range.end + shift}, link.url});
}

StyledTextParagraph begin_paragraph(std::size_t level, std::optional<ListMarker> marker) {
  // Level 4 gives sixteen spaces and, as 4 % 3 is 1, the second bullet.
  static constexpr std::string_view bullets[] = {"\u2022 ", "\u25E6 ", "\u25AA "};
  StyledTextParagraph paragraph;
  paragraph.text.assign(level * 4, ' ');
  if (!marker) return paragraph;
  if (marker->number)
    paragraph.text += fmt::format("{}. ", *marker->number);
  else
    paragraph.text += bullets[level % 3];
  // The parser takes the text's size at this point as the start of the content, so a span carried
  // over from an earlier line leaves the prefix uncovered.
  return paragraph;
}

std::string StyledTextParseError::message() const {
  using Kind = StyledTextParseErrorKind;
  switch (kind) {
    case Kind::unbalanced_spans: return "Spans are unbalanced: stack already empty when popped";
    case Kind::unterminated_tag: return "Unterminated tag";
    case Kind::paragraph_not_started: return "Paragraph not started";
    // The value must be a plural noun, such as "block quotes", to fit the sentence.
    case Kind::unsupported_markdown: return fmt::format("Markdown {} are not supported", text_1);
    case Kind::unsupported_html_tag: return fmt::format("HTML tag <{}> is not supported", text_1);
    case Kind::unexpected_attribute: return fmt::format("Unexpected {} attribute in html {}", text_1, text_2);
    case Kind::missing_color_attribute: return fmt::format("Missing color attribute in html {}", text_1);
    case Kind::closing_tag_mismatch:
      return fmt::format("Closing html tag doesn't match the opening tag. Expected {}, got {}", text_1, text_2);
    case Kind::argument_index_out_of_range:
      // The index counts from zero, so index 2 is out of range when 2 arguments are provided.
      return fmt::format("Argument index {} out of range: {} arguments provided", number_1, number_2);
    case Kind::placeholder_count_mismatch:
      return fmt::format("Format string contains {} placeholders, but {} arguments were provided", number_1,
                         number_2);
    case Kind::multiple_paragraphs_interpolated:
      return "Interpolating multiple styled text paragraphs is not currently implemented";
    case Kind::html_tag_overlaps_markdown: return fmt::format("HTML tag {} overlaps with markdown formatting", text_1);
    case Kind::invalid_color: return fmt::format("Invalid color value '{}'", text_1);
    case Kind::list_too_deep:
      return fmt::format("Lists nested more than {} deep are indented as those {} deep", number_1, number_1);
    case Kind::too_many_spans:
      return fmt::format("The text has more than {} styled spans: the rest are left out", number_1);
  }
  // Reached only by a value that is no enumerator, as each one returns above.
  return {};
}

std::string get_raw_text(std::span<const StyledTextParagraph> paragraphs) {
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // Testing the index, not whether the text is empty, keeps the line feed after an empty first
    // paragraph.
    if (i != 0) text += '\n';
    text += paragraphs[i].text;
  }
  return text;
}

}  // namespace i_tarno_common
