// The simplification is a post-order walk on a stack of frames: a node is
// entered, its operands are simplified, then the node is folded. A fold that
// replaces the node by a part of it (a chosen branch, a field of a literal,
// a one-statement block) enters the same frame again, so the replacement is
// simplified in its turn without a call per level.
//
// Each step yields whether the expression is self-contained: no element,
// no property read left, no layout and no call left. Only such values are
// copied into other bindings or inlined.
#include "compiler/passes/const_propagation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "common/text_budget.h"
#include "compiler/expression_tree/children.h"
#include "compiler/expression_tree/conversions.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

using NumberLiteral = Expression::NumberLiteral;
using BoolLiteral = Expression::BoolLiteral;
using StringLiteral = Expression::StringLiteral;

// Nested simplifications (another property's binding, an inlined body)
// beyond this depth leave the read or the call as it is.
constexpr std::size_t kMaxNesting = 512;
// The largest constant value, in nodes, copied into the bindings that read it.
constexpr std::size_t kPropertyValueNodeBudget = 256;
// An inlined body larger than this, in nodes, leaves the call: bodies that
// call the next function twice would otherwise double at every level.
constexpr std::size_t kInlineNodeBudget = 2048;

bool is_builtin_struct(const Type& type, BuiltinStruct identity) {
  if (!type.is(TypeKind::Struct)) return false;
  const auto* builtin = std::get_if<BuiltinStruct>(&type.struct_record().name.value);
  return builtin && *builtin == identity;
}

bool is_builtin_struct(const Expression::Struct& literal, BuiltinStruct identity) {
  const auto* builtin = std::get_if<BuiltinStruct>(&literal.ty->name.value);
  return builtin && *builtin == identity;
}

// Replaces `node` by `part`, one of its own sub-expressions.
void replace_by_part(Expression& node, Expression& part) {
  Expression taken = std::move(part);
  node = std::move(taken);
}

// The value of the operation on two numbers when exactly one is NaN is the other.
double min_or_max(double a, double b, bool max) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return max ? std::max(a, b) : std::min(a, b);
}

bool same_enumeration(const Enumeration& a, const Enumeration& b) {
  if (&a == &b) return true;
  if (!a.node || !b.node) return false;
  return a.node->source_file == b.node->source_file && a.node->span.offset == b.node->span.offset &&
         a.node->span.length == b.node->span.length;
}

// '+' of two layout-information literals: the tighter bound of each field.
std::optional<Expression> merge_layout_info(const Expression::Struct& left, const Expression::Struct& right) {
  std::map<std::string, Expression> merged;
  for (const auto& [name, type] : left.ty->fields) {
    auto l = left.values.find(name);
    auto r = right.values.find(name);
    if (l == left.values.end() || r == right.values.end()) return std::nullopt;
    const auto* a = l->second.as<NumberLiteral>();
    const auto* b = r->second.as<NumberLiteral>();
    if (!a || !b) return std::nullopt;
    bool takes_max = name == "min" || name == "preferred" || name == "min_percent";
    bool takes_min = name == "max" || name == "stretch" || name == "max_percent";
    if (!takes_max && !takes_min) return std::nullopt;
    merged.emplace(name, NumberLiteral{min_or_max(a->value, b->value, takes_max), a->unit});
  }
  return Expression::Struct{left.ty, std::move(merged)};
}

// A left `false` gives the right operand, a right `false` the left one.
std::optional<Expression> or_rule(Expression& lhs, Expression& rhs) {
  if (const auto* b = lhs.as<BoolLiteral>(); b && !b->value) return std::move(rhs);
  if (const auto* b = rhs.as<BoolLiteral>(); b && !b->value) return std::move(lhs);
  return std::nullopt;
}

std::optional<Expression> fold_arithmetic(char32_t op, Expression& lhs, Expression& rhs) {
  const auto* a = lhs.as<NumberLiteral>();
  const auto* b = rhs.as<NumberLiteral>();
  auto is_unitless = [](const NumberLiteral* n, double value) {
    return n && n->unit == Unit::None && n->value == value;
  };
  switch (op) {
    case U'*':
      if (a && b && (a->unit == Unit::None || b->unit == Unit::None))
        return NumberLiteral{a->value * b->value, a->unit != Unit::None ? a->unit : b->unit};
      if (is_unitless(b, 1)) return std::move(lhs);
      if (is_unitless(a, 1)) return std::move(rhs);
      return std::nullopt;
    case U'/':
      if (a && b && b->unit == Unit::None) return NumberLiteral{a->value / b->value, a->unit};
      if (a && b && a->unit == b->unit) return NumberLiteral{a->value / b->value, Unit::None};
      if (is_unitless(b, 1)) return std::move(lhs);
      return std::nullopt;
    case U'+': {
      const auto* s = lhs.as<StringLiteral>();
      const auto* t = rhs.as<StringLiteral>();
      // A text past the budget is left for the run time to refuse.
      if (s && t && s->value.size() + t->value.size() <= i_tarno_common::kMadeTextBudget)
        return StringLiteral{s->value + t->value};
      if (s && t) return std::nullopt;
      // Two numbers in different units are not one sum: adding them would
      // keep the left unit for a value that has none.
      if (a && b && a->unit == b->unit) return NumberLiteral{a->value + b->value, a->unit};
      const auto* l = lhs.as<Expression::Struct>();
      const auto* r = rhs.as<Expression::Struct>();
      if (l && r && is_builtin_struct(*l, BuiltinStruct::LayoutInfo)) return merge_layout_info(*l, *r);
      if (b && b->value == 0) return std::move(lhs);
      if (a && a->value == 0) return std::move(rhs);
      return std::nullopt;
    }
    case U'-':
      if (a && b && a->unit == b->unit) return NumberLiteral{a->value - b->value, a->unit};
      if (b && b->value == 0) return std::move(lhs);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Whether an arithmetic rule decides the operator, folded or not: a '+' of
// two layout-information literals whose merge failed tries nothing else.
bool arithmetic_decides(char32_t op, const Expression& lhs, const Expression& rhs) {
  const auto* l = lhs.as<Expression::Struct>();
  return op == U'+' && l && rhs.is<Expression::Struct>() && is_builtin_struct(*l, BuiltinStruct::LayoutInfo);
}

std::optional<Expression> fold_binary_expression(char32_t op, Expression& lhs, Expression& rhs, bool& flag) {
  if (std::optional<Expression> folded = fold_arithmetic(op, lhs, rhs)) return folded;
  if (arithmetic_decides(op, lhs, rhs)) return std::nullopt;
  if (const auto* s = lhs.as<StringLiteral>()) {
    if (const auto* t = rhs.as<StringLiteral>()) {
      if (op == U'=') return BoolLiteral{s->value == t->value};
      if (op == U'!') return BoolLiteral{s->value != t->value};
      if (op == U'|') return or_rule(lhs, rhs);
      return std::nullopt;
    }
  }
  if (const auto* a = lhs.as<NumberLiteral>()) {
    if (const auto* b = rhs.as<NumberLiteral>()) {
      switch (op) {
        case U'=': return BoolLiteral{a->value == b->value};
        case U'!': return BoolLiteral{a->value != b->value};
        case U'<': return BoolLiteral{a->value < b->value};
        case U'>': return BoolLiteral{a->value > b->value};
        case U'≤': return BoolLiteral{a->value <= b->value};
        case U'≥': return BoolLiteral{a->value >= b->value};
        case U'|': return or_rule(lhs, rhs);
        default: return std::nullopt;
      }
    }
  }
  if (const auto* a = lhs.as<BoolLiteral>()) {
    if (const auto* b = rhs.as<BoolLiteral>()) {
      switch (op) {
        case U'=': return BoolLiteral{a->value == b->value};
        case U'!': return BoolLiteral{a->value != b->value};
        case U'&': return BoolLiteral{a->value && b->value};
        case U'|': return BoolLiteral{a->value || b->value};
        default: return std::nullopt;
      }
    }
    // The dropped operand no longer matters, so the result is self-contained.
    if (op == U'&') {
      if (a->value) return std::move(rhs);
      flag = true;
      return BoolLiteral{false};
    }
    if (op == U'|') {
      if (!a->value) return std::move(rhs);
      flag = true;
      return BoolLiteral{true};
    }
    return std::nullopt;
  }
  if (const auto* a = lhs.as<Expression::EnumerationValue>()) {
    if (const auto* b = rhs.as<Expression::EnumerationValue>()) {
      bool equal = a->value.value == b->value.value &&
                   same_enumeration(*a->value.enumeration, *b->value.enumeration);
      if (op == U'=') return BoolLiteral{equal};
      if (op == U'!') return BoolLiteral{!equal};
      if (op == U'|') return or_rule(lhs, rhs);
      return std::nullopt;
    }
  }
  if (op == U'&') {
    if (const auto* b = rhs.as<BoolLiteral>(); b && b->value) return std::move(lhs);
    return std::nullopt;
  }
  if (op == U'|') return or_rule(lhs, rhs);
  return std::nullopt;
}

// The text as a 32-bit float: digits, signs and exponent letters only.
std::optional<Expression> parse_float_literal(const Expression& argument, bool as_test) {
  const auto* text = argument.as<StringLiteral>();
  if (!text) return std::nullopt;
  bool plain = std::all_of(text->value.begin(), text->value.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E';
  });
  if (!plain) return std::nullopt;
  std::string_view digits = text->value;
  // A leading '+' is accepted; a sign after it is not.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  float value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  bool parsed = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  if (as_test) return BoolLiteral{parsed};
  return NumberLiteral{parsed ? static_cast<double>(value) : 0.0, Unit::None};
}

const NumberLiteral* unitless_number(const std::vector<Expression>& arguments, std::size_t index) {
  if (index >= arguments.size()) return nullptr;
  const auto* number = arguments[index].as<NumberLiteral>();
  return number && number->unit == Unit::None ? number : nullptr;
}

std::optional<Expression> fold_builtin(BuiltinFunctionKind function, const std::vector<Expression>& arguments,
                                       const BindingAnalysisSummary& analysis) {
  auto one = [&](double (*apply)(double)) -> std::optional<Expression> {
    const NumberLiteral* a = unitless_number(arguments, 0);
    if (!a) return std::nullopt;
    return NumberLiteral{apply(a->value), Unit::None};
  };
  switch (function) {
    case BuiltinFunctionKind::GetWindowScaleFactor:
      if (!analysis.const_scale_factor) return std::nullopt;
      return NumberLiteral{*analysis.const_scale_factor, Unit::None};
    case BuiltinFunctionKind::GetWindowDefaultFontSize:
      if (analysis.window_default_font_size.state != WindowFontSizeFact::State::KnownPx) return std::nullopt;
      return NumberLiteral{analysis.window_default_font_size.px, Unit::Px};
    case BuiltinFunctionKind::Mod: {
      const NumberLiteral* a = unitless_number(arguments, 0);
      const NumberLiteral* b = unitless_number(arguments, 1);
      if (!a || !b) return std::nullopt;
      double remainder = std::fmod(a->value, b->value);
      if (remainder < 0) remainder += std::fabs(b->value);
      return NumberLiteral{remainder, Unit::None};
    }
    case BuiltinFunctionKind::Round: return one([](double v) { return std::round(v); });
    case BuiltinFunctionKind::Ceil: return one([](double v) { return std::ceil(v); });
    case BuiltinFunctionKind::Floor: return one([](double v) { return std::floor(v); });
    case BuiltinFunctionKind::Abs: return one([](double v) { return std::fabs(v); });
    case BuiltinFunctionKind::StringToFloat:
      if (arguments.empty()) return std::nullopt;
      return parse_float_literal(arguments[0], false);
    case BuiltinFunctionKind::StringIsFloat:
      if (arguments.empty()) return std::nullopt;
      return parse_float_literal(arguments[0], true);
    default: return std::nullopt;
  }
}

std::optional<Expression> fold_cast(Expression::Cast& cast) {
  Expression& from = *cast.from;
  if (from.ty() == cast.to) return std::move(from);
  if (const auto* number = from.as<NumberLiteral>()) {
    if (cast.to.is(TypeKind::Float32)) return NumberLiteral{number->value, Unit::None};
    if (number->unit == Unit::None && cast.to.is(TypeKind::String)) {
      std::optional<std::string> text = locale_independent_number_to_string(number->value);
      if (text && text->find('.') == std::string::npos) return StringLiteral{std::move(*text)};
    }
    return std::nullopt;
  }
  if (auto* literal = from.as<Expression::Struct>(); literal && cast.to.is(TypeKind::Struct))
    return Expression::Struct{cast.to.shared_struct(), std::move(literal->values)};
  return std::nullopt;
}

std::optional<Expression> fold_unary(Expression::UnaryOp& unary) {
  if (const auto* b = unary.sub->as<BoolLiteral>(); b && unary.op == U'!') return BoolLiteral{!b->value};
  if (const auto* n = unary.sub->as<NumberLiteral>()) {
    if (unary.op == U'+') return *n;
    if (unary.op == U'-') return NumberLiteral{-n->value, n->unit};
  }
  return std::nullopt;
}

std::optional<Expression> fold_min_max(const Expression::MinMax& min_max) {
  const auto* a = min_max.lhs->as<NumberLiteral>();
  const auto* b = min_max.rhs->as<NumberLiteral>();
  if (!a || !b) return std::nullopt;
  return NumberLiteral{min_or_max(a->value, b->value, min_max.op == MinMaxOp::Max), a->unit};
}

bool is_leaf_of_its_own(const Expression& e) {
  return e.is<Expression::Invalid>() || e.is<Expression::Uncompiled>() || e.is<StringLiteral>() ||
         e.is<NumberLiteral>() || e.is<BoolLiteral>() || e.is<Expression::RepeaterIndexReference>() ||
         e.is<Expression::RepeaterModelReference>() || e.is<Expression::FunctionParameterReference>() ||
         e.is<Expression::ReadLocalVariable>() || e.is<Expression::ImageReference>() ||
         e.is<Expression::EasingCurve>() || e.is<Expression::EmptyDataTransfer>() ||
         e.is<Expression::EnumerationValue>() || e.is<Expression::Keys>() ||
         e.is<Expression::EmptyComponentFactory>() || e.is<Expression::DashArray>();
}

// Tied to where it is written: an element, or a layout computed there.
bool is_tied_to_its_place(const Expression& e) {
  return e.is<Expression::ElementReference>() || e.is<Expression::LayoutCacheAccess>() ||
         e.is<Expression::OrganizeGridLayout>() || e.is<Expression::ComputeBoxLayoutInfo>() ||
         e.is<Expression::ComputeGridLayoutInfo>() || e.is<Expression::SolveBoxLayout>() ||
         e.is<Expression::SolveGridLayout>() || e.is<Expression::SolveFlexboxLayout>() ||
         e.is<Expression::ComputeFlexboxLayoutInfo>();
}

// Whether the default value of `type` has more than `budget` nodes, found without making
// it: the structures are walked as a tree, no further than the budget.
bool default_nodes_past(const Type& type, std::size_t budget) {
  std::size_t count = 0;
  std::vector<const Type*> pending{&type};
  while (!pending.empty()) {
    const Type* current = pending.back();
    pending.pop_back();
    if (++count > budget) return true;
    if (current->is(TypeKind::Struct))
      for (const auto& [name, field] : current->struct_record().fields) pending.push_back(&field);
  }
  return false;
}

bool is_single_statement_block(const Expression& e) {
  const auto* block = e.as<Expression::CodeBlock>();
  return block && block->statements.size() == 1 && !block->statements[0].is<Expression::StoreLocalVariable>();
}

// The number of nodes of `body`, with its parameters replaced by arguments
// of the given sizes when there are any, counting no further than `budget`.
std::size_t inlined_size(const Expression& body, const std::vector<std::size_t>* argument_sizes,
                         std::size_t budget) {
  std::size_t count = 0;
  std::vector<const Expression*> pending{&body};
  while (!pending.empty() && count <= budget) {
    const Expression& node = *pending.back();
    pending.pop_back();
    if (const auto* parameter = node.as<Expression::FunctionParameterReference>(); parameter && argument_sizes) {
      if (parameter->index >= argument_sizes->size())
        i_tarno_common::internal_error("a function parameter beyond the call's arguments");
      count += (*argument_sizes)[parameter->index];
      continue;
    }
    ++count;
    for_each_child(node, [&](const Expression& child) { pending.push_back(&child); });
  }
  return count;
}

// Puts a copy of the argument in place of each parameter read; the copies
// themselves are not entered (they may read the caller's own parameters).
void substitute_arguments(Expression& body, const std::vector<Expression>& arguments) {
  std::vector<Expression*> pending{&body};
  while (!pending.empty()) {
    Expression& node = *pending.back();
    pending.pop_back();
    if (const auto* parameter = node.as<Expression::FunctionParameterReference>()) {
      node = arguments[parameter->index];
      continue;
    }
    for_each_child(node, [&](Expression& child) { pending.push_back(&child); });
  }
}

// What the pass knows of one property or function, found with one lookup
// per read: its constness plan (its declarations, set marks and bases read
// once per component: the pass rewrites expressions and marks bindings
// constant, and only the marks are read again each time), whether it is a
// state's record, and where its constant value is kept once worked out.
struct Known {
  ConstnessPlan plan;
  // Not asked yet while negative, else 0 or 1.
  std::int8_t state_info = -1;
  // The place of the value in the propagator's values; none yet while negative.
  std::int32_t value = -1;
};

class ConstnessCache {
 public:
  // The record of the reference, its plan made on first request. Valid until
  // the next call: records move when others are added.
  Known& known(const NamedReference& reference) {
    auto [it, made] = known_.try_emplace(&reference.inner());
    if (made) it->second.plan = reference.constness_plan();
    return it->second;
  }

  bool is_constant(const NamedReference& reference) { return known(reference).plan.is_constant(reference); }

 private:
  // Keyed by the reference's inner, unique per element and name; the
  // element keeps it alive for the pass.
  boost::unordered_flat_map<const NamedReferenceInner*, Known> known_;
};

class Propagator {
 public:
  Propagator(const BindingAnalysisSummary& analysis, ConstnessCache& constness)
      : analysis_(analysis), constness_(constness) {}

  // Simplifies in place; true when the result is self-contained.
  bool simplify(Expression& root) {
    // One stack per nesting level, kept for the pass: most bindings are
    // small, and a stack of their own would cost an allocation each.
    if (stacks_.size() <= nesting_) stacks_.emplace_back();
    std::vector<Frame>& stack = stacks_[nesting_];
    stack.push_back({&root});
    bool root_flag = true;
    while (!stack.empty()) {
      std::size_t top = stack.size() - 1;
      switch (stack[top].stage) {
        case Stage::Enter: enter(stack, root_flag); break;
        case Stage::AfterCondition: after_condition(stack); break;
        case Stage::AfterOperands: after_operands(stack, root_flag); break;
      }
    }
    return root_flag;
  }

 private:
  enum class Stage : std::uint8_t { Enter, AfterCondition, AfterOperands };
  struct Frame {
    Expression* node;
    Stage stage = Stage::Enter;
    // The node's own flag, the conjunction of its operands' so far.
    bool flag = true;
    // Carried over when the node was replaced by a part of itself: the
    // condition that chose a branch.
    bool carried = true;
  };

  static void finish(std::vector<Frame>& stack, bool flag, bool& root_flag) {
    bool result = flag && stack.back().carried;
    stack.pop_back();
    if (stack.empty())
      root_flag = result;
    else
      stack.back().flag = stack.back().flag && result;
  }

  static void restart(Frame& frame) {
    frame.stage = Stage::Enter;
    frame.flag = true;
  }

  // The operands, the first one simplified first.
  static void push_operands(std::vector<Frame>& stack, Expression& node) {
    std::size_t first = stack.size();
    for_each_child(node, [&](Expression& child) { stack.push_back({&child}); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }

  void enter(std::vector<Frame>& stack, bool& root_flag) {
    Frame& frame = stack.back();
    Expression& node = *frame.node;
    if (is_leaf_of_its_own(node)) return finish(stack, true, root_flag);
    if (is_tied_to_its_place(node)) return finish(stack, false, root_flag);
    if (node.is<Expression::PropertyReference>()) return finish(stack, simplify_property_reference(node), root_flag);
    if (is_single_statement_block(node)) {
      replace_by_part(node, node.as<Expression::CodeBlock>()->statements[0]);
      return restart(frame);
    }
    if (auto* field = node.as<Expression::StructFieldAccess>(); field && take_constant_field(node, *field))
      return restart(frame);
    if (auto* condition = node.as<Expression::Condition>()) {
      frame.stage = Stage::AfterCondition;
      stack.push_back({condition->condition.get()});
      return;
    }
    frame.stage = Stage::AfterOperands;
    push_operands(stack, node);
  }

  void after_condition(std::vector<Frame>& stack) {
    Frame& frame = stack.back();
    auto& condition = *frame.node->as<Expression::Condition>();
    if (const auto* literal = condition.condition->as<BoolLiteral>()) {
      frame.carried = frame.carried && frame.flag;
      replace_by_part(*frame.node, literal->value ? *condition.true_expr : *condition.false_expr);
      return restart(frame);
    }
    frame.stage = Stage::AfterOperands;
    Expression* true_expr = condition.true_expr.get();
    Expression* false_expr = condition.false_expr.get();
    stack.push_back({false_expr});
    stack.push_back({true_expr});
  }

  void after_operands(std::vector<Frame>& stack, bool& root_flag) {
    Frame& frame = stack.back();
    Expression& node = *frame.node;
    bool flag = frame.flag;
    std::optional<Expression> folded;
    if (auto* field = node.as<Expression::StructFieldAccess>()) {
      if (auto* literal = field->base->as<Expression::Struct>()) {
        if (auto it = literal->values.find(field->name); it != literal->values.end()) {
          replace_by_part(node, it->second);
          return restart(frame);
        }
      }
    } else if (auto* cast = node.as<Expression::Cast>()) {
      folded = fold_cast(*cast);
    } else if (auto* call = node.as<Expression::FunctionCall>()) {
      flag = flag && fold_function_call(node, *call);
    } else if (auto* binary = node.as<Expression::BinaryExpression>()) {
      folded = fold_binary_expression(binary->op, *binary->lhs, *binary->rhs, flag);
    } else if (auto* unary = node.as<Expression::UnaryOp>()) {
      folded = fold_unary(*unary);
    } else if (auto* min_max = node.as<Expression::MinMax>()) {
      folded = fold_min_max(*min_max);
    }
    if (folded) node = std::move(*folded);
    finish(stack, flag, root_flag);
  }

  bool simplify_property_reference(Expression& node) {
    NamedReference reference = node.as<Expression::PropertyReference>()->reference;
    Known& known = constness_.known(reference);
    if (!known.plan.is_constant(reference)) return false;
    if (known.state_info < 0) known.state_info = declares_state_info(*reference.element(), reference.name());
    if (known.state_info) return false;
    const std::optional<Expression>& value = extract_constant_property_reference(reference);
    if (!value) return false;
    // A large value is read where it is: copied into every reader, a chain of properties
    // each made from the last (the layout of nested layouts) would grow with the square of
    // its length. Asked first, as it looks no further than its budget.
    if (inlined_size(*value, nullptr, kPropertyValueNodeBudget) > kPropertyValueNodeBudget) return false;
    if (!within_text_budget(*value)) return false;
    node = *value;
    return true;
  }

  // Whether the texts of `value` stay within the budget of made texts: a value joining
  // texts past it stays unfolded, and copied at every read it would double again.
  static bool within_text_budget(const Expression& value) {
    std::size_t bytes = 0;
    std::vector<const Expression*> pending{&value};
    while (!pending.empty() && bytes <= i_tarno_common::kMadeTextBudget) {
      const Expression* node = pending.back();
      pending.pop_back();
      if (const auto* text = node->as<StringLiteral>()) bytes += text->value.size();
      for_each_child(*node, [&](const Expression& child) { pending.push_back(&child); });
    }
    return bytes <= i_tarno_common::kMadeTextBudget;
  }

  // A field of a constant struct-valued property: only the field is copied
  // out of the cached literal.
  bool take_constant_field(Expression& node, const Expression::StructFieldAccess& field) {
    const auto* base = field.base->as<Expression::PropertyReference>();
    if (!base || !is_constant(base->reference)) return false;
    NamedReference reference = base->reference;
    const std::optional<Expression>& cached = extract_constant_property_reference(reference);
    const auto* literal = cached ? cached->as<Expression::Struct>() : nullptr;
    if (!literal) return false;
    auto value = literal->values.find(field.name);
    if (value == literal->values.end()) return false;
    node = value->second;
    return true;
  }

  // Simplifies a tree of its own: another binding or an inlined body.
  std::optional<bool> simplify_nested(Expression& expression) {
    if (nesting_ >= kMaxNesting) return std::nullopt;
    ++nesting_;
    bool flag = simplify(expression);
    --nesting_;
    return flag;
  }

  // The cached value, for the caller to copy what it uses: the cache keeps
  // its entries where they are while others are added.
  const std::optional<Expression>& extract_constant_property_reference(const NamedReference& reference) {
    // Marked before the value is worked out: a loop back to this property
    // finds no constant value instead of recursing for ever. The entry
    // stays where it is while the work adds others.
    Known& known = constness_.known(reference);
    if (known.value >= 0) return values_[static_cast<std::size_t>(known.value)];
    const std::size_t place = values_.size();
    known.value = static_cast<std::int32_t>(place);
    values_.emplace_back(std::nullopt);
    std::optional<Expression> value = constant_value(reference);
    values_[place] = std::move(value);
    return values_[place];
  }

  std::optional<Expression> constant_value(const NamedReference& reference) {
    ElementRc element = reference.element();
    const std::string_view name = reference.name();
    std::optional<std::optional<Expression>> found;
    walk_inheritance_chain(*element, false, [&](const Element& current) {
      if (auto binding = current.bindings.find(name); binding != current.bindings.end()) {
        if (!binding->second.two_way_bindings.empty()) {
          found.emplace(std::nullopt);
          return true;
        }
        if (!through_debug_hook(binding->second.expression).is<Expression::Invalid>()) {
          Expression copy = binding->second.expression;
          std::optional<bool> self_contained = simplify_nested(copy);
          found.emplace(self_contained && *self_contained ? std::optional<Expression>(std::move(copy)) : std::nullopt);
          return true;
        }
      }
      if (auto declaration = current.property_declarations.find(name);
          declaration != current.property_declarations.end()) {
        if (declaration->second.alias) found.emplace(extract_constant_property_reference(*declaration->second.alias));
        return true;
      }
      return false;
    });
    if (found) return std::move(*found);
    Type type = reference.ty();
    if (type.is(TypeKind::Function)) return std::nullopt;
    // A default too large to be copied into a reader is not made: thousands of properties of
    // a large structure would each make theirs.
    if (default_nodes_past(type, kPropertyValueNodeBudget)) return std::nullopt;
    return Expression::default_value_for_type(type);
  }

  // Folds the call in place when it can; the flag of what stands then.
  bool fold_function_call(Expression& node, Expression::FunctionCall& call) {
    if (std::holds_alternative<Callable::Callback>(call.function.value)) return false;
    if (const auto* builtin = std::get_if<Callable::Builtin>(&call.function.value)) {
      std::optional<Expression> folded = fold_builtin(builtin->function.kind, call.arguments, analysis_);
      if (!folded) return false;
      node = std::move(*folded);
      return true;
    }
    const NamedReference function = std::get<Callable::Function>(call.function.value).reference;
    if (!is_constant(function)) return false;
    const std::optional<Expression>& body = extract_constant_property_reference(function);
    if (!body) return false;
    Expression inlined = inline_body(*body, call.arguments);
    if (inlined.is<Expression::Invalid>()) return false;
    std::optional<bool> self_contained = simplify_nested(inlined);
    if (!self_contained || !*self_contained) return false;
    node = std::move(inlined);
    return true;
  }

  // The body with the arguments put in, or `Invalid` when it is too large.
  static Expression inline_body(Expression body, const std::vector<Expression>& arguments) {
    if (const auto* parameter = body.as<Expression::FunctionParameterReference>()) {
      if (parameter->index >= arguments.size())
        i_tarno_common::internal_error("a function parameter beyond the call's arguments");
      return arguments[parameter->index];
    }
    std::vector<std::size_t> sizes;
    sizes.reserve(arguments.size());
    for (const Expression& argument : arguments) sizes.push_back(inlined_size(argument, nullptr, kInlineNodeBudget));
    if (inlined_size(body, &sizes, kInlineNodeBudget) > kInlineNodeBudget) return Expression::Invalid{};
    substitute_arguments(body, arguments);
    return body;
  }

  bool is_constant(const NamedReference& reference) { return constness_.is_constant(reference); }

  // A state's record is never folded. Asked once per property, of the type
  // alone: a record is only ever declared (by the state lowering, or by an
  // alias of one), never a builtin's or a reserved property, so the first
  // declaration of the name along the base chain decides, and no lookup
  // result is made.
  static bool declares_state_info(const Element& start, std::string_view name) {
    bool state_info = false;
    walk_inheritance_chain(start, true, [&](const Element& element) {
      auto declaration = element.property_declarations.find(name);
      if (declaration == element.property_declarations.end()) return !base_root(element, true);
      state_info = is_builtin_struct(declaration->second.property_type, BuiltinStruct::StateInfo);
      return true;
    });
    return state_info;
  }

  const BindingAnalysisSummary& analysis_;
  ConstnessCache& constness_;
  // The constant values, by the place their records hold: a deque, so that
  // a value stays where it is while others are added.
  std::deque<std::optional<Expression>> values_;
  std::size_t nesting_ = 0;
  // Indexed by nesting level; a deque, so that a level's stack stays where
  // it is while deeper levels are added.
  std::deque<std::vector<Frame>> stacks_;
};

bool links_are_constant(const BindingExpression& binding, ConstnessCache& constness) {
  return std::all_of(binding.two_way_bindings.begin(), binding.two_way_bindings.end(), [&](const TwoWayBinding& link) {
    const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
    return property && constness.is_constant(property->property);
  });
}

void mark_constant_bindings(const ElementRc& element, const BindingAnalysisSummary& analysis,
                            ConstnessCache& constness) {
  const auto reference_is_constant = [&](const NamedReference& reference) { return constness.is_constant(reference); };
  for (auto& [name, binding] : element->bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    if (!binding.analysis || binding.analysis->is_const || binding.expression.is<Expression::Invalid>()) continue;
    if (i_tarno_compiler::is_constant(binding.expression, &analysis, reference_is_constant) &&
        links_are_constant(binding, constness))
      binding.analysis->is_const = true;
  }
}

}  // namespace

void const_propagation(const ComponentRc& component, const BindingAnalysisSummary& analysis) {
  ConstPropagation(analysis).run(component);
}

struct ConstPropagation::State {
  explicit State(const BindingAnalysisSummary& summary) : analysis(summary), propagator(summary, constness) {}
  const BindingAnalysisSummary& analysis;
  ConstnessCache constness;
  Propagator propagator;
};

ConstPropagation::ConstPropagation(const BindingAnalysisSummary& analysis)
    : state_(std::make_unique<State>(analysis)) {}

ConstPropagation::~ConstPropagation() = default;

void ConstPropagation::run(const ComponentRc& component) {
  Propagator& propagator = state_->propagator;
  visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) { propagator.simplify(expression); });
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    mark_constant_bindings(element, state_->analysis, state_->constness);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
