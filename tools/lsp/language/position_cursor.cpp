#include "lsp/language/position_cursor.h"

#include <algorithm>

#include "common/protocol/text_position.h"

namespace tarno_lsp::language {

using i_tarno_compiler::ColumnUnit;

PositionCursor::PositionCursor(const i_tarno_compiler::SourceFile& file, ColumnUnit columns)
    : file_(*file), starts_(file->line_offsets()), text_(file->text() ? &*file->text() : nullptr), columns_(columns) {}

// The line is the number of line starts (past the first line's) at or before
// the offset.
std::size_t PositionCursor::line_of(std::size_t offset) {
  constexpr std::size_t window = 8;
  const auto& starts = starts_;
  const std::size_t low = line_ > window ? line_ - window : 0;
  const std::size_t high = std::min(starts.size(), line_ + window);
  // The count lies in [low, high] when the starts just outside the window
  // enclose the offset.
  const bool near = (low == 0 || starts[low - 1] <= offset) && (high == starts.size() || starts[high] > offset);
  const auto first = near ? starts.begin() + static_cast<std::ptrdiff_t>(low) : starts.begin();
  const auto last = near ? starts.begin() + static_cast<std::ptrdiff_t>(high) : starts.end();
  line_ = static_cast<std::size_t>(std::upper_bound(first, last, offset) - starts.begin());
  return line_;
}

i_tarno_common::protocol::Position PositionCursor::position(std::size_t offset) {
  const std::size_t line = line_of(offset);
  const std::size_t line_start = line == 0 ? 0 : starts_[line - 1];
  std::size_t column = offset - line_start;
  if (columns_ == ColumnUnit::Utf16 && text_) {
    // Deep in a long line the file's checkpoints count the units.
    constexpr std::size_t kWalked = 512;
    column = column <= kWalked ? i_tarno_common::protocol::column_at(*text_, line_start, offset,
                                                                     i_tarno_common::protocol::PositionEncoding::Utf16)
                               : file_.line_column(offset, ColumnUnit::Utf16).second - 1;
  }
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

}  // namespace tarno_lsp::language
