// The import a document needs for a component inserted into it: the name
// added to an existing import of the same file, or a new import statement
// above the first declaration. Every edit is a pure insertion.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/protocol/records.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"

namespace i_tarno_editor_preview::editing {

struct ImportLocations {
  // Where a new import statement goes.
  i_tarno_common::protocol::Position insertion;
  // The last import ends on the text's last line: the new statement goes at
  // the end of the text, after a line break of its own, since the line after
  // does not exist.
  bool line_break_first = false;
  // File name as written between the quotes of an import → the position
  // after the last name that import lists; a later import of a file wins.
  std::unordered_map<std::string, i_tarno_common::protocol::Position> imports;
};

// None when there is no file to import from, or the name already resolves
// in the document (declared, imported or builtin). The document must have
// its syntax tree.
std::optional<i_tarno_common::protocol::TextEdit> create_import_edit(const i_tarno_compiler::Document& document,
                                                                     std::string_view component,
                                                                     const std::optional<std::string>& file,
                                                                     i_tarno_compiler::ColumnUnit columns);

// Walks the document node's children once.
ImportLocations find_import_locations(const i_tarno_compiler::SyntaxNode& document,
                                      i_tarno_compiler::ColumnUnit columns);

i_tarno_common::protocol::TextEdit create_import_edit_impl(std::string_view component, const std::string& file,
                                                           const ImportLocations& locations);

}  // namespace i_tarno_editor_preview::editing
