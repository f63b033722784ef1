#include "editor-preview/editor_text.h"

#include <algorithm>

namespace i_tarno_editor_preview {
namespace {

using tarno_lsp::protocol::Position;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the character that starts with `lead`.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;  // a stray continuation byte counts alone
}

// End of the line's content: before its "\n", and before a "\r" right there.
std::size_t content_end(std::string_view text, std::size_t start) {
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) return text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return end;
}

// Walks `column` units into the line [start, end), stopping at the start of
// the character the column falls in.
std::size_t walk_columns(std::string_view text, std::size_t start, std::size_t end, std::uint32_t column,
                         ColumnUnit unit) {
  std::size_t at = start;
  std::size_t left = column;
  while (at < end && left > 0) {
    const std::size_t length = std::min(sequence_length(text[at]), end - at);
    const std::size_t units = unit == ColumnUnit::Utf8 ? length : (length == 4 ? 2 : 1);
    if (units > left) break;
    left -= units;
    at += length;
  }
  return at;
}

std::size_t count_columns(std::string_view line, ColumnUnit unit) {
  if (unit == ColumnUnit::Utf8) return line.size();
  std::size_t units = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t length = std::min(sequence_length(line[at]), line.size() - at);
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

}  // namespace

LineIndex::LineIndex(std::string_view text) {
  line_starts_.push_back(0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    line_starts_.push_back(at + 1);
  }
}

std::size_t LineIndex::offset_of(std::string_view text, Position position, ColumnUnit unit) const {
  if (position.line >= line_starts_.size()) return text.size();
  const std::size_t start = line_starts_[position.line];
  return walk_columns(text, start, content_end(text, start), position.character, unit);
}

Position LineIndex::position_of(std::string_view text, std::size_t offset, ColumnUnit unit) const {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && is_continuation(text[offset])) --offset;
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  const std::size_t start = line_starts_[line];
  return Position{static_cast<std::uint32_t>(line),
                  static_cast<std::uint32_t>(count_columns(text.substr(start, offset - start), unit))};
}

std::size_t offset_of(std::string_view text, Position position, ColumnUnit unit) {
  // One scan to the line, without building the whole index.
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < position.line; ++line) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) return text.size();
    start = newline + 1;
  }
  return walk_columns(text, start, content_end(text, start), position.character, unit);
}

void apply_edit(std::string& text, const tarno_lsp::protocol::Range& range, std::string_view replacement,
                ColumnUnit unit) {
  const std::size_t start = offset_of(text, range.start, unit);
  const std::size_t end = std::max(start, offset_of(text, range.end, unit));
  text.replace(start, end - start, replacement);
}

}  // namespace i_tarno_editor_preview
