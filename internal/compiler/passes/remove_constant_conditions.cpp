// A box layout keeps two cache entries per item (position and size), so a
// deleted item at position i frees entries 2i and 2i + 1 of its layout's
// cache.
#include "compiler/passes/remove_constant_conditions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

using ElementSet = std::unordered_set<const Element*>;

bool is_grid_cell(const Element& element) {
  if (element.grid_layout_cell) return true;
  const Element* root = base_root(element);
  return root && root->grid_layout_cell;
}

bool is_removable(const Element& element) {
  if (!element.repeated || !element.repeated->is_conditional_element) return false;
  const auto* condition = element.repeated->model.as<Expression::BoolLiteral>();
  return condition && !condition->value && !is_grid_cell(element) && !element.is_component_placeholder;
}

template <class Visit>
void each_element(const ComponentRc& component, Visit visit) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    visit(element);
    return 0;
  });
}

// Each element whose expressions the component's expression walk visits,
// in the same order and as often: the tree with its sub-components, and the
// optimized elements of each component, right after its first element met.
template <class Visit>
void each_expression_owner(const ComponentRc& component, Visit visit) {
  recurse_elem_including_sub_components<ComponentWeak>(
      component, ComponentWeak{}, [&](const ElementRc& element, const ComponentWeak& entered) -> ComponentWeak {
        visit(element);
        const ComponentWeak& enclosing = element->enclosing_component;
        if (!enclosing.owner_before(entered) && !entered.owner_before(enclosing)) return enclosing;
        ComponentRc first_met = enclosing.lock();
        if (!first_met) i_tarno_common::internal_error("an element of a tree without a live component");
        for (const OptimizedElement& optimized : first_met->optimized_elements) visit(optimized.element);
        return enclosing;
      });
}

// What the pass may rewrite in one element's expressions: the box layouts
// of its named expressions, and its reads of layout caches.
struct ElementNodes {
  struct Box {
    Expression* node;
    std::string name;
  };
  std::vector<Box> boxes;
  std::vector<Expression::LayoutCacheAccess*> cache_reads;
};

bool removes_item(const ElementSet& removed, const LayoutItem& item) { return removed.contains(item.element.get()); }

void remove_items(std::vector<LayoutItem>& items, const ElementSet& removed) {
  std::erase_if(items, [&](const LayoutItem& item) { return removes_item(removed, item); });
}

bool constrained_by(const LayoutConstraints& constraints, const ElementSet& roots) {
  for (const auto* reference :
       {&constraints.min_width, &constraints.max_width, &constraints.min_height, &constraints.max_height,
        &constraints.preferred_width, &constraints.preferred_height, &constraints.horizontal_stretch,
        &constraints.vertical_stretch}) {
    if (*reference && roots.contains((*reference)->element().get())) return true;
  }
  return false;
}

}  // namespace

void remove_constant_conditions(const ComponentRc& component) {
  ElementSet removed;
  std::vector<ElementRc> held;  // keeps the removed elements alive until the end
  each_element(component, [&](const ElementRc& element) {
    if (!is_removable(*element)) return;
    removed.insert(element.get());
    held.push_back(element);
  });
  if (removed.empty()) return;

  // One walk of the expressions finds all the pass needs, before the tree
  // changes: the flexbox items, which stay, and the nodes rewritten later.
  // Taking elements out changes no expression, so the nodes stay where
  // they are.
  boost::unordered_flat_map<const Element*, ElementNodes> nodes;
  boost::unordered_flat_set<const Element*> walked;
  each_expression_owner(component, [&](const ElementRc& element) {
    if (!walked.insert(element.get()).second) return;
    ElementNodes found;
    auto collect = [&](Expression& root, std::optional<std::string_view> name) {
      visit_recursive_mut(root, [&](Expression& node) {
        const std::vector<LayoutItem>* items = nullptr;
        if (const auto* solve = node.as<Expression::SolveFlexboxLayout>()) items = &solve->layout->elems;
        if (const auto* info = node.as<Expression::ComputeFlexboxLayoutInfo>()) items = &info->layout->elems;
        if (items) {
          for (const LayoutItem& item : *items) removed.erase(item.element.get());
        } else if (node.is<Expression::SolveBoxLayout>() || node.is<Expression::ComputeBoxLayoutInfo>()) {
          if (name) found.boxes.push_back({&node, std::string(*name)});
        } else if (auto* access = node.as<Expression::LayoutCacheAccess>()) {
          found.cache_reads.push_back(access);
        }
      });
    };
    if (element->repeated) collect(element->repeated->model, std::nullopt);
    visit_element_expressions_excluding_repeater_model_dyn(
        element,
        [&](Expression& expression, std::optional<std::string_view> name, TypeCallable) { collect(expression, name); });
    if (!found.boxes.empty() || !found.cache_reads.empty()) nodes.emplace(element.get(), std::move(found));
  });
  if (removed.empty()) return;

  ElementSet roots;
  for (const ElementRc& element : held) {
    if (!removed.contains(element.get())) continue;
    if (element->base_type.is(ElementTypeKind::Component) && element->base_type.as_component())
      roots.insert(element->base_type.as_component()->root_element.get());
  }

  std::unordered_map<NamedReference, std::vector<std::size_t>> freed_entries;
  each_element(component, [&](const ElementRc& element) {
    if (auto found = nodes.find(element.get()); found != nodes.end()) {
      for (const ElementNodes::Box& box : found->second.boxes) {
        if (auto* solve = box.node->as<Expression::SolveBoxLayout>()) {
          std::vector<LayoutItem>& items = solve->layout->elems;
          std::vector<std::size_t> entries;
          for (std::size_t i = 0; i < items.size(); ++i)
            if (removes_item(removed, items[i])) entries.push_back(2 * i);
          if (entries.empty()) continue;
          freed_entries[NamedReference::make(element, box.name)] = std::move(entries);
          remove_items(items, removed);
        } else if (auto* info = box.node->as<Expression::ComputeBoxLayoutInfo>()) {
          remove_items(info->layout->elems, removed);
        }
      }
    }
    for (ElementDebugInfo& debug : element->debug) {
      if (!debug.layout) continue;
      auto* box = std::get_if<BoxLayout>(&debug.layout->value);
      if (!box) continue;
      std::erase_if(box->elems, [&](const LayoutItem& item) { return constrained_by(item.constraints, roots); });
    }
    std::erase_if(element->children, [&](const ElementRc& child) { return removed.contains(child.get()); });
  });

  if (freed_entries.empty()) return;
  // The reads of the elements still in the tree, as often as the walk meets them.
  each_expression_owner(component, [&](const ElementRc& element) {
    auto found = nodes.find(element.get());
    if (found == nodes.end()) return;
    for (Expression::LayoutCacheAccess* access : found->second.cache_reads) {
      auto it = freed_entries.find(access->layout_cache_prop);
      if (it == freed_entries.end()) continue;
      auto before = std::count_if(it->second.begin(), it->second.end(),
                                  [&](std::size_t entry) { return entry < access->index; });
      access->index -= 2 * static_cast<std::size_t>(before);
    }
  });
}

}  // namespace i_tarno_compiler::passes
