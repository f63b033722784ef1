// The qualified forms of a bare name that resolves to nothing where it is
// written but names a colour or an enumeration value. Resolution runs in the
// lookup context the compiler would build for that binding, so a name that a
// local, an argument or the expected type makes known is left alone.
#include "compiler/lookup/did_you_mean.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/syntax/names.h"
#include "editor-preview/position_context.h"
#include "lsp/language/code_actions/offers.h"

namespace tarno_lsp::language::code_actions {
namespace {

using i_tarno_compiler::NodeOrToken;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;

bool has_one_identifier(const SyntaxNode& name) {
  int identifiers = 0;
  for (const NodeOrToken& child : name.children_with_tokens())
    if (child.kind() == SyntaxKind::Identifier) ++identifiers;
  return identifiers == 1;
}

}  // namespace

void add_qualifications(Offers& offers) {
  if (offers.token.kind() != SyntaxKind::Identifier) return;
  const SyntaxNode name = offers.token.parent();
  if (name.kind() != SyntaxKind::QualifiedName || !has_one_identifier(name)) return;
  const auto holder = name.parent();
  if (!holder || holder->kind() != SyntaxKind::Expression) return;

  const std::string normalized = i_tarno_compiler::normalize_identifier(offers.token.text());
  auto suggestions =
      i_tarno_editor_preview::with_lookup_ctx(offers.cache.type_loader(), name, offers.token.text_range().start,
                                              [&](i_tarno_compiler::LookupCtx& ctx) -> std::vector<std::string> {
                                                if (i_tarno_compiler::default_lookup().lookup(ctx, normalized))
                                                  return {};
                                                return i_tarno_compiler::enum_or_color_suggestions(ctx, normalized);
                                              });
  if (!suggestions) return;
  const auto range = offers.range(offers.token.text_range());
  for (const std::string& suggestion : *suggestions)
    offers.add("Qualify as '" + suggestion + "'", "quickfix", {{range, suggestion}});
}

}  // namespace tarno_lsp::language::code_actions
