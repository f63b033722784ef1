// A box layout keeps two cache entries per item (position and size), so a
// deleted item at position i frees entries 2i and 2i + 1 of its layout's
// cache.
#include "compiler/passes/remove_constant_conditions.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::remove_constant_conditions {

namespace {

using expression_tree::Expression;
using namedreference::NamedReference;
using object_tree::ElementRc;

using ElementSet = std::unordered_set<const object_tree::Element*>;

bool is_grid_cell(const object_tree::Element& element) {
  if (element.grid_layout_cell) return true;
  const object_tree::Element* root = object_tree::base_root(element);
  return root && root->grid_layout_cell;
}

bool is_removable(const object_tree::Element& element) {
  if (!element.repeated || !element.repeated->is_conditional_element) return false;
  const auto* condition = element.repeated->model.as<Expression::BoolLiteral>();
  return condition && !condition->value && !is_grid_cell(element) && !element.is_component_placeholder;
}

template <class Visit>
void each_element(const object_tree::ComponentRc& component, Visit visit) {
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    visit(element);
    return 0;
  });
}

template <class Visit>
void each_sub_expression(const object_tree::ComponentRc& component, Visit visit) {
  object_tree::visit_all_expressions_dyn(component, [&](Expression& expression, object_tree::TypeCallable) {
    expression_tree::visit_recursive_mut(expression, [&](Expression& node) { visit(node); });
  });
}

bool removes_item(const ElementSet& removed, const layout::LayoutItem& item) {
  return removed.contains(item.element.get());
}

void remove_items(std::vector<layout::LayoutItem>& items, const ElementSet& removed) {
  std::erase_if(items, [&](const layout::LayoutItem& item) { return removes_item(removed, item); });
}

bool constrained_by(const layout::LayoutConstraints& constraints, const ElementSet& roots) {
  for (const auto* reference :
       {&constraints.min_width, &constraints.max_width, &constraints.min_height, &constraints.max_height,
        &constraints.preferred_width, &constraints.preferred_height, &constraints.horizontal_stretch,
        &constraints.vertical_stretch}) {
    if (*reference && roots.contains((*reference)->element().get())) return true;
  }
  return false;
}

}  // namespace

void remove_constant_conditions(const object_tree::ComponentRc& component) {
  ElementSet removed;
  std::vector<ElementRc> held;  // keeps the removed elements alive until the end
  each_element(component, [&](const ElementRc& element) {
    if (!is_removable(*element)) return;
    removed.insert(element.get());
    held.push_back(element);
  });
  if (removed.empty()) return;

  each_sub_expression(component, [&](Expression& node) {
    const std::vector<layout::LayoutItem>* items = nullptr;
    if (const auto* solve = node.as<Expression::SolveFlexboxLayout>()) items = &solve->layout->elems;
    if (const auto* info = node.as<Expression::ComputeFlexboxLayoutInfo>()) items = &info->layout->elems;
    if (!items) return;
    for (const layout::LayoutItem& item : *items) removed.erase(item.element.get());
  });
  if (removed.empty()) return;

  ElementSet roots;
  for (const ElementRc& element : held) {
    if (!removed.contains(element.get())) continue;
    if (element->base_type.is(element_type::ElementTypeKind::Component) && element->base_type.as_component())
      roots.insert(element->base_type.as_component()->root_element.get());
  }

  std::unordered_map<NamedReference, std::vector<std::size_t>> freed_entries;
  each_element(component, [&](const ElementRc& element) {
    object_tree::visit_element_expressions_excluding_repeater_model_dyn(
        element, [&](Expression& expression, std::optional<std::string_view> name, object_tree::TypeCallable) {
          if (!name) return;
          expression_tree::visit_recursive_mut(expression, [&](Expression& node) {
            if (auto* solve = node.as<Expression::SolveBoxLayout>()) {
              std::vector<layout::LayoutItem>& items = solve->layout->elems;
              std::vector<std::size_t> entries;
              for (std::size_t i = 0; i < items.size(); ++i)
                if (removes_item(removed, items[i])) entries.push_back(2 * i);
              if (entries.empty()) return;
              freed_entries[NamedReference::make(element, *name)] = std::move(entries);
              remove_items(items, removed);
            } else if (auto* info = node.as<Expression::ComputeBoxLayoutInfo>()) {
              remove_items(info->layout->elems, removed);
            }
          });
        });
    for (object_tree::ElementDebugInfo& debug : element->debug) {
      if (!debug.layout) continue;
      auto* box = std::get_if<layout::BoxLayout>(&debug.layout->value);
      if (!box) continue;
      std::erase_if(box->elems,
                    [&](const layout::LayoutItem& item) { return constrained_by(item.constraints, roots); });
    }
    std::erase_if(element->children, [&](const ElementRc& child) { return removed.contains(child.get()); });
  });

  if (freed_entries.empty()) return;
  each_sub_expression(component, [&](Expression& node) {
    auto* access = node.as<Expression::LayoutCacheAccess>();
    if (!access) return;
    auto it = freed_entries.find(access->layout_cache_prop);
    if (it == freed_entries.end()) return;
    auto before = std::count_if(it->second.begin(), it->second.end(),
                                [&](std::size_t entry) { return entry < access->index; });
    access->index -= 2 * static_cast<std::size_t>(before);
  });
}

}  // namespace i_tarno_compiler::passes::remove_constant_conditions
