/*
 * Resolves a match element's subject and then its case patterns in one lookup context, to learn
 * which values are already taken. The subject comes first because its type steers how the patterns
 * are resolved. Each pattern ends up as a constant, as a non-constant mark or, if invalid, as
 * nothing.
 */
#include "lsp/language/completion/match_element.h"

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/passes/resolving/expressions.h"
#include "editor-preview/position_context.h"

namespace tarno_lsp::language::completion {
using i_tarno_compiler::CaseValue;
using i_tarno_compiler::SyntaxKind;

std::optional<MatchAnalysis> analyze(const i_tarno_editor_preview::DocumentCache& cache,
                                     const i_tarno_compiler::SyntaxNode& match,
                                     std::optional<i_tarno_compiler::syntax_tree::TextRange> excluded) {
  auto subject = match.child_node(SyntaxKind::Expression);
  if (!subject) return std::nullopt;
  return i_tarno_editor_preview::with_lookup_ctx(
      cache.type_loader(), *subject, subject->text_range().start, [&](i_tarno_compiler::LookupCtx& ctx) {
        namespace resolving = i_tarno_compiler::passes;
        MatchAnalysis analysis;
        analysis.subject_type = resolving::from_expression_node(*subject, ctx).ty();
        // Must be set before the loop, since the patterns are resolved with this same `ctx`.
        ctx.property_type = analysis.subject_type;
        ctx.expected_type = analysis.subject_type;
        for (const auto& child : match.children()) {
          if (child.kind() != SyntaxKind::MatchCase) continue;
          auto pattern = child.child_node(SyntaxKind::Expression);
          if (!pattern) continue;
          // The ranges must be equal; a mere overlap does not exclude a case.
          if (excluded && pattern->text_range() == *excluded) continue;
          auto resolved = resolving::from_expression_node(*pattern, ctx);
          if (auto value = CaseValue::from_expression(resolved))
            analysis.case_values.push_back(std::move(*value));
          else if (i_tarno_compiler::is_real_expression(resolved))
            analysis.has_non_constant_case = true;
        }
        return analysis;
      });
}

}  // namespace tarno_lsp::language::completion
