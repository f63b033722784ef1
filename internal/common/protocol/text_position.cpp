/*
 * Converts between byte offsets and line and column positions by walking characters from the start
 * of a line. LineIndex finds the line by binary search over stored line starts, while the free
 * offset_of scans for it; both leave the column to column_offset. The opposite direction goes
 * through column_at, and Utf16Columns shortens that walk by starting from a stored state.
 * Malformed bytes are stepped over by the same length rule throughout, which is what keeps the
 * results in agreement.
 */
#include "common/protocol/text_position.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace i_tarno_common::protocol {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the character that starts with `lead`.
std::size_t sequence_length(char lead) {
  // Where char is signed, a lead byte such as 0xF0 would be negative and pass the first test as
  // ASCII.
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;  // a stray continuation byte counts alone
}

// End of the line's content: before its "\n", and before a "\r" right there.
std::size_t content_end(std::string_view text, std::size_t start) {
  // For "ab\r\n" the newline is at 3 and the content ends at 2. The check against start keeps an
  // empty line from looking at a byte before it. A "\r" with no "\n" after it stays content.
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) return text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return end;
}

// Characters of four bytes lie beyond U+FFFF and take a surrogate pair in UTF-16; shorter ones
// take one unit. A four-byte sequence that was cut short also counts one.
std::size_t units_of(std::size_t length, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return length;
  return length == 4 ? 2 : 1;
}

}  // namespace

std::size_t column_offset(std::string_view text, std::size_t line_start, std::size_t column,
                          PositionEncoding encoding) {
  line_start = std::min(line_start, text.size());
  const std::size_t end = content_end(text, line_start);
  std::size_t at = line_start;
  std::size_t left = column;
  while (at < end && left > 0) {
    // The cut keeps a truncated sequence from stepping over the line break or past the end of the
    // text.
    const std::size_t length = std::min(sequence_length(text[at]), end - at);
    const std::size_t units = units_of(length, encoding);
    // With an emoji first on the line, UTF-16 column 1 needs 2 units but has 1 left, so the result
    // stays at the emoji's first byte.
    if (units > left) break;
    left -= units;
    at += length;
  }
  return at;
}

std::size_t column_at(std::string_view text, std::size_t line_start, std::size_t offset, PositionEncoding encoding) {
  offset = std::min(offset, text.size());
  while (offset > line_start && offset < text.size() && is_continuation(text[offset])) --offset;
  if (offset <= line_start) return 0;
  if (encoding == PositionEncoding::Utf8) return offset - line_start;
  std::size_t units = 0;
  for (std::size_t at = line_start; at < offset;) {
    // A step never passes offset: in "\xE2\x82x" the lead byte claims 3 bytes, but for the offset
    // of x the step is cut to 2 and counts one unit.
    const std::size_t length = std::min(sequence_length(text[at]), offset - at);
    units += units_of(length, encoding);
    at += length;
  }
  return units;
}

Utf16Columns::Utf16Columns(std::string_view text) {
  // Sparse enough to cost a few percent of the text, dense enough that a
  // column walks a few hundred bytes.
  constexpr std::size_t kSpacing = 512;
  for (std::size_t line_start = 0; line_start < text.size();) {
    const std::size_t newline = text.find('\n', line_start);
    const std::size_t next_line = newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t at = line_start, units = 0, last = line_start;
    // Only whole steps: a step across the line's end is cut short by every
    // column of the line, so no state lies past it.
    while (at < next_line) {
      const std::size_t length = sequence_length(text[at]);
      if (length > next_line - at) break;
      at += length;
      units += units_of(length, PositionEncoding::Utf16);
      // Checkpoints lie strictly inside a line, so a line of 512 bytes or less has none. Lines are
      // visited in order, which leaves the offsets ascending, as the binary search in column_at
      // needs.
      if (at < next_line && at - last >= kSpacing) {
        checkpoints_.push_back({at, units});
        last = at;
      }
    }
    line_start = next_line;
  }
}

std::size_t Utf16Columns::column_at(std::string_view text, std::size_t line_start, std::size_t offset) const {
  offset = std::min(offset, text.size());
  while (offset > line_start && offset < text.size() && is_continuation(text[offset])) --offset;
  if (offset <= line_start) return 0;
  // Finds the first state past offset; the one before it is the nearest usable one. In a first
  // line of 2000 ASCII characters, offset 1100 starts from the state at 1024 and counts the
  // remaining 76.
  const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                      [](std::size_t at, const Checkpoint& checkpoint) { return at < checkpoint.offset; });
  // A state of an earlier line lies before this line's start.
  if (after == checkpoints_.begin() || std::prev(after)->offset <= line_start)
    return protocol::column_at(text, line_start, offset, PositionEncoding::Utf16);
  const Checkpoint& from = *std::prev(after);
  // The state is passed as if it were a line start, so the walk yields only the units after it.
  // The qualifier is needed because the member hides the free function of the same name.
  return from.units + protocol::column_at(text, from.offset, offset, PositionEncoding::Utf16);
}

// The first entry is 0 even for an empty text, so there is at least one line. A final newline
// opens an empty last line: "a\n" gives the starts 0 and 2.
LineIndex::LineIndex(std::string_view text) {
  line_starts_.push_back(0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    line_starts_.push_back(at + 1);
  }
}

std::size_t LineIndex::offset_of(std::string_view text, Position position, PositionEncoding encoding) const {
  if (position.line >= line_starts_.size()) return text.size();
  return column_offset(text, line_starts_[position.line], position.character, encoding);
}

Position LineIndex::position_of(std::string_view text, std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && is_continuation(text[offset])) --offset;
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  return Position{static_cast<std::uint32_t>(line),
                  static_cast<std::uint32_t>(column_at(text, line_starts_[line], offset, encoding))};
}

std::size_t offset_of(std::string_view text, Position position, PositionEncoding encoding) {
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < position.line; ++line) {
    const std::size_t newline = text.find('\n', start);
    // The text has fewer lines than asked for, which gives the end of the text, as in LineIndex.
    if (newline == std::string_view::npos) return text.size();
    start = newline + 1;
  }
  return column_offset(text, start, position.character, encoding);
}

}  // namespace i_tarno_common::protocol
