// StyledText: text with inline styles (emphasis, strong, code, links, colours), as parsed
// from the language's markdown-like styled strings. Shared by the compiler (constant
// folding) and the run-time library; compared by value. The empty value has no paragraphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace i_tarno_common {

enum class TextStyleKind { emphasis, strong, code, strikethrough, underline, link, color };

// A style over the byte range [start, end) of its paragraph's text.
struct TextStyleSpan {
  TextStyleKind kind = TextStyleKind::emphasis;
  std::size_t start = 0, end = 0;
  // The target of a link, empty otherwise.
  std::string link;
  // ARGB of a colour span.
  std::uint32_t color = 0;
  friend bool operator==(const TextStyleSpan&, const TextStyleSpan&) = default;
};

struct StyledTextParagraph {
  std::string text;
  std::vector<TextStyleSpan> styles;
  friend bool operator==(const StyledTextParagraph&, const StyledTextParagraph&) = default;
};

struct StyledText {
  std::vector<StyledTextParagraph> paragraphs;
  bool is_empty() const { return paragraphs.empty(); }
  friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace i_tarno_common
