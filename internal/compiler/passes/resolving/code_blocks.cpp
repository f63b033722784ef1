// Code blocks: statements in order, `let` declarations visible to the
// statements after them, `return` checked against the result type of the
// function or handler, and discarded statements without effect dropped.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/remove_noop.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler::passes {

namespace {

// Source name `x` is stored as `local_x`. names_local_or_argument cuts the prefix off by length,
// and substr throws on a shorter name, so code that pushes a LocalVariable has to add it, as
// resolve_let and from_closure_node do.
constexpr std::string_view kLocalPrefix = "local_";

bool is_statement(const SyntaxNode& node) {
  return node.kind() == SyntaxKind::LetStatement || node.kind() == SyntaxKind::ReturnStatement ||
         node.kind() == SyntaxKind::Expression;
}

// A `let` may not hide a local variable or a parameter. Those are the first
// two scopes of the name chain, so no other scope can answer first.
bool names_local_or_argument(std::string_view name, const LookupCtx& ctx) {
  for (const auto& scope : ctx.local_variable_scopes)
    for (const LocalVariable& variable : scope)
      if (std::string_view(variable.stored_name).substr(kLocalPrefix.size()) == name) return true;
  return std::find(ctx.argument_names.begin(), ctx.argument_names.end(), name) != ctx.argument_names.end();
}

// Needs the scope from_codeblock_node has pushed, since the variable goes into the innermost one.
// A refused redeclaration returns before the initializer is resolved and declares nothing.
Expression resolve_let(const SyntaxNode& node, LookupCtx& ctx) {
  SyntaxNode declared = required_child(node, SyntaxKind::DeclaredIdentifier);
  SyntaxNode initializer = required_child(node, SyntaxKind::Expression);
  std::string name = normalize_identifier(declared.child_text(SyntaxKind::Identifier).value_or(""));
  if (names_local_or_argument(name, ctx)) {
    ctx.diagnostics.push_error("Redeclaration of local variables is not allowed", node);
    return Expression::Invalid{};
  }
  Expression value = Expression::Invalid{};
  Type type;
  if (auto type_node = node.child_node(SyntaxKind::Type)) {
    type = type_from_node(*type_node, ctx.diagnostics, ctx.type_register);
    value = ctx.with_expected_type(type, [&](LookupCtx& inner) { return from_expression_node(initializer, inner); });
  } else {
    value = ctx.with_expected_type(Type(), [&](LookupCtx& inner) { return from_expression_node(initializer, inner); });
    type = value.ty();
  }
  std::string stored = std::string(kLocalPrefix) + name;
  // Declared only after the initializer is resolved, so in `let x = x;` the right side cannot find
  // the new variable.
  ctx.local_variable_scopes.back().push_back({stored, type});
  value = convert(std::move(value), type, node, ctx);
  return Expression::StoreLocalVariable{std::move(stored), std::move(value)};
}

// For a callback or function the result type comes from its signature; for a plain property
// binding it is the property's own type.
Type declared_return_type(const LookupCtx& ctx) {
  const Type& declared = ctx.property_type;
  if (declared.is(TypeKind::Callback) || declared.is(TypeKind::Function)) return declared.signature().return_type;
  return declared;
}

Expression resolve_return(const SyntaxNode& node, LookupCtx& ctx) {
  Type type = declared_return_type(ctx);
  if (auto value = node.child_node(SyntaxKind::Expression))
    return Expression::ReturnStatement{from_expression_node_as(*value, type, ctx)};
  // A bare `return` is accepted where the result type is void, and also where it is invalid, which
  // would only give an error about an unknown type.
  if (!type.is(TypeKind::Invalid) && !type.is(TypeKind::Void))
    ctx.diagnostics.push_error(fmt::format("Must return a value of type '{}'", type.to_string()), node);
  return Expression::ReturnStatement{std::nullopt};
}

}  // namespace

Expression from_codeblock_node(const SyntaxNode& node, LookupCtx& ctx) {
  // Taken and cleared at once, so that a `let` initializer or a returned value does not inherit
  // the block's flag; the loop sets it again for expression statements.
  bool block_discarded = std::exchange(ctx.result_discarded, false);
  ctx.local_variable_scopes.emplace_back();

  std::vector<SyntaxNode> statement_nodes;
  for (const SyntaxNode& child : node.children())
    if (is_statement(child)) statement_nodes.push_back(child);

  std::vector<Expression> statements;
  statements.reserve(statement_nodes.size());
  for (std::size_t i = 0; i < statement_nodes.size(); ++i) {
    const SyntaxNode& statement = statement_nodes[i];
    switch (statement.kind()) {
      case SyntaxKind::LetStatement: statements.push_back(resolve_let(statement, ctx)); break;
      case SyntaxKind::ReturnStatement: statements.push_back(resolve_return(statement, ctx)); break;
      default:
        // In a block of three, statements 0 and 1 are discarded, and statement 2 only if the
        // block's own result is.
        ctx.result_discarded = block_discarded || i + 1 < statement_nodes.size();
        statements.push_back(from_expression_node(statement, ctx));
        break;
    }
  }

  // The last statement is the value of a block whose result is used, so it stays even without an
  // effect. The test for an empty list keeps `size() - 1` from wrapping around.
  std::size_t considered = block_discarded || statements.empty() ? statements.size() : statements.size() - 1;
  // Runs from the end so that an erase shifts only entries already examined. Both vectors are
  // erased together, as a warning needs the node with the same index.
  for (std::size_t i = considered; i-- > 0;) {
    if (!without_side_effects(statements[i])) continue;
    warn_discarded(statements[i], statement_nodes[i], ctx.diagnostics);
    statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(i));
    statement_nodes.erase(statement_nodes.begin() + static_cast<std::ptrdiff_t>(i));
  }

  ctx.local_variable_scopes.pop_back();
  return Expression::CodeBlock{std::move(statements)};
}

}  // namespace i_tarno_compiler::passes
