// Binary operators and conditionals, and the type two values have in common.
//
// Both forms nest without bound in the text: `a + b + c + ...` nests to the
// left and an else-if chain to the right. Each is walked along that spine
// with a list of its levels, so a long chain costs no call depth.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/expression_tree/conversions.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/remove_noop.h"
#include "compiler/passes/resolving/resolving.h"

namespace i_tarno_compiler::passes {

namespace {

enum class OperatorKind { Arithmetic, Comparison, Logical };

struct Operator {
  char32_t op = U'_';
  OperatorKind kind = OperatorKind::Arithmetic;
  // The operator token's place: the location the binary node keeps.
  SourceLocation location;
};

// The operator of a binary node, read from its green children: no cursor is
// made for the token.
std::optional<Operator> operator_of(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::Plus: return Operator{U'+', OperatorKind::Arithmetic, {}};
    case SyntaxKind::Minus: return Operator{U'-', OperatorKind::Arithmetic, {}};
    case SyntaxKind::Star: return Operator{U'*', OperatorKind::Arithmetic, {}};
    case SyntaxKind::Div: return Operator{U'/', OperatorKind::Arithmetic, {}};
    case SyntaxKind::EqualEqual: return Operator{U'=', OperatorKind::Comparison, {}};
    case SyntaxKind::NotEqual: return Operator{U'!', OperatorKind::Comparison, {}};
    case SyntaxKind::LAngle: return Operator{U'<', OperatorKind::Comparison, {}};
    case SyntaxKind::RAngle: return Operator{U'>', OperatorKind::Comparison, {}};
    case SyntaxKind::LessEqual: return Operator{U'≤', OperatorKind::Comparison, {}};
    case SyntaxKind::GreaterEqual: return Operator{U'≥', OperatorKind::Comparison, {}};
    case SyntaxKind::AndAnd: return Operator{U'&', OperatorKind::Logical, {}};
    case SyntaxKind::OrOr: return Operator{U'|', OperatorKind::Logical, {}};
    default: return std::nullopt;
  }
}

// A binary node's operator and its two operand nodes, from one pass over its
// children.
struct BinaryParts {
  Operator op;
  SyntaxNode lhs;
  SyntaxNode rhs;
};

// None for a node the parser left without them: one it cut short at the nesting limit,
// which it reported, and which the editor's lookups still resolve.
std::optional<BinaryParts> binary_parts(const SyntaxNode& node) {
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  std::optional<Operator> op;
  for (std::uint32_t i = 0; i < green.child_count && !op; ++i) {
    const syntax_tree::GreenChild& child = green.child(i);
    if (!child.element.is_token()) continue;
    op = operator_of(syntax_kind_from_raw(child.element.token_kind()));
    if (op)
      op->location = {node.source_file(),
                      {node.text_range().start + child.rel_offset, child.element.token_len()}};
  }
  if (!op) return std::nullopt;
  const syntax_tree::NodePlace* operands[2] = {nullptr, nullptr};
  std::size_t found = 0;
  for (const syntax_tree::NodePlace& place : cursor.child_places()) {
    if (syntax_kind_from_raw(place.kind) != SyntaxKind::Expression) continue;
    operands[found++] = &place;
    if (found == 2) break;
  }
  if (found < 2) return std::nullopt;
  return BinaryParts{std::move(*op), SyntaxNode(cursor.child_at_place(*operands[0])),
                     SyntaxNode(cursor.child_at_place(*operands[1]))};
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

// The type a value of `type` has once converted for `target`: the target
// when a conversion exists, else the type unchanged (with an error, unless it
// was already invalid).
Type converted_type(const Type& type, const Type& target) {
  if (target.is(TypeKind::Invalid) || target.is(TypeKind::Void) || type.is(TypeKind::Invalid)) return type;
  return type == target || type.can_convert(target) ? target : type;
}

// The identifier of an operand that is a bare name (`f`, not `a.b`): the
// name node and the identifier's index among its children.
struct BareName {
  SyntaxNode name;
  std::uint32_t identifier;

  std::string_view text() const { return name.cursor().child_text(identifier); }
  SyntaxToken token() const { return SyntaxToken(*name.cursor().child_or_token(identifier)->as_token()); }
};

std::optional<BareName> bare_name(const SyntaxNode& operand) {
  std::optional<NodeOrToken> form = form_child(operand);
  const SyntaxNode* name = form ? form->as_node() : nullptr;
  if (!name || name->kind() != SyntaxKind::QualifiedName) return std::nullopt;
  const syntax_tree::GreenNode& green = name->cursor().green();
  std::optional<std::uint32_t> identifier;
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (!child.is_token()) continue;
    const auto kind = syntax_kind_from_raw(child.token_kind());
    if (kind == SyntaxKind::Dot || (kind == SyntaxKind::Identifier && identifier)) return std::nullopt;
    if (kind == SyntaxKind::Identifier) identifier = i;
  }
  if (!identifier) return std::nullopt;
  return BareName{*name, *identifier};
}

// The operands of one chain of binary operators. They all stand in the same
// scope (the chain's own level, not inside a nested block), so a bare name
// that resolved there to a property, with nothing reported, is that same
// property each time: a sum of thousands of `f` looks it up once. Only the
// expected type differs between operands, and no scope that yields a
// property depends on it.
class ChainOperands {
 public:
  using Value = std::unique_ptr<Expression>;

  // The operand's value, on the heap where the level's node will hold it;
  // its type is `type()` until the next operand.
  Value resolve(const SyntaxNode& operand, LookupCtx& ctx) {
    std::optional<BareName> name = bare_name(operand);
    if (name) {
      const std::string_view text = name->text();
      for (const Known& known : known_) {
        if (known.name != text) continue;
        // What resolving the operand does besides looking the name up. The
        // name's token becomes the context's node before anything else can
        // read it: before the next operand is resolved, or when the chain ends.
        record_expected_type_probe(operand, ctx);
        ctx.result_discarded = false;
        current_name_ = std::move(name);
        type_ = &known.type;
        return std::make_unique<Expression>(known.value);
      }
    }
    finish(ctx);
    const std::size_t reported = ctx.diagnostics.size();
    std::optional<Type> known;
    Value value = std::make_unique<Expression>(from_expression_node(operand, ctx, &known));
    resolved_type_ = known ? std::move(*known) : value->ty();
    type_ = &resolved_type_;
    if (name && known_.size() < kMaxKnown && ctx.diagnostics.size() == reported &&
        value->is<Expression::PropertyReference>())
      known_.push_back({std::string(name->text()), *value, resolved_type_});
    return value;
  }

  const Type& type() const { return *type_; }

  // Leaves `ctx` as resolving each operand in full would have.
  void finish(LookupCtx& ctx) {
    if (current_name_) ctx.current_node = current_name_->token();
    current_name_.reset();
  }

 private:
  // Chains name few distinct operands; the list stays short enough to scan.
  static constexpr std::size_t kMaxKnown = 8;
  struct Known {
    std::string name;
    Expression value;
    Type type;
  };
  // Not a vector: its elements stay in place while `type_` points at one.
  std::deque<Known> known_;
  Type resolved_type_;
  const Type* type_ = &resolved_type_;
  // The name of the last operand taken from `known_`, whose token the
  // context is still to be given.
  std::optional<BareName> current_name_;
};

// What a binary level's operand types decide: the types each operand is
// converted to and the type of the result. A chain repeats few pairs of
// types, mostly one, so the last decision is kept and the next level with
// the same operator and types takes it without deciding again.
class LevelTypes {
 public:
  void decide(const Operator& op, const Type& lhs, const Type& rhs) {
    if (known_ && op.op == op_ && lhs == lhs_ && rhs == rhs_) return;
    known_ = true;
    op_ = op.op;
    lhs_ = lhs;
    rhs_ = rhs;
    switch (op.kind) {
      case OperatorKind::Logical: lhs_target_ = rhs_target_ = Type::simple(TypeKind::Bool); break;
      case OperatorKind::Comparison: lhs_target_ = rhs_target_ = common_type(lhs, rhs); break;
      case OperatorKind::Arithmetic:
        if (op.op == U'+' && (lhs.is(TypeKind::String) || rhs.is(TypeKind::String))) {
          lhs_target_ = rhs_target_ = Type::simple(TypeKind::String);
        } else if (op.op == U'+' || op.op == U'-') {
          lhs_target_ = rhs_target_ = additive_target(lhs, rhs);
        } else {
          lhs_target_ = multiplicative_target(lhs);
          rhs_target_ = multiplicative_target(rhs);
        }
        break;
    }
    // From the operands' types alone: asking the new node would walk its
    // whole left spine again at every level.
    result_ = binary_type(converted_type(lhs, lhs_target_), converted_type(rhs, rhs_target_), op.op);
    lhs_converts_ = converts(lhs, lhs_target_);
    rhs_converts_ = converts(rhs, rhs_target_);
    result_is_lhs_ = result_ == lhs;
    exact_ = (!lhs_converts_ || lhs.can_convert(lhs_target_)) && (!rhs_converts_ || rhs.can_convert(rhs_target_));
  }

  const Type& lhs_target() const { return lhs_target_; }
  const Type& rhs_target() const { return rhs_target_; }
  const Type& result() const { return result_; }
  bool lhs_converts() const { return lhs_converts_; }
  bool rhs_converts() const { return rhs_converts_; }
  // Whether the result has the left operand's type, as in a sum of one type.
  bool result_is_lhs() const { return result_is_lhs_; }
  // Whether `result` is the type of the level's node: no conversion fails.
  // A failed one may still change its operand's type (a plain zero takes the
  // unit it was to have), which the decision does not know.
  bool exact() const { return exact_; }

 private:
  // Whether `convert` would change a value of `type` for `target`.
  static bool converts(const Type& type, const Type& target) {
    return !(type == target || target.is(TypeKind::Invalid) || target.is(TypeKind::Void));
  }

  bool known_ = false;
  char32_t op_ = U'_';
  Type lhs_;
  Type rhs_;
  Type lhs_target_;
  Type rhs_target_;
  Type result_;
  bool lhs_converts_ = false;
  bool rhs_converts_ = false;
  bool result_is_lhs_ = false;
  bool exact_ = true;
};

// The typing pass of the chain's left operand, kept from one level to the
// next: where a conversion leaves the operand as it is (an invalid value is
// only reported), the next level would type it again within its own, and so a
// chain of invalid operands in time quadratic in its length.
class ChainTyping {
 public:
  // Converts the chain's value so far to `target`.
  void convert(ChainOperands::Value& value, const Type& target, const SyntaxNode& node, LookupCtx& ctx) {
    const TypingResult typed = type_with_known_part(*value, known_node_, known_);
    const auto* binary = value->as<Expression::BinaryExpression>();
    const Expression* lhs = binary ? binary->lhs.get() : nullptr;
    const Expression* rhs = binary ? binary->rhs.get() : nullptr;
    *value = maybe_convert_typed(std::move(*value), typed, target, node, ctx.diagnostics, *ctx.symbol_counters);
    binary = value->as<Expression::BinaryExpression>();
    if (binary && binary->lhs.get() == lhs && binary->rhs.get() == rhs) {
      known_node_ = value.get();
      known_ = typed;
    } else {
      known_node_ = nullptr;
    }
  }

 private:
  const Expression* known_node_ = nullptr;
  TypingResult known_;
};

// One level of a chain's left spine.
struct ChainLevel {
  SyntaxNode node;
  Operator op;
  SyntaxNode lhs_node;
  SyntaxNode rhs_node;
  // Whether the level stands on the left of a logical operator, which
  // expects a bool of it; else it expects what the whole chain does.
  bool expects_bool;
};

// The rest of one binary level once its left operand `value` is resolved:
// `value` becomes the level's node. The operands go into the node's boxes as
// they are, since they are on the heap already.
void finish_binary(ChainLevel& level, ChainOperands::Value& value, Type& type, ChainOperands& operands,
                   LevelTypes& types, ChainTyping& typing, LookupCtx& ctx) {
  const Operator& op = level.op;
  auto resolve_rhs = [&](LookupCtx& inner) { return operands.resolve(level.rhs_node, inner); };
  ChainOperands::Value rhs = [&] {
    switch (op.kind) {
      case OperatorKind::Logical: return ctx.with_expected_type(Type::simple(TypeKind::Bool), resolve_rhs);
      case OperatorKind::Comparison: return ctx.with_expected_type(type, resolve_rhs);
      case OperatorKind::Arithmetic: break;
    }
    return resolve_rhs(ctx);
  }();
  types.decide(op, type, operands.type());
  if (op.kind == OperatorKind::Comparison) {
    const Type& common = types.lhs_target();
    bool ordered = op.op != U'=' && op.op != U'!';
    // An invalid operand has been reported already.
    if (ordered && !common.is(TypeKind::Invalid) && !common.as_unit_product() && !common.is(TypeKind::String))
      ctx.diagnostics.push_error(fmt::format("Values of type {} cannot be compared", common.to_string()), level.node);
  }
  const bool lhs_leaf = !value->is<Expression::BinaryExpression>();
  if (types.lhs_converts()) typing.convert(value, types.lhs_target(), level.lhs_node, ctx);
  if (types.rhs_converts()) *rhs = convert(std::move(*rhs), types.rhs_target(), level.rhs_node, ctx);
  if (!types.exact()) {
    // A conversion failed, and may still have changed its operand (a plain
    // zero takes the unit it was to have, a conditional's branches their
    // target): the level's type is that of the operands as they now are, as
    // the next level and the binding see them. A failed conversion leaves a
    // lower level's node as it was, so only a leaf is typed again.
    auto operand_type = [](const Type& before, const Type& target, bool converts, const Expression& converted,
                           bool leaf) {
      if (!converts || before.is(TypeKind::Invalid) || before.can_convert(target)) return converted_type(before, target);
      return leaf ? converted.ty() : before;
    };
    type = binary_type(operand_type(type, types.lhs_target(), types.lhs_converts(), *value, lhs_leaf),
                       operand_type(operands.type(), types.rhs_target(), types.rhs_converts(), *rhs, true), op.op);
  } else if (!types.result_is_lhs()) {
    type = types.result();
  }
  value = std::make_unique<Expression>(Expression::BinaryExpression{
      Box<Expression>(std::move(value)), Box<Expression>(std::move(rhs)), op.op, std::move(level.op.location)});
}

// The binary node an operand `Expression` node holds as its form, if any.
std::optional<SyntaxNode> binary_form_of(const SyntaxNode& expression) {
  std::optional<NodeOrToken> form = form_child(expression);
  if (!form || !form->as_node() || form->as_node()->kind() != SyntaxKind::BinaryExpression) return std::nullopt;
  return *form->as_node();
}

Type struct_literal_common_type(const Expression::Struct& t, const Expression::Struct& f);

Type common_expression_type(const Expression& t, const Expression& f);

Type merge_struct(const Struct& declared, const Struct& literal) {
  auto record = std::make_shared<Struct>();
  record->fields = literal.fields;
  for (const auto& [name, type] : declared.fields) record->fields.insert_or_assign(name, type);
  return Type::structure(std::move(record));
}

Type struct_literal_common_type(const Expression::Struct& t, const Expression::Struct& f) {
  auto record = std::make_shared<Struct>();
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
  std::optional<SourceLocation> location;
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

Expression from_binary_expression_node(const SyntaxNode& node, LookupCtx& ctx, std::optional<Type>* known) {
  // The left spine, outermost first. Below a logical operator a level is
  // expected to give a bool; above the first one, what the chain is expected
  // to give, which stays in `ctx` all along.
  std::vector<ChainLevel> levels;
  std::optional<SyntaxNode> current = node;
  bool expects_bool = false;
  while (current) {
    std::optional<BinaryParts> found = binary_parts(*current);
    if (!found) return Expression::Invalid{};
    BinaryParts& parts = *found;
    const bool lhs_expects_bool = expects_bool || parts.op.kind == OperatorKind::Logical;
    std::optional<SyntaxNode> inner = binary_form_of(parts.lhs);
    // The operand node is entered here rather than through the dispatch, so
    // what the dispatch does on entry is done here.
    if (inner && ctx.expected_type_probe) {
      auto probe = [&](LookupCtx& scoped) { record_expected_type_probe(parts.lhs, scoped); };
      if (lhs_expects_bool)
        ctx.with_expected_type(Type::simple(TypeKind::Bool), probe);
      else
        probe(ctx);
    }
    levels.push_back({std::move(*current), std::move(parts.op), std::move(parts.lhs), std::move(parts.rhs),
                      expects_bool});
    expects_bool = lhs_expects_bool;
    current = std::move(inner);
  }

  ChainOperands operands;
  LevelTypes types;
  ChainTyping typing;
  auto in_level = [&](bool level_expects_bool, auto&& body) {
    if (level_expects_bool) return ctx.with_expected_type(Type::simple(TypeKind::Bool), body);
    return body(ctx);
  };
  ChainOperands::Value value =
      in_level(expects_bool, [&](LookupCtx& inner) { return operands.resolve(levels.back().lhs_node, inner); });
  Type type = operands.type();
  for (std::size_t i = levels.size(); i-- > 0;) {
    ChainLevel& level = levels[i];
    in_level(level.expects_bool, [&](LookupCtx& inner) { finish_binary(level, value, type, operands, types, typing, inner); });
  }
  operands.finish(ctx);
  if (known) *known = std::move(type);
  return std::move(*value);
}

Expression from_conditional_expression_node(const SyntaxNode& node, LookupCtx& ctx) {
  bool discarded = std::exchange(ctx.result_discarded, false);
  std::vector<ConditionLevel> levels;
  SyntaxNode current = node;
  Expression false_value = Expression::Invalid{};
  while (true) {
    auto [condition_node, true_node, false_node] = three_operands(current);
    Expression condition = from_expression_node_as(condition_node, Type::simple(TypeKind::Bool), ctx);
    ctx.result_discarded = discarded;
    Expression true_value = from_expression_node(true_node, ctx);
    std::optional<SourceLocation> location;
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
    std::optional<ConditionLocation> location;
    if (level.location) location = ConditionLocation{ConditionLocation::Question{*level.location}};
    false_value = Expression::Condition{std::move(level.condition), std::move(true_value), std::move(false_value),
                                        std::move(location)};
  }
  return false_value;
}

}  // namespace i_tarno_compiler::passes
