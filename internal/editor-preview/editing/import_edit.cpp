// Where imports are and where a new one goes, and the text of the edit.
#include "editor-preview/editing/import_edit.h"

#include "compiler/object_tree/component.h"
#include "compiler/types/typeregister.h"
#include "editor-preview/indentation.h"
#include "editor-preview/protocol_ranges.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::TextEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;

using i_tarno_compiler::SyntaxKind;

namespace {

// Strips every quote at both ends, not just one pair, and gives an empty view for text of quotes
// alone. The result points into `text` and lives no longer than it.
std::string_view without_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Where the last imported name of an import's list ends.
std::optional<std::uint32_t> end_of_last_name(const SyntaxNode& import) {
  // An import without a name list, or with an empty one, gives none: there is no name to append
  // after.
  std::optional<SyntaxNode> list = import.child_node(SyntaxKind::ImportIdentifierList);
  if (!list) return std::nullopt;
  std::optional<SyntaxNode> last;
  for (const SyntaxNode& child : list->children())
    if (child.kind() == SyntaxKind::ImportIdentifier) last = child;
  if (!last) return std::nullopt;
  // Trailing whitespace inside the identifier node is left out, so for `{ A, B }` the offset is
  // right behind `B` and the added ", C" follows it directly.
  std::optional<SyntaxToken> token = last_non_ws_token(*last);
  if (!token) token = last->first_token();
  if (!token) return std::nullopt;
  return token->text_range().end;
}

// Above the first declaration and the comments attached to it (comments
// separated from it and from each other by single line feeds only).
std::uint32_t insertion_without_imports(const SyntaxNode& document) {
  // Start of the comment run that still touches whatever comes next; none when no such run is
  // open.
  std::optional<std::uint32_t> pending;
  for (const auto& child : document.children_with_tokens()) {
    const SyntaxKind kind = child.kind();
    if (kind == SyntaxKind::Whitespace) {
      // Only a lone line feed keeps the run. In "// a\n\n// b\nX" the blank line drops the run
      // begun at 0, the next one begins at 6, and 6 is returned.
      if (child.as_token()->text() != "\n") pending.reset();
      continue;
    }
    if (kind == SyntaxKind::Comment) {
      // Later comments of a run must not move its start, or the import would land between them.
      if (!pending) pending = child.text_range().start;
      continue;
    }
    return pending.value_or(child.text_range().start);
  }
  // Nothing but comments and whitespace: the start of a run still open at the end, otherwise the
  // top of the document.
  return pending.value_or(0);
}

}  // namespace

std::optional<TextEdit> create_import_edit(const i_tarno_compiler::Document& document, std::string_view component,
                                           const std::optional<std::string>& file, ColumnUnit columns) {
  if (!file) return std::nullopt;
  // A name the document's own register already resolves needs no import.
  if (document.local_register->lookup_element(component)) return std::nullopt;
  ImportLocations locations = find_import_locations(*document.node, columns);
  return create_import_edit_impl(component, *file, locations);
}

ImportLocations find_import_locations(const SyntaxNode& document, ColumnUnit columns) {
  ImportLocations locations;
  std::optional<std::uint32_t> last_import_end;
  for (const SyntaxNode& child : document.children()) {
    if (child.kind() != SyntaxKind::ImportSpecifier) continue;
    std::optional<std::uint32_t> name_end = end_of_last_name(child);
    // An import without names is not offered for extension. When several imports name the same
    // file, the last one with names wins.
    if (name_end)
      if (std::optional<std::string_view> file = child.child_text(SyntaxKind::StringLiteral))
        locations.imports.insert_or_assign(std::string(without_quotes(*file)),
                                           offset_to_lsp_position(child.source_file(), *name_end, columns));
    // Set for imports without names too, so a new import goes below them as well.
    last_import_end = child.text_range().end;
  }
  if (last_import_end) {
    // The line after the one on which the last import ends.
    const auto& source = document.source_file();
    auto [line, column] = source->line_column(*last_import_end, columns);
    const std::uint32_t text_end = document.text_range().end;
    // The import ends on the text's last line, so there is no following line to insert at. The new
    // import goes to the very end and must bring its own line break; with a line feed after the
    // import, the text ends one line further down and the other branch applies.
    if (line >= source->line_column(text_end, columns).first) {
      locations.insertion = offset_to_lsp_position(source, text_end, columns);
      locations.line_break_first = true;
    } else {
      locations.insertion = {static_cast<std::uint32_t>(line == 0 ? 1 : line), 0};
    }
    return locations;
  }
  locations.insertion = offset_to_lsp_position(document.source_file(), insertion_without_imports(document), columns);
  return locations;
}

TextEdit create_import_edit_impl(std::string_view component, const std::string& file,
                                 const ImportLocations& locations) {
  // `file` has to be spelled as in the import, without quotes; another spelling of the same path
  // gets a new import line. Both edits have an empty range, so they insert and replace nothing.
  if (auto found = locations.imports.find(file); found != locations.imports.end())
    return {{found->second, found->second}, ", " + std::string(component)};
  // The closing line feed pushes whatever stood at the insertion point onto its own line.
  return {{locations.insertion, locations.insertion},
          std::string(locations.line_break_first ? "\n" : "") + "import { " + std::string(component) + " } from \"" +
              file + "\";\n"};
}

}  // namespace i_tarno_editor_preview::editing
