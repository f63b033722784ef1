// A "z" is constant when it is a plain number, maybe negated or converted:
// anything computed (even 1 + 1) waits for the run time.
// It reads "z" literals as written: declared in resolving/literals_read_as_written.def.
#include "compiler/passes/z_order.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

// Operands are nested as deeply as the text writes signs; the loop keeps
// the sign instead of a call per level.
std::optional<double> try_eval_const_expr(const Expression& expression) {
  // Signs multiply as the loop walks inward: for -(-3) the sign goes from 1 to -1 and back to 1,
  // so the result is 3. A cast is stepped through without touching the number.
  const Expression* current = &through_debug_hook(expression);
  double sign = 1;
  for (;;) {
    if (const auto* number = current->as<Expression::NumberLiteral>()) {
      // A number with a unit is no plain "z", so the whole expression counts as computed.
      if (number->unit != Unit::None) return std::nullopt;
      return sign * number->value;
    }
    if (const auto* cast = current->as<Expression::Cast>()) {
      current = cast->from.get();
      continue;
    }
    if (const auto* unary = current->as<Expression::UnaryOp>(); unary && (unary->op == U'+' || unary->op == U'-')) {
      if (unary->op == U'-') sign = -sign;
      current = unary->sub.get();
      continue;
    }
    return std::nullopt;
  }
}

// The root of the component a repeated element repeats.
ElementRc repeated_root(const Element& element) {
  // Null for an element that is not repeated or whose base is no component, so callers test the
  // result before looking for a "z" on the root.
  if (!element.repeated || !element.base_type.is(ElementTypeKind::Component)) return nullptr;
  const ComponentRc& component = element.base_type.as_component();
  return component ? component->root_element : nullptr;
}

bool has_constant_z(const Element& element) {
  const BindingExpression* binding = element.binding("z");
  return binding && try_eval_const_expr(binding->expression);
}

// Uses find, so that asking about a property adds no analysis entry for it.
bool is_set_or_linked(const Element& element, const char* name) {
  auto it = element.property_analysis.find(name);
  return it != element.property_analysis.end() && (it->second.is_set || it->second.is_linked);
}

// The constant "z" taken out of the element, 0 when the binding is no number.
std::optional<double> take_z(Element& element) {
  // No value means the element had no "z", which the caller must tell apart from a "z" of 0: only
  // a real value starts the sorting.
  if (!element.binding("z")) return std::nullopt;
  std::optional<BindingExpression> binding = element.take_binding_including_synthetic("z");
  return try_eval_const_expr(binding->expression).value_or(0);
}

// Runs only when no "z" in the group is computed. Three children with no "z", -1 and no "z" give
// the pairs (0, 0), (1, -1), (2, 0) and end up in the order 1, 0, 2. Taking the values also
// removes their bindings.
void reorder_static_z(Element& parent) {
  std::vector<std::pair<std::size_t, double>> order;
  for (std::size_t i = 0; i < parent.children.size(); ++i) {
    Element& child = *parent.children[i];
    std::optional<double> z = take_z(child);
    if (!z)
      if (ElementRc root = repeated_root(child)) z = take_z(*root);
    // Nothing is recorded until a first value turns up, so a group without one keeps its children
    // as they are.
    if (!z && order.empty()) continue;
    // The children before the first value stand at 0.
    if (order.empty())
      for (std::size_t before = 0; before < i; ++before) order.emplace_back(before, 0);
    order.emplace_back(i, z.value_or(0));
  }
  if (order.empty()) return;
  // The sort is stable because siblings with equal "z" must keep their source order. Values are
  // compared as float, the precision the constant records of the dynamic case have too.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return static_cast<float>(a.second) < static_cast<float>(b.second);
  });
  std::vector<ElementRc> sorted;
  sorted.reserve(parent.children.size());
  // From the first value on each child has exactly one entry in the list, so no child is moved
  // twice or lost.
  for (const auto& [index, z] : order) sorted.push_back(std::move(parent.children[index]));
  parent.children = std::move(sorted);
}

void give_dynamic_record(const ElementRc& child) {
  // A repeated child whose root computes its "z" got its record in reorder_children; it must not
  // be replaced by a constant.
  if (child->z_order) return;
  if (!child->repeated) {
    if (is_set_or_linked(*child, "z")) {
      // The record made below refers to the child's own "z", so a property that is only set or
      // linked gets a binding of 0 to start from.
      if (!child->bindings.contains("z")) {
        BindingExpression zero(Expression::NumberLiteral{0, Unit::None});
        zero.span = child->to_source_location();
        zero.priority = 0;
        child->set_binding("z", std::move(zero));
      }
      child->z_order = ZOrder{ZOrder::OwnProperty{NamedReference::make(child, "z")}};
      return;
    }
    if (const BindingExpression* binding = child->binding("z")) {
      std::optional<double> value = try_eval_const_expr(binding->expression);
      // A literal may be folded only if nothing else drives the property; a two-way link or an
      // animation keeps it a property that the record points to.
      if (value && binding->two_way_bindings.empty() && !binding->animation) {
        child->take_binding_including_synthetic("z");
        child->z_order = ZOrder{ZOrder::Constant{static_cast<float>(*value)}};
        return;
      }
      child->z_order = ZOrder{ZOrder::OwnProperty{NamedReference::make(child, "z")}};
      return;
    }
    child->take_binding_including_synthetic("z");
    child->z_order = ZOrder{ZOrder::Constant{0}};
    return;
  }
  // Only a constant "z" or none is left on the repeated root here, so its value is stored and the
  // binding removed; with none the value is 0.
  ElementRc root = repeated_root(*child);
  float value = 0;
  if (root && root->bindings.contains("z")) {
    std::optional<BindingExpression> binding = root->take_binding_including_synthetic("z");
    value = static_cast<float>(try_eval_const_expr(binding->expression).value_or(0));
  }
  child->z_order = ZOrder{ZOrder::Constant{value}};
}

void reorder_children(const ElementRc& parent) {
  bool has_z = false;
  bool dynamic = false;
  for (const ElementRc& child : parent->children) {
    ElementRc root = repeated_root(*child);
    // Checked before the child's own binding, so a computed "z" on the repeated root decides the
    // record. The read mark tells the property analysis that the new record uses the property.
    if (root && root->binding("z") && !has_constant_z(*root)) {
      child->z_order = ZOrder{ZOrder::RepeatedRootProperty{NamedReference::make(root, "z")}};
      root->property_analysis["z"].is_read = true;
      has_z = dynamic = true;
      continue;
    }
    if (child->binding("z")) {
      has_z = true;
      dynamic = dynamic || !has_constant_z(*child);
      continue;
    }
    if (root && root->binding("z")) has_z = true;
  }
  if (!has_z) return;
  if (!dynamic) return reorder_static_z(*parent);
  // One computed "z" is enough to give the whole group records, since constants and computed
  // values have to be compared with each other at run time.
  for (const ElementRc& child : parent->children) give_dynamic_record(child);
}

}  // namespace

void reorder_by_z_order(const ComponentRc& component) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    reorder_children(element);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
