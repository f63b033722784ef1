// Binary operators and conditionals, and the type two values have in common.
//
// Both forms nest without bound in the text: `a + b + c + ...` nests to the
// left and an else-if chain to the right. Each is walked along that spine
// with a list of its levels, so a long chain costs no call depth.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/remove_noop.h"
#include "compiler/passes/resolving/resolving.h"

namespace i_tarno_compiler::passes::resolving {

using langtype::Type;
using langtype::TypeKind;
using parser::NodeOrToken;
using parser::SyntaxNode;
using parser::SyntaxToken;

namespace {

enum class OperatorKind { Arithmetic, Comparison, Logical };

struct Operator {
  char32_t op = U'_';
  OperatorKind kind = OperatorKind::Arithmetic;
  std::optional<SyntaxToken> token;
};

Operator binary_operator(const SyntaxNode& node) {
  // Kinds are read from the green tree: a cursor is made only for the operator.
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (!child.is_token()) continue;
    auto found = [&](char32_t op, OperatorKind kind) {
      return Operator{op, kind, SyntaxToken(*cursor.child_or_token(i)->as_token())};
    };
    switch (syntax_kind_from_raw(child.token_kind())) {
      case SyntaxKind::Plus: return found(U'+', OperatorKind::Arithmetic);
      case SyntaxKind::Minus: return found(U'-', OperatorKind::Arithmetic);
      case SyntaxKind::Star: return found(U'*', OperatorKind::Arithmetic);
      case SyntaxKind::Div: return found(U'/', OperatorKind::Arithmetic);
      case SyntaxKind::EqualEqual: return found(U'=', OperatorKind::Comparison);
      case SyntaxKind::NotEqual: return found(U'!', OperatorKind::Comparison);
      case SyntaxKind::LAngle: return found(U'<', OperatorKind::Comparison);
      case SyntaxKind::RAngle: return found(U'>', OperatorKind::Comparison);
      case SyntaxKind::LessEqual: return found(U'≤', OperatorKind::Comparison);
      case SyntaxKind::GreaterEqual: return found(U'≥', OperatorKind::Comparison);
      case SyntaxKind::AndAnd: return found(U'&', OperatorKind::Logical);
      case SyntaxKind::OrOr: return found(U'|', OperatorKind::Logical);
      default: break;
    }
  }
  i_tarno_common::internal_error("BinaryExpression without operator");
}

std::pair<SyntaxNode, SyntaxNode> two_operands(const SyntaxNode& node, std::string_view kind) {
  std::optional<SyntaxNode> first;
  for (const SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::Expression) continue;
    if (first) return {std::move(*first), child};
    first = child;
  }
  i_tarno_common::internal_error(fmt::format("Missing {} Expression in {}", first ? "second" : "first", kind));
}

Type common_type(const Type& a, const Type& b) {
  const Type pair[] = {a, b};
  return Expression::common_target_type_for_type_list(pair);
}

bool is_unit_type(const Type& type) {
  switch (type.kind()) {
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle: return true;
    default: return false;
  }
}

Type additive_target(const Type& lhs, const Type& rhs) {
  if (is_unit_type(lhs)) return lhs;
  if (is_unit_type(rhs)) return rhs;
  if (lhs.is(TypeKind::UnitProduct)) return lhs;
  if (rhs.is(TypeKind::UnitProduct)) return rhs;
  return Type::simple(TypeKind::Float32);
}

Type multiplicative_target(const Type& type) {
  if (is_unit_type(type) || type.is(TypeKind::UnitProduct)) return type;
  return Type::simple(TypeKind::Float32);
}

// `convert`, in place, for an expression whose type is known, without asking
// for it when nothing needs converting: an operand that needs none is not moved.
void convert_typed(Expression& expression, const Type& type, const Type& target, const SyntaxNode& node,
                   lookup::LookupCtx& ctx) {
  if (type == target || target.is(TypeKind::Invalid) || target.is(TypeKind::Void)) return;
  expression = convert(std::move(expression), target, node, ctx);
}

// The type `convert_typed` gives: the target when a conversion exists, else
// the type unchanged (with an error, unless it was already invalid).
Type converted_type(const Type& type, const Type& target) {
  if (target.is(TypeKind::Invalid) || target.is(TypeKind::Void) || type.is(TypeKind::Invalid)) return type;
  return type == target || type.can_convert(target) ? target : type;
}

struct TypedExpression {
  Expression expression;
  Type type;
};

// The identifier of an operand that is a bare name (`f`, not `a.b`).
std::optional<SyntaxToken> bare_name(const SyntaxNode& operand) {
  std::optional<NodeOrToken> form = form_child(operand);
  const SyntaxNode* name = form ? form->as_node() : nullptr;
  if (!name || name->kind() != SyntaxKind::QualifiedName) return std::nullopt;
  const syntax_tree::Node& cursor = name->cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  std::optional<std::uint32_t> identifier;
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (!child.is_token()) continue;
    const auto kind = syntax_kind_from_raw(child.token_kind());
    if (kind == SyntaxKind::Dot || (kind == SyntaxKind::Identifier && identifier)) return std::nullopt;
    if (kind == SyntaxKind::Identifier) identifier = i;
  }
  if (!identifier) return std::nullopt;
  return SyntaxToken(*cursor.child_or_token(*identifier)->as_token());
}

// The operands of one chain of binary operators. They all stand in the same
// scope (the chain's own level, not inside a nested block), so a bare name
// that resolved there to a property, with nothing reported, is that same
// property each time: a sum of thousands of `f` looks it up once. Only the
// expected type differs between operands, and no scope that yields a
// property depends on it.
class ChainOperands {
 public:
  TypedExpression resolve(const SyntaxNode& operand, lookup::LookupCtx& ctx) {
    std::optional<SyntaxToken> name = bare_name(operand);
    if (name) {
      for (const Known& known : known_) {
        if (known.name != name->text()) continue;
        // What resolving the operand does besides looking the name up.
        record_expected_type_probe(operand, ctx);
        ctx.result_discarded = false;
        ctx.current_node = *name;
        return {known.value, known.type};
      }
    }
    const std::size_t reported = ctx.diagnostics.size();
    Expression value = from_expression_node(operand, ctx);
    Type type = value.ty();
    if (name && known_.size() < kMaxKnown && ctx.diagnostics.size() == reported &&
        value.is<Expression::PropertyReference>())
      known_.push_back({std::string(name->text()), value, type});
    return {std::move(value), std::move(type)};
  }

 private:
  // Chains name few distinct operands; the list stays short enough to scan.
  static constexpr std::size_t kMaxKnown = 8;
  struct Known {
    std::string name;
    Expression value;
    Type type;
  };
  std::vector<Known> known_;
};

// The rest of one binary level once its left operand is resolved.
TypedExpression finish_binary(const SyntaxNode& node, const Operator& op, TypedExpression&& lhs,
                              const SyntaxNode& lhs_node, const SyntaxNode& rhs_node, ChainOperands& operands,
                              lookup::LookupCtx& ctx) {
  auto resolve_rhs = [&](lookup::LookupCtx& inner) { return operands.resolve(rhs_node, inner); };
  TypedExpression resolved = [&] {
    switch (op.kind) {
      case OperatorKind::Logical: return ctx.with_expected_type(Type::simple(TypeKind::Bool), resolve_rhs);
      case OperatorKind::Comparison: return ctx.with_expected_type(lhs.type, resolve_rhs);
      case OperatorKind::Arithmetic: break;
    }
    return resolve_rhs(ctx);
  }();
  Expression& rhs = resolved.expression;
  const Type& lhs_type = lhs.type;
  const Type& rhs_type = resolved.type;
  Type lhs_target;
  Type rhs_target;
  switch (op.kind) {
    case OperatorKind::Logical: lhs_target = rhs_target = Type::simple(TypeKind::Bool); break;
    case OperatorKind::Comparison: {
      lhs_target = rhs_target = common_type(lhs_type, rhs_type);
      bool ordered = op.op != U'=' && op.op != U'!';
      // An invalid operand has been reported already.
      if (ordered && !lhs_target.is(TypeKind::Invalid) && !lhs_target.as_unit_product() &&
          !lhs_target.is(TypeKind::String))
        ctx.diagnostics.push_error(fmt::format("Values of type {} cannot be compared", lhs_target.to_string()), node);
      break;
    }
    case OperatorKind::Arithmetic:
      if (op.op == U'+' && (lhs_type.is(TypeKind::String) || rhs_type.is(TypeKind::String))) {
        lhs_target = rhs_target = Type::simple(TypeKind::String);
      } else if (op.op == U'+' || op.op == U'-') {
        lhs_target = rhs_target = additive_target(lhs_type, rhs_type);
      } else {
        lhs_target = multiplicative_target(lhs_type);
        rhs_target = multiplicative_target(rhs_type);
      }
      break;
  }
  Type lhs_result = converted_type(lhs_type, lhs_target);
  Type rhs_result = converted_type(rhs_type, rhs_target);
  convert_typed(lhs.expression, lhs_type, lhs_target, lhs_node, ctx);
  convert_typed(rhs, rhs_type, rhs_target, rhs_node, ctx);
  // From the operands' types alone: asking the new node would walk its whole
  // left spine again at every level.
  Type type = expression_tree::binary_type(lhs_result, rhs_result, op.op);
  return {Expression::BinaryExpression{std::move(lhs.expression), std::move(rhs), op.op,
                                       op.token->to_source_location()},
          std::move(type)};
}

// The binary node an operand `Expression` node holds as its form, if any.
std::optional<SyntaxNode> binary_form_of(const SyntaxNode& expression) {
  std::optional<NodeOrToken> form = form_child(expression);
  if (!form || !form->as_node() || form->as_node()->kind() != SyntaxKind::BinaryExpression) return std::nullopt;
  return *form->as_node();
}

Type struct_literal_common_type(const Expression::Struct& t, const Expression::Struct& f);

Type common_expression_type(const Expression& t, const Expression& f);

Type merge_struct(const langtype::Struct& declared, const langtype::Struct& literal) {
  auto record = std::make_shared<langtype::Struct>();
  record->fields = literal.fields;
  for (const auto& [name, type] : declared.fields) record->fields.insert_or_assign(name, type);
  return Type::structure(std::move(record));
}

Type struct_literal_common_type(const Expression::Struct& t, const Expression::Struct& f) {
  auto record = std::make_shared<langtype::Struct>();
  for (const auto& [name, value] : t.values) {
    auto other = f.values.find(name);
    record->fields.emplace(name, other == f.values.end() ? value.ty() : common_expression_type(value, other->second));
  }
  for (const auto& [name, value] : f.values) record->fields.emplace(name, value.ty());
  return Type::structure(std::move(record));
}

// Struct literals nest only as deep as the text does, which the parser bounds.
Type common_expression_type(const Expression& t, const Expression& f) {
  const auto* t_struct = t.as<Expression::Struct>();
  const auto* f_struct = f.as<Expression::Struct>();
  if (t_struct && f_struct) return struct_literal_common_type(*t_struct, *f_struct);
  if (t_struct || f_struct) {
    Type other = t_struct ? f.ty() : t.ty();
    const Expression::Struct& literal = t_struct ? *t_struct : *f_struct;
    if (other.is(TypeKind::Struct)) return merge_struct(other.struct_record(), *literal.ty);
  }
  bool t_array = t.is<Expression::Array>();
  bool f_array = f.is<Expression::Array>();
  if (t_array != f_array) {
    Type other = t_array ? f.ty() : t.ty();
    if (other.is(TypeKind::Array)) return other;
  }
  return common_type(t.ty(), f.ty());
}

struct ConditionLevel {
  std::optional<diagnostics::SourceLocation> location;
  Expression condition;
  Expression true_value;
  SyntaxNode true_node;
  SyntaxNode false_node;
};

std::tuple<SyntaxNode, SyntaxNode, SyntaxNode> three_operands(const SyntaxNode& node) {
  std::vector<SyntaxNode> operands;
  for (const SyntaxNode& child : node.children())
    if (child.kind() == SyntaxKind::Expression && operands.size() < 3) operands.push_back(child);
  static constexpr std::string_view kOrdinals[] = {"first", "second", "third"};
  if (operands.size() < 3)
    i_tarno_common::internal_error(fmt::format("Missing {} Expression", kOrdinals[operands.size()]));
  return {operands[0], operands[1], operands[2]};
}

std::optional<SyntaxNode> else_if_of(const SyntaxNode& false_branch) {
  for (const SyntaxNode& child : false_branch.children()) {
    if (child.kind() == SyntaxKind::ConditionalExpression) return child;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Expression from_binary_expression_node(const SyntaxNode& node, lookup::LookupCtx& ctx) {
  // The left spine, outermost first, with the type expected of each level.
  struct Level {
    SyntaxNode node;
    Operator op;
    SyntaxNode lhs_node;
    SyntaxNode rhs_node;
    Type expected;
  };
  std::vector<Level> levels;
  std::optional<SyntaxNode> current = node;
  Type expected = ctx.expected_type;
  while (current) {
    std::pair<SyntaxNode, SyntaxNode> operands = two_operands(*current, "BinaryExpression");
    const SyntaxNode& lhs_node = operands.first;
    Operator op = binary_operator(*current);
    Type lhs_expected = op.kind == OperatorKind::Logical ? Type::simple(TypeKind::Bool) : expected;
    levels.push_back({*current, std::move(op), lhs_node, operands.second, expected});
    expected = std::move(lhs_expected);
    current = binary_form_of(lhs_node);
    // The operand node is entered here rather than through the dispatch, so
    // what the dispatch does on entry is done here.
    if (current)
      ctx.with_expected_type(expected, [&](lookup::LookupCtx& inner) { record_expected_type_probe(lhs_node, inner); });
  }

  ChainOperands operands;
  TypedExpression value = ctx.with_expected_type(
      expected, [&](lookup::LookupCtx& inner) { return operands.resolve(levels.back().lhs_node, inner); });
  for (std::size_t i = levels.size(); i-- > 0;) {
    Level& level = levels[i];
    value = ctx.with_expected_type(level.expected, [&](lookup::LookupCtx& inner) {
      return finish_binary(level.node, level.op, std::move(value), level.lhs_node, level.rhs_node, operands, inner);
    });
  }
  return std::move(value.expression);
}

Expression from_conditional_expression_node(const SyntaxNode& node, lookup::LookupCtx& ctx) {
  bool discarded = std::exchange(ctx.result_discarded, false);
  std::vector<ConditionLevel> levels;
  SyntaxNode current = node;
  Expression false_value = Expression::Invalid{};
  while (true) {
    auto [condition_node, true_node, false_node] = three_operands(current);
    Expression condition = from_expression_node_as(condition_node, Type::simple(TypeKind::Bool), ctx);
    ctx.result_discarded = discarded;
    Expression true_value = from_expression_node(true_node, ctx);
    std::optional<diagnostics::SourceLocation> location;
    if (auto question = current.child_token(SyntaxKind::Question)) location = question->to_source_location();
    levels.push_back({std::move(location), std::move(condition), std::move(true_value), true_node, false_node});
    if (auto inner = else_if_of(false_node)) {
      record_expected_type_probe(false_node, ctx);
      current = std::move(*inner);
      continue;
    }
    ctx.result_discarded = discarded;
    false_value = from_expression_node(false_node, ctx);
    break;
  }
  for (std::size_t i = levels.size(); i-- > 0;) {
    ConditionLevel& level = levels[i];
    if (discarded) {
      warn_discarded(level.true_value, level.true_node, ctx.diagnostics);
      warn_discarded(false_value, level.false_node, ctx.diagnostics);
    }
    Type common = common_expression_type(level.true_value, false_value);
    Expression true_value = convert(std::move(level.true_value), common, level.true_node, ctx);
    false_value = convert(std::move(false_value), common, level.false_node, ctx);
    std::optional<expression_tree::ConditionLocation> location;
    if (level.location)
      location = expression_tree::ConditionLocation{expression_tree::ConditionLocation::Question{*level.location}};
    false_value = Expression::Condition{std::move(level.condition), std::move(true_value), std::move(false_value),
                                        std::move(location)};
  }
  return false_value;
}

}  // namespace i_tarno_compiler::passes::resolving
