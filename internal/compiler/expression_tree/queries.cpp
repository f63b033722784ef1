// Constancy and literal sameness of expressions.
//
// `is_constant` keeps the sub-expressions still to test on a stack of its own,
// so the long chains that the parser and the passes build cost no stack.
#include "compiler/expression_tree/queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include <boost/container/small_vector.hpp>

#include "compiler/expression_tree/children.h"
#include "compiler/expression_tree/conversions.h"

namespace i_tarno_compiler {

namespace {

// Judges only the callee: the arguments are left to `is_constant`, which queues them once this has
// returned true. A callback refuses the call whatever its arguments are.
bool callable_is_constant(const Callable& callable, const BindingAnalysisSummary* summary,
                          i_tarno_common::FunctionRef<bool(const NamedReference&)> reference_is_constant) {
  if (std::holds_alternative<Callable::Callback>(callable.value)) return false;
  if (const auto* function = std::get_if<Callable::Function>(&callable.value))
    return reference_is_constant(function->reference);
  return builtin_function_is_const(std::get<Callable::Builtin>(callable.value).function, summary);
}

// A number turned into a string is constant only when its text does not
// depend on the decimal separator of the locale.
bool string_cast_is_constant(const Expression& operand) {
  // The operand itself has to be the literal. A sum such as 1 + 2 is refused although both its
  // parts are constant, because there is no single number here whose text could be checked.
  const auto* literal = operand.as<Expression::NumberLiteral>();
  return literal && literal->unit == Unit::None && locale_independent_number_to_string(literal->value).has_value();
}

}  // namespace

const Expression* find_any_recursive(const Expression& expression,
                                     i_tarno_common::FunctionRef<bool(const Expression&)> predicate) {
  return find_node(expression, predicate, false);
}

bool is_constant(const Expression& expression, const BindingAnalysisSummary* summary) {
  // The lambda is a temporary that lives until this call returns, which covers every use the walk
  // makes of it.
  return is_constant(expression, summary,
                     [](const NamedReference& reference) { return reference.is_constant_impl(true); });
}

bool is_constant(const Expression& expression, const BindingAnalysisSummary* summary,
                 i_tarno_common::FunctionRef<bool(const NamedReference&)> reference_is_constant) {
  using X = Expression;
  // Every sub-expression that must be constant too, in the order they are
  // tested, on a stack of their own: trees can be as deep as a chain of
  // operators is long.
  boost::container::small_vector<const Expression*, 16> pending{&expression};
  // Pushes from last to first because the stack is popped from its end: for {a, b} it pushes b,
  // then a, so a and all that a queues are tested before b. The pointers must not be null, as the
  // loop dereferences each one.
  auto then_test = [&](std::initializer_list<const Expression*> parts) {
    for (auto it = parts.end(); it != parts.begin();) pending.push_back(*--it);
  };
  // Gives the same order for children that arrive one at a time. Only the entries from `first` on
  // are reversed; older entries below them belong to enclosing nodes and must keep their places.
  auto then_test_children = [&](const Expression& node) {
    const std::size_t first = pending.size();
    for_each_child(node, [&](const Expression& child) { pending.push_back(&child); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  };
  while (!pending.empty()) {
    // The node has to leave the stack before its parts are pushed, or the pop would remove one of
    // those instead. An entry points into the tree, not into the stack, so growth of the stack
    // does not disturb `e`.
    const Expression* e = pending.back();
    pending.pop_back();
    const auto& v = e->value;
    // The case numbers are positions in the variant `Expression::value`. Adding an alternative in
    // the middle or reordering them means renumbering here: a case that calls `std::get` would
    // throw on a mismatch, but a case that only continues or returns would silently answer for the
    // wrong kind of node.
    switch (v.index()) {
      // Literals and values fixed for the whole evaluation.
      case 0:
      case 2:
      case 3:
      case 4:
      case 9:
      case 11:
      case 20:
      case 25:
      case 26:
      case 31:
      case 32:
      case 45:
      // `continue` belongs to the while loop: this node is settled and the next pending one is
      // taken. A `return false` instead ends the whole walk, whatever is still pending.
      case 47: continue;
      // Syntax, elements, repetitions, writes, array literals, layouts and
      // debugger hooks.
      case 1:
      case 6:
      case 7:
      case 8:
      case 17:
      case 22:
      case 34:
      case 35:
      case 36:
      case 37:
      case 38:
      case 39:
      case 40:
      case 41:
      case 42:
      case 44: return false;
      case 5:
        if (!reference_is_constant(std::get<X::PropertyReference>(v).reference)) return false;
        continue;
      case 10: then_test({std::get<X::StoreLocalVariable>(v).value.get()}); continue;
      case 12: then_test({std::get<X::StructFieldAccess>(v).base.get()}); continue;
      case 13: {
        const auto& a = std::get<X::ArrayIndex>(v);
        then_test({a.array.get(), a.index.get()});
        continue;
      }
      case 14: {
        const auto& c = std::get<X::Cast>(v);
        // The target is compared first, so the operand is typed, which is a walk of its own, only
        // for casts to string. Operands of any other type, Int32 included, follow the general rule
        // below.
        if (c.to.is(TypeKind::String) && c.from->ty().is(TypeKind::Float32)) {
          if (!string_cast_is_constant(*c.from)) return false;
          continue;
        }
        then_test({c.from.get()});
        continue;
      }
      case 16: {
        const auto& call = std::get<X::FunctionCall>(v);
        // The callee comes first, so no argument is visited when the call is refused anyway.
        if (!callable_is_constant(call.function, summary, reference_is_constant)) return false;
        then_test_children(*e);
        continue;
      }
      case 18: {
        const auto& b = std::get<X::BinaryExpression>(v);
        then_test({b.lhs.get(), b.rhs.get()});
        continue;
      }
      case 19: then_test({std::get<X::UnaryOp>(v).sub.get()}); continue;
      case 21: {
        const auto& c = std::get<X::Condition>(v);
        // Both branches must be constant even when the condition is a literal: `true ? 1 : x` is
        // not constant if x is not.
        then_test({c.condition.get(), c.false_expr.get(), c.true_expr.get()});
        continue;
      }
      case 24: {
        const auto& path = std::get<X::PathData>(v).path.value;
        // Events are accepted without a look at their parts and commands are refused outright;
        // what remains is judged by its children.
        if (std::holds_alternative<Path::Events>(path)) continue;
        if (std::holds_alternative<Path::Commands>(path)) return false;
        then_test_children(*e);
        continue;
      }
      // Every part: statements, fields, cursor and gradient expressions.
      case 15:
      case 23:
      case 27:
      case 28:
      case 29:
      case 30: then_test_children(*e); continue;
      case 33: {
        const auto& r = std::get<X::ReturnStatement>(v);
        // A return without a value queues nothing and so counts as constant.
        if (r.value) then_test({r.value->get()});
        continue;
      }
      case 43: {
        const auto& m = std::get<X::MinMax>(v);
        then_test({m.lhs.get(), m.rhs.get()});
        continue;
      }
      case 46: then_test({std::get<X::Closure>(v).expression.get()}); continue;
      default: return false;
    }
  }
  // The stack ran empty without a refusal, so every part that was queued passed.
  return true;
}

// Without a summary nothing is known of the program, so the three conditional kinds all answer
// false.
bool builtin_function_is_const(BuiltinFunction function, const BindingAnalysisSummary* summary) {
  switch (constness(function)) {
    case BuiltinConstness::Const: return true;
    case BuiltinConstness::NotConst: return false;
    case BuiltinConstness::IfScaleFactorKnown: return summary && summary->const_scale_factor.has_value();
    case BuiltinConstness::IfFontSizeKnown: return summary && summary->window_default_font_size.is_constant();
    case BuiltinConstness::IfImageSizesKnown: return summary && summary->image_sizes_known;
  }
  return false;
}

namespace {

// A missing location matches nothing, not even another missing one. Files are compared by path, so
// one file loaded twice still matches; offset 40 in two different paths does not. Two locations
// that both lack a file are compared by offset alone.
bool same_location(const std::optional<SourceLocation>& a, const std::optional<SourceLocation>& b) {
  if (!a || !b) return false;
  if (a->span.offset != b->span.offset) return false;
  if (!a->source_file || !b->source_file) return !a->source_file && !b->source_file;
  return a->source_file->path() == b->source_file->path();
}

// One shared object, or two loads of one declaration.
bool same_enumeration(const std::shared_ptr<const Enumeration>& a, const std::shared_ptr<const Enumeration>& b) {
  // Also answers true for two null pointers, before the null test below can refuse them.
  if (a == b) return true;
  if (!a || !b) return false;
  return same_location(a->node, b->node);
}

}  // namespace

bool same_literal(const Expression& a, const Expression& b) {
  using X = Expression;
  const Expression* x = &a;
  const Expression* y = &b;
  while (true) {
    // Repeated in every round, for each pair of nested operands. The code below relies on it: once
    // `x` is known to be of some kind, `y->as` of that kind cannot be null.
    if (x->value.index() != y->value.index()) return false;
    if (const auto* s = x->as<X::StringLiteral>()) return s->value == y->as<X::StringLiteral>()->value;
    if (const auto* n = x->as<X::NumberLiteral>()) {
      const auto* m = y->as<X::NumberLiteral>();
      // No unit is converted: 1 in `Px` and 1 in `Phx` differ.
      return n->value == m->value && n->unit == m->unit;
    }
    if (const auto* t = x->as<X::BoolLiteral>()) return t->value == y->as<X::BoolLiteral>()->value;
    if (const auto* e = x->as<X::EnumerationValue>()) {
      const auto& f = y->as<X::EnumerationValue>()->value;
      return e->value.value == f.value && same_enumeration(e->value.enumeration, f.enumeration);
    }
    if (const auto* c = x->as<X::Cast>()) {
      const auto* d = y->as<X::Cast>();
      // Casts must agree on the target type at each level before their operands are compared in
      // the next round. A bare 1 and a cast of 1 already differ by index.
      if (!(c->to == d->to)) return false;
      x = c->from.get();
      y = d->from.get();
      continue;
    }
    if (const auto* cursor = x->as<X::MouseCursor>()) {
      using Inner = MouseCursorInner<Expression>;
      const auto* p = std::get_if<Inner::BuiltIn>(&cursor->cursor.value);
      const auto* q = std::get_if<Inner::BuiltIn>(&y->as<X::MouseCursor>()->cursor.value);
      if (!p || !q) return false;
      x = p->value.get();
      y = q->value.get();
      continue;
    }
    return false;
  }
}

namespace {

// Whether the visibility lets the property be written; `local` says that the
// write happens inside the component that declares it.
bool visibility_allows_write(PropertyVisibility visibility, bool local) {
  using V = PropertyVisibility;
  // With `local` true only `Input` is refused; with `local` false, `Private` and `Output` are.
  switch (visibility) {
    case V::Private:
    case V::Output: return local;
    // An input is written from outside its component, never from inside.
    case V::Input: return !local;
    case V::InOut:
    case V::Fake:
    case V::Public:
    case V::Protected:
    case V::Constexpr: return true;
  }
  return true;
}

// The first element of the scope decides; an empty scope or a null first element counts as not
// legacy.
bool scope_is_legacy(const LookupCtx& ctx) {
  return !ctx.element_scope.empty() && ctx.element_scope.front() && ctx.element_scope.front()->is_legacy_syntax;
}

}  // namespace

void try_set_rw(const Expression& target, LookupCtx& ctx, std::string_view what, const SyntaxNode& node) {
  const Expression* e = &target;
  while (true) {
    // Peels the target down to what holds the data: `a.b[2].c` passes through field c, the index
    // and field b to reach a. The index expression itself is not checked.
    if (const auto* field = e->as<Expression::StructFieldAccess>()) {
      e = field->base.get();
      continue;
    }
    if (const auto* index = e->as<Expression::ArrayIndex>()) {
      e = index->array.get();
      continue;
    }
    break;
  }
  if (e->is<Expression::RepeaterModelReference>()) return;
  const auto* property = e->as<Expression::PropertyReference>();
  if (!property) {
    ctx.diagnostics.push_error(fmt::format("{} needs to be done on a property", what), node);
    return;
  }
  const NamedReference& reference = property->reference;
  reference.mark_as_set();
  const ElementRc element = reference.element();

  const auto lookup = element->lookup_property(reference.name(), PropertyLookupMode::ByKey);
  // Both must hold: the property is declared in the element's component, and the element belongs
  // to the component being compiled. Otherwise the write counts as coming from outside, which
  // opens `Input` and closes `Output`.
  const bool local = lookup.is_local_to_component && ctx.is_local_element(element);
  const auto visibility = lookup.property_visibility;
  // This has to be tested separately, since `visibility_allows_write` answers true for
  // `Constexpr`.
  if (visibility == PropertyVisibility::Constexpr) {
    ctx.diagnostics.push_error("The property must be known at compile time and cannot be changed at runtime", node);
    return;
  }
  if (!visibility_allows_write(visibility, local)) {
    // Legacy syntax softens only the `Output` refusal to a warning; `Private` and `Input` stay
    // errors. The return also skips the read-only link check, so one write gets one message.
    if (visibility == PropertyVisibility::Output && scope_is_legacy(ctx)) {
      ctx.diagnostics.push_warning(fmt::format("{} on an '{}' property is deprecated", what, "out"), node);
      return;
    }
    ctx.diagnostics.push_error(fmt::format("{} on an '{}' property", what, visibility_text(visibility)), node);
    return;
  }

  // A property with no analysis entry is accepted without a message.
  auto analysis = element->property_analysis.find(reference.name());
  if (analysis == element->property_analysis.end() || !analysis->second.is_linked_to_read_only) return;
  if (scope_is_legacy(ctx)) {
    ctx.diagnostics.push_warning("Modifying a property that is linked to a read-only property is deprecated", node);
    return;
  }
  ctx.diagnostics.push_error("Cannot modify a property that is linked to a read-only property", node);
}

}  // namespace i_tarno_compiler
