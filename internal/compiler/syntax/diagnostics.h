// Source files, positions and diagnostics of the compiler.
//
// Compile problems are never raised: every stage pushes `Diagnostic` values into
// the caller's `BuildDiagnostics`. A `SourceFile` is shared by every node, token,
// location and diagnostic that points into it, and lives as long as they do.
#pragma once

#include <concepts>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"

namespace i_tarno_common::protocol {
class Utf16Columns;
}

namespace i_tarno_compiler::diagnostics {

using source_path::SourcePath;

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
  const std::optional<tarno_edition::TarnoEdition>& edition() const { return edition_; }
  // False (and no change) when an edition was set before.
  bool set_edition(tarno_edition::TarnoEdition edition) const {
    if (edition_) return false;
    edition_ = edition;
    return true;
  }

 private:
  SourcePath path_;
  std::optional<std::string> text_;
  mutable std::optional<tarno_edition::TarnoEdition> edition_;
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

enum class DiagnosticLevel : unsigned char { Error, Warning, Info, Note };

struct Diagnostic {
  std::string message;
  SourceLocation location;
  DiagnosticLevel level = DiagnosticLevel::Error;

  // "{path}:{line}: {message}" with a file; the bare message without one.
  std::string to_string() const;
  // 1-based line of the location: 0 for the invalid offset, 1 without a line table.
  std::size_t line_number() const;
};

// The collector of one compilation (or one query); only grows.
class BuildDiagnostics {
 public:
  template <Spanned T>
  void push_error(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Error);
  }
  template <Spanned T>
  void push_warning(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Warning);
  }
  template <Spanned T>
  void push_note(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Note);
  }
  void push_error_with_span(std::string message, SourceLocation location) {
    push(std::move(message), std::move(location), DiagnosticLevel::Error);
  }
  // kind is "property", "callback" or "function"; hint may be empty.
  template <Spanned T>
  void push_member_deprecation_warning(std::string_view kind, std::string_view old_name, std::string_view hint,
                                       const T& item) {
    push(deprecation_message(kind, old_name, hint), item.to_source_location(), DiagnosticLevel::Warning);
  }
  void push_diagnostic(Diagnostic diagnostic) { diagnostics_.push_back(std::move(diagnostic)); }

  // A collector that already holds one error, for running compiler code only
  // for its side results (queries of the language server).
  static BuildDiagnostics discarded();

  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  std::vector<Diagnostic> take_diagnostics() && { return std::move(diagnostics_); }
  bool has_errors() const;
  bool empty() const { return diagnostics_.empty(); }
  std::size_t size() const { return diagnostics_.size(); }
  auto begin() const { return diagnostics_.begin(); }
  auto end() const { return diagnostics_.end(); }

  std::set<SourcePath>& loaded_files() { return loaded_files_; }
  const std::set<SourcePath>& loaded_files() const { return loaded_files_; }

  // Renders every diagnostic as an annotated snippet on standard error; in
  // colour only when standard error is a terminal and NO_COLOR is unset or empty.
  void print_styled_if_terminal() &&;
  // The same rendering into a string, for the given colour choice.
  std::string to_styled_string(bool color) const;

 private:
  static std::string deprecation_message(std::string_view kind, std::string_view old_name, std::string_view hint);
  void push(std::string message, SourceLocation location, DiagnosticLevel level) {
    diagnostics_.push_back({std::move(message), std::move(location), level});
  }

  std::vector<Diagnostic> diagnostics_;
  std::set<SourcePath> loaded_files_;
};

// Whether diagnostics on standard error should be coloured.
bool stderr_wants_color();

}  // namespace i_tarno_compiler::diagnostics
