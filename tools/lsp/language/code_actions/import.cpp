// Import statements for an element type or a type name that the document
// does not know, one for every file that exports a component or type of that
// name; the candidates and the edit come from completion's auto-import.
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "editor-preview/position_context.h"
#include "lsp/language/code_actions/offers.h"
#include "lsp/language/completion/auto_import.h"

namespace tarno_lsp::language::code_actions {
namespace {

using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::TypeRegister;

// The register of the token's document, the global one when it is not loaded.
const TypeRegister& register_of(const Offers& offers) {
  const auto* document = offers.cache.get_document_for_source_file(offers.token.source_file());
  if (document && document->local_register) return *document->local_register;
  return *offers.cache.type_loader().type_register;
}

std::string title(std::string_view name, std::string_view file) {
  return "import { " + std::string(name) + " } from \"" + std::string(file) + "\"";
}

}  // namespace

void add_imports(Offers& offers) {
  if (offers.token.kind() != SyntaxKind::Identifier) return;
  const auto name_node = offers.token.parent();
  if (name_node.kind() != SyntaxKind::QualifiedName) return;
  const auto holder = name_node.parent();
  if (!holder) return;
  const std::string name = normalize_identifier(offers.token.text());
  auto offer = [&](const std::string& exported, const std::string& file, i_tarno_common::protocol::TextEdit edit) {
    offers.add(title(exported, file), "quickfix", {std::move(edit)});
  };

  if (holder->kind() == SyntaxKind::Element) {
    if (i_tarno_editor_preview::lookup_current_element_type(name_node, register_of(offers))) return;
    completion::build_component_import_statements_edits(
        offers.token.source_file(), offers.cache,
        [&](const i_tarno_editor_preview::ComponentInformation& entry) {
          return !entry.is_global && entry.is_exported && normalize_identifier(entry.name) == name;
        },
        offer);
    return;
  }
  if (holder->kind() != SyntaxKind::Type) return;
  const auto written = i_tarno_compiler::QualifiedTypeName::from_node(name_node);
  if (written.members.size() == 1 &&
      !register_of(offers).lookup(written.members.front()).is(i_tarno_compiler::TypeKind::Invalid))
    return;
  completion::build_type_import_statements_edits(
      offers.token.source_file(), offers.cache,
      [&](const completion::TypeImportCandidate& candidate) { return normalize_identifier(candidate.name) == name; },
      [&](const completion::TypeImportCandidate&, const std::string& exported, const std::string& file,
          i_tarno_common::protocol::TextEdit edit) { offer(exported, file, std::move(edit)); });
}

}  // namespace tarno_lsp::language::code_actions
