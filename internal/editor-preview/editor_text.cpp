#include "editor-preview/editor_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::column_at;
using i_tarno_common::protocol::column_offset;
using i_tarno_common::protocol::LineIndex;
using i_tarno_common::protocol::offset_of;
using i_tarno_common::protocol::Position;

namespace {

// The offset of `position` when it names one exactly: no clamping to the end
// of its line or of the text, nor to the start of a character.
std::optional<std::size_t> exact_offset(std::string_view text, const LineIndex& index, Position position,
                                        ColumnUnit unit) {
  if (position.line >= index.line_count()) return std::nullopt;
  const std::size_t line_start = index.offset_of(text, Position{position.line, 0}, unit);
  const std::size_t offset = column_offset(text, line_start, position.character, unit);
  if (column_at(text, line_start, offset, unit) != position.character) return std::nullopt;
  return offset;
}

}  // namespace

void apply_edit(std::string& text, const i_tarno_common::protocol::Range& range, std::string_view replacement,
                ColumnUnit unit) {
  const std::size_t start = offset_of(text, range.start, unit);
  const std::size_t end = std::max(start, offset_of(text, range.end, unit));
  text.replace(start, end - start, replacement);
}

void apply_edits(std::string& text, std::span<i_tarno_common::protocol::TextDocumentContentChangeEvent> changes,
                 ColumnUnit unit) {
  struct Piece {
    std::size_t start, end;
    std::string* replacement;
  };
  std::vector<Piece> run;
  std::size_t next = 0;
  while (next < changes.size()) {
    auto& first = changes[next];
    if (!first.range) {
      text = std::move(first.text);
      ++next;
      continue;
    }
    // A run of changes each wholly before the one before it, the editor's order
    // for many edits at once (a formatting's): every position of the run still
    // counts in the text before it, so the run is applied in one pass. One by
    // one, each moved the rest of the text: 150,000 edits of a megabyte took
    // the server forty seconds.
    run.clear();
    if (next + 1 < changes.size() && changes[next + 1].range) {
      const LineIndex index(text);
      std::size_t limit = text.size();
      for (std::size_t at = next; at < changes.size() && changes[at].range; ++at) {
        const auto start = exact_offset(text, index, changes[at].range->start, unit);
        const auto end = exact_offset(text, index, changes[at].range->end, unit);
        if (!start || !end || std::max(*start, *end) > limit) break;
        run.push_back({*start, std::max(*start, *end), &changes[at].text});
        limit = *start;
      }
    }
    if (run.size() < 2) {
      apply_edit(text, *first.range, first.text, unit);
      ++next;
      continue;
    }
    std::string result;
    std::size_t size = text.size();
    for (const Piece& piece : run) size += piece.replacement->size() - (piece.end - piece.start);
    result.reserve(size);
    std::size_t copied = 0;
    for (auto piece = run.rbegin(); piece != run.rend(); ++piece) {
      result.append(text, copied, piece->start - copied);
      result += *piece->replacement;
      copied = piece->end;
    }
    result.append(text, copied);
    text = std::move(result);
    next += run.size();
  }
}

}  // namespace i_tarno_editor_preview
