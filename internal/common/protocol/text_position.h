// The one conversion between protocol positions and byte offsets of a text,
// used by the document cache, the editor's texts, the compiler's source files
// and the edit engine.
//
// Lines and columns count from zero; a column counts UTF-16 code units, or
// bytes when the client chose UTF-8 positions. Lines end at "\n" (a "\r" before
// it belongs to the line break). Positions an editor gets wrong are clamped,
// never refused, so that no edit is lost: a line past the last means the end
// of the text, a column past the end of its line the end of that line (before
// its line break), and a column inside a character (between the two units of
// a surrogate pair, or inside a multi-byte sequence) the start of that
// character.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"

namespace i_tarno_common::protocol {

enum class PositionEncoding { Utf16, Utf8 };

// The byte offset of `column` units into the line that starts at
// `line_start`, clamped as above. Linear in the line's length.
std::size_t column_offset(std::string_view text, std::size_t line_start, std::size_t column, PositionEncoding encoding);
// The units from `line_start` to `offset` (moved back to the start of the
// character it falls in, and to the end of the text when past it).
std::size_t column_at(std::string_view text, std::size_t line_start, std::size_t offset, PositionEncoding encoding);

// Where `column_at`'s count in UTF-16 units stands along the long lines of a
// text: one walk state every few hundred bytes, so that a column deep in a
// long line is counted from the nearest state before it rather than from the
// line's start. Built in one pass; only "\n" starts a line. The columns are
// exactly `column_at`'s, for any bytes.
class Utf16Columns {
 public:
  explicit Utf16Columns(std::string_view text);

  // `column_at(text, line_start, offset, Utf16)`, where `line_start` is the
  // start of the line `offset` lies in and `text` the one given to build.
  std::size_t column_at(std::string_view text, std::size_t line_start, std::size_t offset) const;

 private:
  struct Checkpoint {
    std::size_t offset;  // where a walk from the line's start stands
    std::size_t units;   // counted from the line's start
  };
  std::vector<Checkpoint> checkpoints_;
};

// Line starts of a text, for turning offsets into positions and back without
// a scan from the top. Built in one pass; invalidated by any change of the
// text, which every call is given again.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  std::size_t offset_of(std::string_view text, Position position, PositionEncoding encoding) const;
  Position position_of(std::string_view text, std::size_t offset, PositionEncoding encoding) const;
  std::size_t line_count() const { return line_starts_.size(); }

 private:
  std::vector<std::size_t> line_starts_;
};

// The byte offset of `position` in `text`: one scan to its line, for a single
// conversion where building an index does not pay.
std::size_t offset_of(std::string_view text, Position position, PositionEncoding encoding);

}  // namespace i_tarno_common::protocol
