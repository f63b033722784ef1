// Names and member accesses in expressions. They resolve through the name
// lookup, which is still being completed; until its chain and its lookup
// results exist, a name resolves to nothing and says nothing, so that the
// documents of the widget library keep loading without errors.
#include "compiler/passes/resolving/expressions.h"

namespace i_tarno_compiler::passes::resolving {

Expression from_qualified_name_node(const parser::SyntaxNode&, lookup::LookupCtx&) { return Expression::Invalid{}; }

Expression from_member_access_node(const parser::SyntaxNode& node, lookup::LookupCtx& ctx) {
  if (auto base = node.child_node(SyntaxKind::Expression)) from_expression_node(*base, ctx);
  return Expression::Invalid{};
}

}  // namespace i_tarno_compiler::passes::resolving
