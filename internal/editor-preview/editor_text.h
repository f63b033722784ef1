// The editor's copy of one document and the protocol positions in it.
//
// Positions are zero-based lines and columns; a column counts UTF-16 code
// units, or bytes when the client chose UTF-8 positions. Lines end at "\n"
// (a "\r" before it belongs to the line break). Positions the editor gets
// wrong are clamped, never refused: a line past the end means the end of the
// text, a column past the end of its line the end of that line, and a column
// inside a character (between the two units of a surrogate pair, or inside a
// multi-byte sequence) the start of that character. An edit is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/protocol/records.h"

namespace i_tarno_editor_preview {

enum class ColumnUnit { Utf16, Utf8 };

// Line starts of a text, for turning byte offsets into positions and back.
// Built in one pass; invalidated by any change of the text.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  std::size_t offset_of(std::string_view text, tarno_lsp::protocol::Position position, ColumnUnit unit) const;
  tarno_lsp::protocol::Position position_of(std::string_view text, std::size_t offset, ColumnUnit unit) const;

 private:
  std::vector<std::size_t> line_starts_;
};

// The byte offset of `position` in `text`, clamped as described above.
std::size_t offset_of(std::string_view text, tarno_lsp::protocol::Position position, ColumnUnit unit);

// Replaces the text between `range` (clamped; an end before the start is
// taken as the start) by `replacement`.
void apply_edit(std::string& text, const tarno_lsp::protocol::Range& range, std::string_view replacement, ColumnUnit unit);

}  // namespace i_tarno_editor_preview
