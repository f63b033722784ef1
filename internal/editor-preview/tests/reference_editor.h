// A reference editor for the server's handling of ranged changes: the text
// held as UTF-16 code units, the way most editors hold it, and edited there.
// Written apart from the server's UTF-8 code on purpose; the two must agree
// after every change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace i_tarno_editor_preview::testing {

inline std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char32_t c;
    std::size_t length;
    if (byte < 0x80) {
      c = byte, length = 1;
    } else if (byte < 0xE0) {
      c = byte & 0x1F, length = 2;
    } else if (byte < 0xF0) {
      c = byte & 0x0F, length = 3;
    } else {
      c = byte & 0x07, length = 4;
    }
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += length;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

inline std::string to_utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      ++at;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class ReferenceEditor {
 public:
  explicit ReferenceEditor(std::string_view text) : text_(to_utf16(text)) {}

  // The unit index of a (line, character) position, clamped: past the last
  // line is the end, past the end of a line its end (before "\r\n"), and
  // between the two units of a pair before the pair.
  std::size_t index_of(std::uint32_t line, std::uint32_t character) const {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
      const std::size_t newline = text_.find(u'\n', start);
      if (newline == std::u16string::npos) return text_.size();
      start = newline + 1;
    }
    std::size_t end = text_.find(u'\n', start);
    if (end == std::u16string::npos) end = text_.size();
    if (end > start && text_[end - 1] == u'\r' && end < text_.size()) --end;
    std::size_t at = start + std::min<std::size_t>(character, end - start);
    if (at > start && at < text_.size() && text_[at] >= 0xDC00 && text_[at] <= 0xDFFF && text_[at - 1] >= 0xD800 &&
        text_[at - 1] <= 0xDBFF) {
      --at;
    }
    return at;
  }

  void replace(std::uint32_t start_line, std::uint32_t start_character, std::uint32_t end_line,
               std::uint32_t end_character, std::string_view replacement) {
    const std::size_t start = index_of(start_line, start_character);
    const std::size_t end = std::max(start, index_of(end_line, end_character));
    text_.replace(start, end - start, to_utf16(replacement));
  }

  std::string text() const { return to_utf8(text_); }

 private:
  std::u16string text_;
};

}  // namespace i_tarno_editor_preview::testing
