#include "compiler/llr/optim_passes/inline_expressions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "common/internal_error.h"
#include "compiler/llr/expression_children.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

namespace {

// Below this a binding is copied into every reader; below the second into
// its only reader.
constexpr std::uint64_t kInlineCost = 1391;
constexpr std::uint64_t kInlineOnceCost = 7001;

std::uint64_t add_cost(std::uint64_t a, std::uint64_t b) { return b >= kMaximumCost - a ? kMaximumCost : a + b; }

// A use counter moved by one, never below zero nor past its maximum.
void adjust(std::size_t& counter, int delta) {
  if (delta < 0 && counter == 0) absent_value();
  if (delta > 0 && counter == std::numeric_limits<std::size_t>::max()) absent_value();
  counter = delta < 0 ? counter - 1 : counter + 1;
}

// The cost of the node itself; its children's costs are added to it, except
// for a condition, which takes the dearer branch.
std::uint64_t own_cost(const Expression& expression) {
  return visit_alternative(expression, [](const auto& node) -> std::uint64_t {
        using T = std::decay_t<decltype(node)>;
        using X = Expression;
        if constexpr (std::is_same_v<T, X::StringLiteral> || std::is_same_v<T, X::LinearGradient> ||
                      std::is_same_v<T, X::RadialGradient> || std::is_same_v<T, X::ConicGradient> ||
                      std::is_same_v<T, X::DashArray>) {
          return 700;
        } else if constexpr (std::is_same_v<T, X::NumberLiteral> || std::is_same_v<T, X::BoolLiteral> ||
                             std::is_same_v<T, X::KeysLiteral> || std::is_same_v<T, X::EnumerationValue> ||
                             std::is_same_v<T, X::StoreLocalVariable> || std::is_same_v<T, X::Cast> ||
                             std::is_same_v<T, X::Closure> || std::is_same_v<T, X::CodeBlock>) {
          return 0;
        } else if constexpr (std::is_same_v<T, X::PropertyReference> || std::is_same_v<T, X::LayoutCacheAccess> ||
                             std::is_same_v<T, X::GridRepeaterCacheAccess>) {
          return 1000;
        } else if constexpr (std::is_same_v<T, X::ReadLocalVariable> || std::is_same_v<T, X::EasingCurve> ||
                             std::is_same_v<T, X::StructFieldAccess> || std::is_same_v<T, X::BinaryExpression> ||
                             std::is_same_v<T, X::UnaryOp> || std::is_same_v<T, X::Struct> ||
                             std::is_same_v<T, X::MouseCursor>) {
          return 1;
        } else if constexpr (std::is_same_v<T, X::ArrayIndex>) {
          return 500;
        } else if constexpr (std::is_same_v<T, X::BuiltinFunctionCall>) {
          return inline_cost(node.function).value_or(kMaximumCost);
        } else if constexpr (std::is_same_v<T, X::ImageReference>) {
          return std::holds_alternative<ImageReference::EmbeddedTexture>(node.resource_ref->value) ? 1 : kMaximumCost;
        } else if constexpr (std::is_same_v<T, X::Condition> || std::is_same_v<T, X::MinMax> ||
                             std::is_same_v<T, X::EmptyComponentFactory> ||
                             std::is_same_v<T, X::EmptyDataTransfer>) {
          return 10;
        } else if constexpr (std::is_same_v<T, X::TranslationReference>) {
          return 2400;
        } else {
          // Parameters, calls, assignments, arrays, layout computations and
          // debug hooks are never copied.
          return kMaximumCost;
        }
      });
}

// The walk of the cost model, whose stacks a pass keeps from one binding to
// the next: it runs once per read of a binding.
//
// The cost of a tree is the sum of its nodes' own costs, taken in any order,
// but for a condition, which adds its test and only the dearer branch: each
// branch is summed apart and the dearer added once both are.
class CostWalk {
 public:
  // The cost, or, as soon as some part of the expression costs `limit` or
  // more, that part's cost: nothing in a tree costs less than any of its
  // parts, so the whole is past the limit too.
  std::uint64_t cost(const Expression& expression, std::uint64_t limit = kMaximumCost) {
    pending_.assign(1, {&expression, Step::Node});
    // The sum of the tree so far, then one per branch being summed.
    sums_.assign(1, 0);
    while (!pending_.empty()) {
      const Pending next = pending_.back();
      pending_.pop_back();
      if (next.step == Step::Branches) {
        const std::uint64_t dearer = std::max(sums_[sums_.size() - 2], sums_.back());
        sums_.resize(sums_.size() - 2);
        sums_.back() = add_cost(sums_.back(), dearer);
        if (sums_.back() >= limit) return sums_.back();
        continue;
      }
      if (next.step == Step::Branch) sums_.push_back(0);
      const Expression& node = *next.node;
      sums_.back() = add_cost(sums_.back(), own_cost(node));
      if (sums_.back() >= limit) return sums_.back();
      if (const auto* condition = node.get_if<Expression::Condition>()) {
        // Taken last first: the test into this sum, each branch into its own.
        pending_.push_back({nullptr, Step::Branches});
        pending_.push_back({&*condition->false_expr, Step::Branch});
        pending_.push_back({&*condition->true_expr, Step::Branch});
        pending_.push_back({&*condition->condition, Step::Node});
        continue;
      }
      // A leaf's cost goes into the sum at once: the sum does not depend on
      // the order it is taken in.
      llr::for_each_child(node, [&](const Expression& child) {
        if (llr::is_inert_leaf(child)) {
          sums_.back() = add_cost(sums_.back(), own_cost(child));
        } else {
          pending_.push_back({&child, Step::Node});
        }
      });
      if (sums_.back() >= limit) return sums_.back();
    }
    return sums_.back();
  }

 private:
  enum class Step : std::uint8_t {
    // A node added to the sum on top.
    Node,
    // A branch's root, starting a sum of its own.
    Branch,
    // Both branches of a condition summed: the dearer goes into the sum below.
    Branches,
  };
  struct Pending {
    const Expression* node;
    Step step;
  };
  std::vector<Pending> pending_;
  std::vector<std::uint64_t> sums_;
};

void count_info(const llr::PropertyInfoResult& info, int delta) {
  if (info.use_count != nullptr) adjust(*info.use_count, delta);
  if (info.binding) adjust(info.binding->first->use_count, delta);
}

void visit_references(const Expression& expression, const EvaluationContext& context, int delta) {
  llr::visit_property_references(expression, context,
                                 [delta](const MemberReference& reference, const EvaluationContext& here) {
                                   count_info(here.property_info_without_animation(reference), delta);
                                 });
}

// Maps a copy into the context of its reader and counts its references
// there in the same walk, as `map_expression` followed by a count of +1
// would; the order of increments does not matter.
void map_and_count(Expression& copy, const ContextMap& map, const EvaluationContext& context,
                   std::vector<Expression*>& stack) {
  auto count = [&](const MemberReference& reference) {
    count_info(context.property_info_without_animation(reference), +1);
  };
  stack.assign(1, &copy);
  while (!stack.empty()) {
    Expression& node = *stack.back();
    stack.pop_back();
    map.map_node(node);
    if (const auto* reference = node.get_if<Expression::PropertyReference>()) {
      count(reference->reference);
    } else if (const auto* call = node.get_if<Expression::CallBackCall>()) {
      count(call->callback);
    } else if (const auto* call = node.get_if<Expression::FunctionCall>()) {
      count(call->function);
    } else if (const auto* access = node.get_if<Expression::LayoutCacheAccess>()) {
      count(access->layout_cache_prop);
    } else if (const auto* access = node.get_if<Expression::GridRepeaterCacheAccess>()) {
      count(access->layout_cache_prop);
    } else if (const auto* assignment = node.get_if<Expression::PropertyAssignment>()) {
      auto info = context.property_info(assignment->property);
      if (info.animation) visit_references(*info.animation->first, info.animation->second.map_context(context), +1);
      count_info(info, +1);
    }
    llr::for_each_child(node, [&](Expression& child) {
      if (!llr::is_inert_leaf(child)) stack.push_back(&child);
    });
  }
}

// The properties that take part in a two-way link, by the sub-component (or
// global) that declares them. A property without a binding of its own that
// is linked still follows its partner, so it keeps its reads.
class TwoWayLinks {
 public:
  explicit TwoWayLinks(const CompilationUnit& unit) : unit_(unit) {
    sub_components_.resize(unit.sub_components.size());
    globals_.resize(unit.globals.size());
    std::vector<std::optional<std::size_t>> parents(unit.sub_components.size());
    for (std::size_t s = 0; s < unit.sub_components.size(); ++s) {
      const auto& sc = unit.sub_components[s];
      auto child = [&](const llr::ItemTree& tree) {
        if (tree.root.value < parents.size()) parents[tree.root.value] = s;
      };
      for (const auto& repeated : sc.repeated) child(repeated.sub_tree);
      for (const auto& popup : sc.popup_windows) child(popup.item_tree);
      for (const auto& menu : sc.menu_item_trees) child(menu);
    }
    for (std::size_t s = 0; s < unit.sub_components.size(); ++s) {
      for (const auto& entry : unit.sub_components[s].two_way_bindings) {
        sub_components_[s].insert(entry.property);
        if (const auto* global = std::get_if<MemberReference::Global>(&entry.other.value)) {
          if (global->global_index.value < globals_.size()) globals_[global->global_index.value].insert(global->member);
          continue;
        }
        const auto& relative = std::get<MemberReference::Relative>(entry.other.value);
        std::optional<std::size_t> owner = s;
        for (std::size_t level = 0; owner && level < relative.parent_level; ++level) owner = parents[*owner];
        if (owner) sub_components_[*owner].insert(relative.local_reference);
      }
    }
  }

  // Whether the referenced property is one side of a link; true too when the
  // reference cannot be followed, so that nothing is replaced on a guess.
  bool linked(const MemberReference& reference, const EvaluationContext& context) const {
    if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
      return global->global_index.value >= globals_.size() || globals_[global->global_index.value].contains(global->member);
    }
    const auto& relative = std::get<MemberReference::Relative>(reference.value);
    const auto& local = relative.local_reference;
    if (const auto* global = std::get_if<EvaluationScope::Global>(&context.current_scope.value)) {
      return global->index.value >= globals_.size() || globals_[global->index.value].contains(local.reference);
    }
    const auto* scope = std::get_if<EvaluationScope::SubComponent>(&context.current_scope.value);
    if (scope == nullptr) return true;
    std::size_t current = scope->index.value;
    const ParentScope* parent = context.parent;
    for (std::size_t level = 0; level < relative.parent_level; ++level) {
      if (parent == nullptr) return true;
      current = parent->sub_component.value;
      parent = parent->parent;
    }
    std::span<const llr::SubComponentInstanceIdx> path = local.sub_component_path;
    for (std::size_t consumed = 0;; ++consumed) {
      if (current >= sub_components_.size()) return true;
      const auto& links = sub_components_[current];
      if (!links.empty() && links.contains(LocalMemberReferenceView{path.subspan(consumed), local.reference})) {
        return true;
      }
      if (consumed == path.size()) return false;
      const auto& instances = unit_.sub_components[current].sub_components;
      if (path[consumed].value >= instances.size()) return true;
      current = instances[path[consumed].value].ty.value;
    }
  }

 private:
  const CompilationUnit& unit_;
  std::vector<std::set<LocalMemberReference, LocalMemberReferenceLess>> sub_components_;
  std::vector<std::set<LocalMemberIndex>> globals_;
};

bool body_is_inline_safe(const Expression& body, const ContextMap& map) {
  const bool identity = std::holds_alternative<ContextMap::Identity>(map.value);
  const auto* in_sub_component = std::get_if<ContextMap::InSubComponent>(&map.value);
  const bool to_parent = identity || (in_sub_component != nullptr && in_sub_component->path.empty());
  boost::unordered_flat_set<std::size_t> seen;
  bool safe = true;
  body.visit_recursive([&](const Expression& node) {
    if (!safe) return;
    if (const auto* parameter = node.get_if<Expression::FunctionParameterReference>()) {
      safe = seen.insert(parameter->index).second;
    } else if (const auto* call = node.get_if<Expression::BuiltinFunctionCall>()) {
      const auto kind = call->function.kind;
      if (kind == BuiltinFunctionKind::ShowPopupMenu || kind == BuiltinFunctionKind::ShowPopupMenuInternal ||
          kind == BuiltinFunctionKind::UpdateTimers) {
        safe = identity;
      }
    } else if (node.get_if<Expression::ModelDataAssignment>() != nullptr) {
      safe = to_parent;
    }
  });
  return safe;
}

std::string argument_name(std::size_t inlined, std::size_t position) {
  return "inlined_fn_arg_" + std::to_string(inlined) + "_" + std::to_string(position);
}

void substitute_function_parameters(Expression& body, std::size_t inlined, const std::vector<Type>& parameters) {
  body.visit_recursive_mut([&](Expression& node) {
    const auto* parameter = node.get_if<Expression::FunctionParameterReference>();
    if (parameter == nullptr) return;
    const std::size_t index = parameter->index;
    if (index >= parameters.size()) {
      internal_error("index out of bounds: the len is " + std::to_string(parameters.size()) + " but the index is " +
                     std::to_string(index));
    }
    node = Expression(Expression::ReadLocalVariable{argument_name(inlined, index), parameters[index]});
  });
}

// `fold_constant_expression`, telling whether it replaced the node.
bool fold_constant(Expression& expression, const EvaluationContext& context);

class Inliner {
 public:
  explicit Inliner(const CompilationUnit& unit) : links_(unit) {}

  // Post-order over the tree, with the node's own rewrites before its
  // children and the folding after them.
  void rewrite(Expression& root, const EvaluationContext& context) {
    // A binding's cost holds while its expression stays as it is: most
    // rewrites change nothing, and the bindings read often keep their costs.
    // The root cannot be read during its own rewrite (it is borrowed), so its
    // cost is dropped only at the end.
    changed_ = false;
    // Kept from one expression to the next: the pass rewrites every one.
    auto& stack = rewrite_stack_;
    stack.assign(1, {&root, false});
    while (!stack.empty()) {
      Frame frame = stack.back();
      stack.pop_back();
      Expression& node = *frame.node;
      if (frame.children_done) {
        if (fold_constant(node, context)) changed_ = true;
        continue;
      }
      while (node.get_if<Expression::FunctionCall>() != nullptr && inline_function(node, context)) {
        changed_ = true;
      }
      if (node.get_if<Expression::PropertyReference>() != nullptr) inline_property(node, context);
      // Only these fold; the node keeps its kind while its children are rewritten.
      if (node.get_if<Expression::BinaryExpression>() != nullptr || node.get_if<Expression::Condition>() != nullptr) {
        stack.push_back({&node, true});
      }
      // The children go on the stack last first, so the first is taken next.
      const std::size_t first_child = stack.size();
      llr::for_each_child(node, [&](Expression& child) {
        if (!llr::is_inert_leaf(child)) stack.push_back({&child, false});
      });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
    }
    if (changed_) binding_costs_.erase(&root);
  }

 private:
  void inline_property(Expression& node, const EvaluationContext& context) {
    // Read only until the node is replaced.
    const MemberReference& reference = node.get_if<Expression::PropertyReference>()->reference;
    auto info = context.property_info_without_animation(reference);
    if (info.analysis == nullptr || info.analysis->is_set || info.analysis->is_set_in_derived) return;
    if (!info.binding) {
      if (info.use_count == nullptr || info.ty == nullptr || links_.linked(reference, context)) return;
      auto value = Expression::default_value_for_type(*info.ty);
      if (!value) return;
      node = std::move(*value);
      changed_ = true;
      adjust(*info.use_count, -1);
      return;
    }
    const auto& [binding, map] = *info.binding;
    if (binding->expression.is_borrowed_mut() || binding->animation || binding->kind == BindingKind::State) return;
    const bool used_once = info.use_count != nullptr && *info.use_count == 1;
    const std::uint64_t limit = used_once ? kInlineOnceCost : kInlineCost;
    if (binding_cost(binding->expression.borrow(), limit) >= limit) return;
    if (info.use_count != nullptr) adjust(*info.use_count, -1);
    adjust(binding->use_count, -1);
    changed_ = true;
    if (used_once && std::holds_alternative<ContextMap::Identity>(map.value)) {
      // The only reader is in the binding's own context: its references mean
      // there what they meant in the binding, so the expression moves over
      // with its counts as they stand, and the binding is left empty.
      binding_costs_.erase(&binding->expression.borrow());
      auto emptied = binding->expression.borrow_mut();
      node = std::move(*emptied);
      *emptied = Expression(Expression::CodeBlock{});
      return;
    }
    if (used_once) {
      // The only reader elsewhere: the expression moves over, uncounted where
      // it was written and counted again where it is read.
      visit_references(binding->expression.borrow(), map.map_context(context), -1);
      binding_costs_.erase(&binding->expression.borrow());
      Expression moved;
      {
        auto emptied = binding->expression.borrow_mut();
        moved = std::move(*emptied);
        *emptied = Expression(Expression::CodeBlock{});
      }
      map_and_count(moved, map, context, count_stack_);
      node = std::move(moved);
      return;
    }
    Expression copy = binding->expression.borrow();
    map_and_count(copy, map, context, count_stack_);
    node = std::move(copy);
  }

  // The cost of a binding read many times is walked once: the walk's answer
  // is kept, whole when it came under its limit, else as a bound.
  std::uint64_t binding_cost(const Expression& expression, std::uint64_t limit) {
    auto [entry, added] = binding_costs_.try_emplace(&expression);
    KnownCost& known = entry->second;
    if (added || (!known.exact && known.cost < limit)) {
      known.cost = costs_.cost(expression, limit);
      known.exact = known.cost < limit;
    }
    return known.cost;
  }

  bool inline_function(Expression& node, const EvaluationContext& context) {
    auto info = context.function_info(node.get_if<Expression::FunctionCall>()->function);
    if (!info || info->function->use_count != 1) return false;
    const llr::Function& function = *info->function;
    if (!body_is_inline_safe(function.code.borrow(), info->map)) return false;
    function.use_count = 0;
    visit_references(function.code.borrow(), info->map.map_context(context), -1);
    Expression body;
    {
      auto code = function.code.borrow_mut();
      body = std::move(*code);
      *code = Expression(Expression::CodeBlock{});
    }
    const std::vector<Type> parameters = function.args;
    Expression taken = std::move(node);
    node = Expression(Expression::CodeBlock{});
    auto* call = taken.get_if<Expression::FunctionCall>();
    if (call == nullptr) internal_error("entered unreachable code");
    const std::size_t inlined = inline_counter_++;
    map_and_count(body, info->map, context, count_stack_);
    substitute_function_parameters(body, inlined, parameters);
    if (call->arguments.empty()) {
      node = std::move(body);
      return true;
    }
    std::vector<Expression> block;
    block.reserve(call->arguments.size() + 1);
    for (std::size_t i = 0; i < call->arguments.size(); ++i) {
      block.emplace_back(Expression::StoreLocalVariable{argument_name(inlined, i), std::move(call->arguments[i])});
    }
    block.push_back(std::move(body));
    node = Expression(Expression::CodeBlock{std::move(block)});
    return true;
  }

  struct Frame {
    Expression* node;
    bool children_done;
  };

  struct KnownCost {
    std::uint64_t cost = 0;
    // Whether `cost` is the whole cost, not only a part past the limit.
    bool exact = false;
  };

  TwoWayLinks links_;
  CostWalk costs_;
  boost::unordered_flat_map<const Expression*, KnownCost> binding_costs_;
  std::vector<Frame> rewrite_stack_;
  std::vector<Expression*> count_stack_;
  std::size_t inline_counter_ = 0;
  // Whether the expression being rewritten has changed so far.
  bool changed_ = false;
};

std::optional<bool> compare(double lhs, double rhs, char32_t op) {
  switch (op) {
    case U'=':
      return lhs == rhs;
    case U'!':
      return lhs != rhs;
    case U'<':
      return lhs < rhs;
    case U'>':
      return lhs > rhs;
    case U'≤':
      return lhs <= rhs;
    case U'≥':
      return lhs >= rhs;
    default:
      return std::nullopt;
  }
}

std::optional<bool> equality(bool equal, char32_t op) {
  if (op == U'=') return equal;
  if (op == U'!') return !equal;
  return std::nullopt;
}

bool same_enumeration_value(const EnumerationValue& lhs, const EnumerationValue& rhs) {
  if (lhs.value != rhs.value) return false;
  return lhs.enumeration == rhs.enumeration || *lhs.enumeration == *rhs.enumeration;
}

double saturating_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return -2147483648.0;
  if (value >= 2147483647.0) return 2147483647.0;
  return std::trunc(value);
}

bool fold_constant(Expression& expression, const EvaluationContext& context) {
  if (auto* binary = expression.get_if<Expression::BinaryExpression>()) {
    std::optional<bool> result;
    const auto lhs = number_literal(*binary->lhs);
    const auto rhs = lhs ? number_literal(*binary->rhs) : std::nullopt;
    if (lhs && rhs) {
      if (std::isnan(*lhs) || std::isnan(*rhs)) return false;
      result = compare(*lhs, *rhs, binary->op);
    } else if (const auto* left = binary->lhs->get_if<Expression::BoolLiteral>()) {
      if (const auto* right = binary->rhs->get_if<Expression::BoolLiteral>()) {
        result = equality(left->value == right->value, binary->op);
      }
    } else if (const auto* left = binary->lhs->get_if<Expression::EnumerationValue>()) {
      if (const auto* right = binary->rhs->get_if<Expression::EnumerationValue>()) {
        result = equality(same_enumeration_value(left->value, right->value), binary->op);
      }
    }
    if (!result) return false;
    expression = Expression(Expression::BoolLiteral{*result});
    return true;
  }
  if (auto* condition = expression.get_if<Expression::Condition>()) {
    const auto* literal = condition->condition->get_if<Expression::BoolLiteral>();
    if (literal == nullptr || condition->true_expr->ty(context) != condition->false_expr->ty(context)) return false;
    Expression chosen = std::move(literal->value ? *condition->true_expr : *condition->false_expr);
    expression = std::move(chosen);
    return true;
  }
  return false;
}

}  // namespace

std::uint64_t expression_cost(const Expression& expression) { return CostWalk().cost(expression); }

std::optional<double> number_literal(const Expression& expression) {
  // Saturating to 32 bits is idempotent and a cast to float changes nothing,
  // so the casts met on the way down reduce to whether any is to integer.
  bool to_integer = false;
  const Expression* node = &expression;
  for (;;) {
    if (const auto* literal = node->get_if<Expression::NumberLiteral>()) {
      return to_integer ? saturating_int32(literal->value) : literal->value;
    }
    const auto* cast = node->get_if<Expression::Cast>();
    if (cast == nullptr || !(cast->to.is(TypeKind::Float32) || cast->to.is(TypeKind::Int32))) return std::nullopt;
    to_integer = to_integer || cast->to.is(TypeKind::Int32);
    node = cast->from.get();
  }
}

void fold_constant_expression(Expression& expression, const EvaluationContext& context) {
  fold_constant(expression, context);
}

void inline_simple_expressions(const CompilationUnit& unit) {
  Inliner inliner(unit);
  unit.for_each_expression([&](const MutExpression& cell, const EvaluationContext& context) {
    auto expression = cell.borrow_mut();
    inliner.rewrite(*expression, context);
  });
}

}  // namespace i_tarno_compiler::llr
