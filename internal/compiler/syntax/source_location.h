// Source files and positions in them: what every node, token and diagnostic
// points into. Kept apart from the diagnostics collector so that code that
// only carries a position includes no more than this.
//
// A `SourceFile` is shared by every node, token, location and diagnostic that
// points into it, and lives as long as they do.
#pragma once

#include <concepts>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"

namespace i_tarno_common::protocol {
class Utf16Columns;
}

namespace i_tarno_compiler {

// A byte range of a source text. The offset with all bits set is the invalid
// span, which stands for no position; it is also the default.
struct Span {
  static constexpr std::size_t kInvalidOffset = std::numeric_limits<std::size_t>::max();
  std::size_t offset = kInvalidOffset;
  std::size_t length = 0;

  static Span invalid() { return {}; }
  bool is_valid() const { return offset != kInvalidOffset; }
  bool operator==(const Span&) const = default;
};

enum class ColumnUnit { Utf8, Utf16 };

// One loaded source. Immutable once built, except for the line table and the
// UTF-16 column checkpoints, each computed on first use under a one-time
// guard (they may be asked for from several threads).
class SourceFileInner {
 public:
  SourceFileInner(SourcePath path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}
  // A file known only by its path (the location of a load error).
  explicit SourceFileInner(SourcePath path) : path_(std::move(path)) {}

  const SourcePath& path() const { return path_; }
  const std::optional<std::string>& text() const { return text_; }

  // For every '\n' at offset j, the entry j + 1, ascending. Only '\n' starts a line.
  const std::vector<std::size_t>& line_offsets() const;

  // 1-based (line, column) of a byte offset; (0, 0) for the invalid offset. In
  // Utf16 mode columns count UTF-16 code units (byte columns without a text),
  // from a checkpoint a few hundred bytes back at most, however long the line.
  std::pair<std::size_t, std::size_t> line_column(std::size_t offset, ColumnUnit unit) const;
  // The byte offset of a 1-based (line, column), clamped as protocol positions
  // are (common/text_position.h): a line past the last is the end of the text,
  // a column past its line's end that end, a column inside a character that
  // character's start. Line 0 counts as line 1. Without a text, `column - 1`.
  std::size_t offset(std::size_t line, std::size_t column, ColumnUnit unit) const;

  // The document's language edition; empty after parsing until the loader
  // sets it, at most once, before the file is shared with other threads.
  const std::optional<i_tarno_compiler::TarnoEdition>& edition() const { return edition_; }
  // False (and no change) when an edition was set before.
  bool set_edition(i_tarno_compiler::TarnoEdition edition) const {
    if (edition_) return false;
    edition_ = edition;
    return true;
  }

 private:
  SourcePath path_;
  std::optional<std::string> text_;
  mutable std::optional<i_tarno_compiler::TarnoEdition> edition_;
  mutable std::once_flag line_offsets_once_;
  mutable std::vector<std::size_t> line_offsets_;
  mutable std::once_flag utf16_columns_once_;
  mutable std::shared_ptr<const i_tarno_common::protocol::Utf16Columns> utf16_columns_;
};

using SourceFile = std::shared_ptr<const SourceFileInner>;

struct SourceLocation {
  SourceFile source_file;  // may be null: no file
  Span span;

  SourceLocation to_source_location() const { return *this; }
};

// Everything that has a position: `to_source_location` gives its file and span.
template <class T>
concept Spanned = requires(const T& item) {
  { item.to_source_location() } -> std::convertible_to<SourceLocation>;
};

}  // namespace i_tarno_compiler
