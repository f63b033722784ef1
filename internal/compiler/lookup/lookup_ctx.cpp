// Construction and queries of the lookup context.
#include "compiler/lookup/lookup_ctx.h"

#include <memory>
#include <utility>

namespace i_tarno_compiler {

LookupCtx LookupCtx::empty_context(const TypeRegister& type_register, BuildDiagnostics& diagnostics, Type expected) {
  // `expected` fills two fields, so one copy is taken before the initialiser below moves the
  // original away.
  Type property_type = expected;
  return LookupCtx{
      .current_node = std::nullopt,
      .argument_names = {},
      .local_variable_scopes = {},
      .property_type = std::move(property_type),
      .expected_type = std::move(expected),
      .expected_type_probe = std::nullopt,
      .element_scope = {},
      .diagnostics = diagnostics,
      .symbol_counters = SymbolCounters::shared(),
      .type_register = type_register,
      .property_name = std::nullopt,
  };
}

bool LookupCtx::is_local_element(const ElementRc& element) const {
  if (element_scope.empty()) return true;
  if (!element || !element_scope.front()) return false;
  // Both links are weak, and two expired ones lock to equal null pointers, so each must be
  // non-null before the comparison counts.
  auto own = element->enclosing_component.lock();
  auto current = element_scope.front()->enclosing_component.lock();
  return own && current && own == current;
}

std::optional<SourceLocation> LookupCtx::current_location() const {
  if (!current_node) return std::nullopt;
  return current_node->to_source_location();
}

void LookupCtx::set_expected_type_probe(std::uint32_t offset) { expected_type_probe.emplace(offset, expected_type); }

// Each covering expression overwrites the probe, so the last one resolved wins. With the probe at
// 12, an expression over 5 to 20 sets its type, a nested one over 10 to 15 replaces it, and one
// over 16 to 20 changes nothing.
void LookupCtx::update_expected_type_probe(const SyntaxNode& node) {
  if (!expected_type_probe) return;
  auto range = node.text_range();
  auto start = range.start;
  for (auto previous = node.cursor().prev_sibling_or_token(); previous; previous = previous->prev_sibling_or_token()) {
    if (!is_trivia(syntax_kind_from_raw(previous->kind()))) break;
    start = previous->text_range().start;
  }
  auto offset = expected_type_probe->first;
  // Both ends are inclusive, so an offset directly after the node's last character still counts as
  // covered.
  if (start <= offset && offset <= range.end) expected_type_probe->second = expected_type;
}

}  // namespace i_tarno_compiler
