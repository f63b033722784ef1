// The simulation-data panel's tables as JSON text: a row's cells, each with its dotted
// value path and its code, gathered into one object (or a bare value for the single cell
// of an array of simple values), a table into an array of them, and the code a new
// row's cells start with. Every text made here is JSON, so that a table written back is
// read whole by the JSON reader before any value is stored. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

// One cell as the table writes it back: `code` is the cell's JSON text.
struct TableCell {
  std::string value_path;
  std::string code;
};

// Member paths nest no deeper than this; a deeper one is refused like a conflicting one.
inline constexpr std::size_t kMaxValuePathDepth = 64;

// The row as JSON text at `indent_level` (two spaces a level); none when two paths
// conflict (one runs through the other's leaf) or nest too deep.
std::optional<std::string> table_row_to_struct(const std::vector<TableCell>& row, std::size_t indent_level);

// The whole table as JSON text: one object for a struct table (exactly one row, else
// "Malformed table"), an array of the rows for an array table; "Could not process input
// values" for a row that does not render.
tl::expected<std::string, std::string> table_json_text(const std::vector<std::vector<TableCell>>& rows,
                                                       bool is_array);

// The code of a new row's cell made from a template cell of `kind`: valid JSON for
// every kind (a string for colours, brushes and enumeration values, null for code).
// `choice` is the template's selected enumeration value.
std::string new_cell_code(ui::PropertyValueKind kind, const std::string& choice);

}  // namespace tarno_lsp::preview
