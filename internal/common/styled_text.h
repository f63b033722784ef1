// Styled text: lines of plain UTF-8 text ("paragraphs"), each with formatting spans and
// link ranges over its bytes, as parsed from the language's Markdown subset with the HTML
// tags "u" and "font". Shared by the compiler (validation at compile time) and the run-time
// library (parsing at run time); the run-time value wraps a list of these paragraphs.
//
// The parser never fails: every problem is a `StyledTextParseError` beside the paragraphs,
// built as far as the input allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace i_tarno_common {

// Half-open byte range.
struct TextRange {
  std::size_t start = 0, end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// In tag order; only `color` has a payload.
enum class StyleKind : std::uint32_t { emphasis, strong, strikethrough, code, link, underline, color };

struct Style {
  StyleKind kind = StyleKind::emphasis;
  // 0xAARRGGBB of a `color` style, 0 otherwise.
  std::uint32_t color = 0;

  static Style of(StyleKind kind) { return {kind, 0}; }
  static Style of_color(std::uint32_t argb) { return {StyleKind::color, argb}; }
  friend bool operator==(const Style&, const Style&) = default;
};

struct FormattedSpan {
  // Into the paragraph's text; may be empty.
  TextRange range;
  Style style;
  friend bool operator==(const FormattedSpan&, const FormattedSpan&) = default;
};

struct StyledTextLink {
  TextRange range;
  std::string url;
  friend bool operator==(const StyledTextLink&, const StyledTextLink&) = default;
};

struct StyledTextParagraph {
  // Visible characters, list indentation and marker included.
  std::string text;
  // In the order the spans were closed; ranges may overlap and nest.
  std::vector<FormattedSpan> formatting;
  // In the order they were recorded.
  std::vector<StyledTextLink> links;

  // This paragraph with `other` appended: its text, and its spans and links shifted by the
  // old text length.
  void append_paragraph(const StyledTextParagraph& other);

  friend bool operator==(const StyledTextParagraph&, const StyledTextParagraph&) = default;
};

// A list item's marker.
struct ListMarker {
  // Absent: the bullet of the indentation level.
  std::optional<std::uint64_t> number;
};

// A new paragraph: `level` times four spaces, then "n. " for a numbered marker or the
// level's bullet ("• ", "◦ ", "▪ " by level modulo 3) for a bullet, or nothing.
StyledTextParagraph begin_paragraph(std::size_t level, std::optional<ListMarker> marker);

// In tag order.
enum class StyledTextParseErrorKind {
  unbalanced_spans,
  unterminated_tag,
  paragraph_not_started,
  unsupported_markdown,
  unsupported_html_tag,
  unexpected_attribute,
  missing_color_attribute,
  closing_tag_mismatch,
  argument_index_out_of_range,
  placeholder_count_mismatch,
  multiple_paragraphs_interpolated,
  html_tag_overlaps_markdown,
  invalid_color,
  list_too_deep,
  too_many_spans,
};

struct StyledTextParseError {
  // Into the source; absent for the errors found at the end of the input.
  std::optional<TextRange> range;
  StyledTextParseErrorKind kind = StyledTextParseErrorKind::unbalanced_spans;
  // The kind's values, in the order of its message's placeholders.
  std::string text_1, text_2;
  std::size_t number_1 = 0, number_2 = 0;

  // The kind's text with its values; never the range.
  std::string message() const;
  friend bool operator==(const StyledTextParseError&, const StyledTextParseError&) = default;
};

// Stands for the next interpolated argument; there is no index syntax.
inline constexpr std::string_view styled_text_placeholder = "\xEE\x95\x81";  // U+E541

struct StyledTextParseResult {
  std::vector<StyledTextParagraph> paragraphs;
  std::vector<StyledTextParseError> errors;
};

// Parses `source`, replacing each placeholder by the next argument (one styled text each).
// Errors are listed in the order found; the paragraphs are built regardless. Linear in the
// source and the arguments.
StyledTextParseResult parse_interpolated(std::string_view source,
                                         std::span<const std::span<const StyledTextParagraph>> arguments);

// The paragraphs' texts joined with one line feed between them; empty for none.
std::string get_raw_text(std::span<const StyledTextParagraph> paragraphs);

}  // namespace i_tarno_common
