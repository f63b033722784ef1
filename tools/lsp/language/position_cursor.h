// Protocol positions of many offsets of one source file, for a walk of its
// tree: each line is looked for first among the few around the last one
// found, so a walk whose offsets move a little at a time pays a few probes of
// adjacent entries instead of a search of the whole table for each.
//
// Reads the file's own line table (nothing is copied) and gives exactly what
// `offset_to_lsp_position` gives; columns come from the one conversion of
// `common/text_position.h`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/protocol/records.h"
#include "compiler/syntax/source_location.h"

namespace tarno_lsp::language {

class PositionCursor {
 public:
  // The file must outlive the cursor.
  PositionCursor(const i_tarno_compiler::SourceFile& file, i_tarno_compiler::ColumnUnit columns);

  i_tarno_common::protocol::Position position(std::size_t offset);

 private:
  std::size_t line_of(std::size_t offset);

  const i_tarno_compiler::SourceFileInner& file_;
  // The file's line table and text, asked for once: each ask passes a
  // one-time guard.
  const std::vector<std::size_t>& starts_;
  const std::string* text_;
  i_tarno_compiler::ColumnUnit columns_;
  // The line of the last position given.
  std::size_t line_ = 0;
};

}  // namespace tarno_lsp::language
