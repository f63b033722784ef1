// The lines of the sources the snippet renderer shows, private to it and its
// tests: a table of line starts built once per source, so that many reports
// on one source (thousands of errors on one line of megabytes) each cost a
// search and a bounded count instead of a scan from the line's start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/syntax/snippet.h"

namespace i_tarno_compiler::detail {

struct Line {
  std::size_t number;  // 1-based
  std::size_t start;   // byte offset of its first character
  std::size_t end;     // byte offset of its '\n' (or the text end), '\r' excluded
};

class SourceLines {
 public:
  // Reads the text once, for its line breaks.
  explicit SourceLines(std::string_view text);

  // The line holding `offset`; a '\n' belongs to the line it ends, the text's
  // end to the last line.
  Line line_at(std::size_t offset) const;
  // The line numbered `number`, the last line past the last.
  Line line(std::size_t number) const;
  // Characters (UTF-8 sequences, stray bytes alone) in text[from, to).
  std::size_t char_count(std::size_t from, std::size_t to);
  // The bytes of the text scanned so far, the first reading included.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  std::size_t counted(std::size_t from, std::size_t to);
  // Characters before `offset`, from the checkpoint at or before it.
  std::size_t chars_before(std::size_t offset);

  std::string_view text_;
  std::size_t bytes_read_ = 0;
  std::vector<std::size_t> line_starts_;  // the first is 0
  // Characters before each multiple of `kCheckpoint` bytes; made on the first
  // count longer than that.
  std::vector<std::size_t> checkpoints_;
};

// As `render`, adding to `bytes_read` the bytes of the sources scanned outside
// the windows shown, whose width is bounded.
std::string render(const std::vector<Report>& reports, bool color, std::size_t& bytes_read);

}  // namespace i_tarno_compiler::detail
