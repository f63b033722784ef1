/*
 * Walks the components of a cached document and gives each that can be previewed a lens that
 * carries the document URI and the component name. A document of blanks gets a lens whose
 * arguments are what populate_command decodes: an identifier with a version, then the starter
 * code. The ranges use the column unit negotiated for the session, and the cache is only read. A
 * document the cache lacks is answered with null.
 */
#include "lsp/language/code_lens.h"

#include <boost/json/object.hpp>

#include "editor-preview/protocol_ranges.h"
#include "lsp/language/commands.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;

json::object lens(const i_tarno_common::protocol::Range& range, std::string_view title, std::string_view command,
                  json::array arguments) {
  return json::object{
      {"range", i_tarno_common::protocol::to_json(range)},
      {"command", json::object{{"title", title}, {"command", command}, {"arguments", std::move(arguments)}}}};
}

// A root without children also passes, so an empty document counts as blank. A comment does not
// pass, as it is neither of the two kinds.
bool only_blanks(const SyntaxNode& root) {
  for (const auto& child : root.children_with_tokens()) {
    if (child.kind() != SyntaxKind::Whitespace && child.kind() != SyntaxKind::Eof) return false;
  }
  return true;
}

}  // namespace

const std::string_view starter_code =
    "import { AboutTarno, VerticalBox } from \"std-widgets.tarno\";\n"
    "\n"
    "export component MainWindow inherits Window {\n"
    "    VerticalBox {\n"
    "        Text {\n"
    "            text: \"Hello World!\";\n"
    "        }\n"
    "        AboutTarno {\n"
    "            preferred-height: 150px;\n"
    "        }\n"
    "    }\n"
    "}\n";

RequestResult code_lens(const TextDocumentParams& params, Context& context) {
  const ep::DocumentCache& cache = context.editor_session.document_cache();
  const auto* document = cache.get_document(params.uri);
  if (document == nullptr) return nullptr;
  const auto columns = column_unit(context);
  json::array lenses;
  for (const auto& component : document->components) {
    // The debug list must be checked here, since front() on an empty one is undefined.
    if (component->is_global() || !component->root_element || component->root_element->debug.empty()) continue;
    auto declaration = component->root_element->debug.front().node.parent();
    if (!declaration || declaration->kind() != SyntaxKind::Component) continue;
    SyntaxNode covered = *declaration;
    // For an exported component the range widens to the export list, so the lens covers the export
    // keyword too.
    if (auto holder = declaration->parent(); holder && holder->kind() == SyntaxKind::ExportsList) covered = *holder;
    std::string name = component->id;
    // The name as written in the source wins; the id is the fallback when the declaration has no
    // identifier token.
    if (auto identifier = declaration->child_node(SyntaxKind::DeclaredIdentifier)) {
      if (auto written = identifier->child_text(SyntaxKind::Identifier)) name = std::string(*written);
    }
    lenses.push_back(lens(ep::text_range_to_lsp_range(covered.source_file(), covered.text_range(), columns),
                          "\u25B6 Show Preview", show_preview_command_name, json::array{params.uri, name}));
  }
  if (document->node && only_blanks(*document->node)) {
    if (auto range = populate_command_range(*document->node, cache.position_encoding())) {
      // A null version makes populate_command skip its version comparison.
      json::value version = nullptr;
      if (auto known = cache.document_version(params.uri)) version = *known;
      lenses.push_back(lens(*range, "Start with Hello World!", populate_command_name,
                            json::array{json::object{{"uri", params.uri}, {"version", version}}, starter_code}));
    }
  }
  if (lenses.empty()) return nullptr;
  return lenses;
}

}  // namespace tarno_lsp::language
