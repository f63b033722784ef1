/*
 * Converts between byte offsets and 1-based line and column pairs for one source text. Both
 * directions read a table of line starts built on first use under `call_once`, so threads that ask
 * at the same time share one build. UTF-16 columns go through a second table with its own guard.
 */
#include "compiler/syntax/source_location.h"

#include <algorithm>

#include "common/protocol/text_position.h"

namespace i_tarno_compiler {

namespace {

i_tarno_common::protocol::PositionEncoding encoding_of(ColumnUnit unit) {
  switch (unit) {
    case ColumnUnit::Utf8: return i_tarno_common::protocol::PositionEncoding::Utf8;
    case ColumnUnit::Utf16: return i_tarno_common::protocol::PositionEncoding::Utf16;
  }
  return i_tarno_common::protocol::PositionEncoding::Utf8;
}

}  // namespace

const std::vector<std::size_t>& SourceFileInner::line_offsets() const {
  std::call_once(line_offsets_once_, [this] {
    if (!text_) return;
    const std::string& text = *text_;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_offsets_.push_back(i + 1);
  });
  return line_offsets_;
}

std::pair<std::size_t, std::size_t> SourceFileInner::line_column(std::size_t offset, ColumnUnit unit) const {
  if (offset == Span::kInvalidOffset) return {0, 0};
  const auto& table = line_offsets();
  // The table leaves out the first line's start at 0, hence the + 2 on an exact hit. With "ab\ncd"
  // the table is {3}: offset 3 gives (2, 1), offset 4 has k = 1 and gives (2, 2), offset 2 has k =
  // 0 and gives (1, 3).
  auto it = std::lower_bound(table.begin(), table.end(), offset);
  if (it != table.end() && *it == offset) return {static_cast<std::size_t>(it - table.begin()) + 2, 1};
  auto k = static_cast<std::size_t>(it - table.begin());
  std::size_t line = k == 0 ? 1 : k + 1;
  std::size_t line_start = k == 0 ? 0 : table[k - 1];
  if (unit == ColumnUnit::Utf16 && text_) {
    std::call_once(utf16_columns_once_,
                   [this] { utf16_columns_ = std::make_shared<const i_tarno_common::protocol::Utf16Columns>(*text_); });
    return {line, utf16_columns_->column_at(*text_, line_start, offset) + 1};
  }
  return {line, offset - line_start + 1};
}

std::size_t SourceFileInner::offset(std::size_t line, std::size_t column, ColumnUnit unit) const {
  const std::size_t col = column - 1;  // wraps for column 0: past the end of the line
  if (!text_) return col;
  const auto& table = line_offsets();
  const std::size_t index = line <= 1 ? 0 : line - 1;
  // A table of n entries describes n + 1 lines, so an index equal to its size still means the last
  // line.
  if (index > table.size()) return text_->size();
  const std::size_t line_start = index == 0 ? 0 : table[index - 1];
  return i_tarno_common::protocol::column_offset(*text_, line_start, col, encoding_of(unit));
}

}  // namespace i_tarno_compiler
