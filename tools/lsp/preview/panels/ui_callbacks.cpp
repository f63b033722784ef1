/*
 * Small conversions behind the editing UI's callbacks. string_to_code stands alone, while
 * show_document combines the other two: it turns the UI's path into a URL and its line and column
 * into an editor position, then sends both to the editor.
 */
#include "lsp/preview/panels/ui_callbacks.h"

#include <algorithm>
#include <memory>

#include "compiler/syntax/source_path.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/panels/value_texts.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

// With everything given the result has the shape @tr(context => text | plural % count). The count
// is an expression and is inserted as it stands.
std::string string_to_code(std::string_view text, bool is_translatable, std::string_view tr_context,
                           std::string_view tr_plural, std::string_view tr_plural_expression) {
  if (!is_translatable) return convert_simple_string(text);
  std::string code = "@tr(";
  if (!tr_context.empty()) code += convert_simple_string(tr_context) + " => ";
  code += convert_simple_string(text);
  if (!tr_plural.empty())
    code += " | " + convert_simple_string(tr_plural) + " % " + std::string(tr_plural_expression);
  return code + ")";
}

i_tarno_common::protocol::Position show_document_position(std::int32_t line, std::int32_t column) {
  // A negative value read as unsigned would send the editor far past the file's end.
  auto zero_based = [](std::int32_t value) { return static_cast<std::uint32_t>(std::max(value, 1) - 1); };
  i_tarno_common::protocol::Position position;
  position.line = zero_based(line);
  position.character = zero_based(column);
  return position;
}

std::optional<std::string> url_of_ui_path(const std::string& path) {
  // URLs are recognised first and returned untouched, since path cleaning could alter them.
  if (i_tarno_compiler::parse_url(path)) return path;
  return i_tarno_editor_preview::url_of_source_path(
      i_tarno_compiler::SourcePath::file(i_tarno_compiler::clean_path(std::filesystem::path(path))));
}

void show_document(const std::string& path, std::int32_t line, std::int32_t column) {
  std::optional<std::string> url = url_of_ui_path(path);
  // Copying the pointer ends the borrow with this statement, before the editor is asked.
  std::shared_ptr<PreviewToLsp> to_lsp = borrow()->to_lsp;
  if (!url || !to_lsp) return;
  const auto position = show_document_position(line, column);
  (void)to_lsp->ask_editor_to_show_document(*url, {position, position}, false);
}

}  // namespace tarno_lsp::preview
