// Names are chosen for every component first, so that a reference from one
// component into another (a popup reading its parent's member) is rewritten
// to the final name whichever component is handled first. Every rewrite of
// a component runs while its declarations still sit on their elements: that
// is how a reference tells that it names a member about to move.
#include "compiler/passes/move_declarations.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/native_class.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::move_declarations {

namespace {

using expression_tree::Expression;
using namedreference::NamedReference;
using object_tree::ComponentRc;
using object_tree::Element;
using object_tree::ElementRc;
using object_tree::NameMap;

// The final name of each moved member, by element and storage key.
using Renames = std::map<const Element*, NameMap<std::string>>;

// The elements that may hold a member about to move, ordered by owner so that
// a reference is tested against them without locking its element: most
// references name members that stay, and locking each one is what the walk
// would otherwise spend its time on.
using Declarers = std::vector<object_tree::ElementWeak>;

bool among(const Declarers& declarers, const object_tree::ElementWeak& element) {
  return std::binary_search(declarers.begin(), declarers.end(), element, std::owner_less<>{});
}

bool has_repeater_component(const Element& element) {
  return element.repeated && element.base_type.is(element_type::ElementTypeKind::Component) &&
         element.base_type.as_component();
}

std::string moved_name(const Renames& renames, const Element& element, const std::string& name) {
  if (auto of_element = renames.find(&element); of_element != renames.end())
    if (auto found = of_element->second.find(name); found != of_element->second.end()) return found->second;
  return fmt::format("{}-{}", element.id, name);
}

void simplify_optimized_item(Element& element) {
  element_type::ElementType base = std::exchange(element.base_type, element_type::ElementType::error());
  const auto& builtin = base.as_builtin();
  if (!base.is(element_type::ElementTypeKind::Builtin) || !builtin)
    i_tarno_common::internal_error("internal error: entered unreachable code: Only builtin items should be optimized");
  for (const auto& [name, info] : builtin->properties) {
    object_tree::PropertyDeclaration declaration;
    declaration.property_type = info.ty;
    element.property_declarations.insert_or_assign(name, std::move(declaration));
  }
}

void simplify_optimized_items(const ComponentRc& component) {
  for (const object_tree::OptimizedElement& optimized : component->optimized_elements)
    object_tree::recurse_elem<int>(optimized.element, 0, [](const ElementRc& element, const int&) {
      simplify_optimized_item(*element);
      return 0;
    });
  for (const object_tree::PopupWindow& popup : component->popup_windows) simplify_optimized_items(popup.component);
  object_tree::recurse_elem<int>(component->root_element, 0, [](const ElementRc& element, const int&) {
    if (has_repeater_component(*element)) simplify_optimized_items(element->base_type.as_component());
    return 0;
  });
}

void collect_renames(const ComponentRc& component, Renames& renames, Declarers& declarers) {
  const ElementRc& root = component->root_element;
  std::vector<ElementRc> elements;
  object_tree::recurse_elem<int>(root, 0, [&](const ElementRc& element, const int&) {
    if (!element->property_declarations.empty()) declarers.push_back(element);
    if (has_repeater_component(*element)) {
      collect_renames(element->base_type.as_component(), renames, declarers);
      return 0;
    }
    if (!element->repeated && element != root) elements.push_back(element);
    return 0;
  });
  for (const object_tree::OptimizedElement& optimized : component->optimized_elements) {
    elements.push_back(optimized.element);
    if (!optimized.element->property_declarations.empty()) declarers.push_back(optimized.element);
  }
  std::set<std::string> used;
  for (const auto& [name, declaration] : root->property_declarations) used.insert(name);
  for (const ElementRc& element : elements) {
    for (const auto& [name, declaration] : element->property_declarations) {
      const std::string base = fmt::format("{}-{}", element->id, name);
      std::string candidate = base;
      for (std::size_t suffix = 1; used.contains(candidate); ++suffix) candidate = fmt::format("{}-{}", base, suffix);
      used.insert(candidate);
      renames[element.get()].insert_or_assign(name, std::move(candidate));
    }
  }
  for (const object_tree::PopupWindow& popup : component->popup_windows)
    collect_renames(popup.component, renames, declarers);
  for (const ComponentRc& item : component->menu_item_tree) collect_renames(item, renames, declarers);
}

class Mover {
 public:
  Mover(const Renames& renames, const Declarers& declarers) : renames_(renames), declarers_(declarers) {}

  void move(const ComponentRc& component) {
    const ElementRc root = component->root_element;
    NameMap<object_tree::PropertyDeclaration> root_declarations = std::exchange(root->property_declarations, {});
    root->written_name_keys.clear();
    for (const object_tree::PopupWindow& popup : component->popup_windows) move(popup.component);
    for (const ComponentRc& item : component->menu_item_tree) move(item);

    Collected collected;
    for (const object_tree::OptimizedElement& optimized : component->optimized_elements)
      move_members(optimized.element, collected);
    object_tree::recurse_elem_no_borrow<int>(root, 0, [&](const ElementRc& element, const int&) {
      move_members(element, collected);
      return 0;
    });
    auto fix = [&](NamedReference& reference) { fixup_reference(reference); };
    component->root_constraints.visit_named_references(fix);
    for (object_tree::PopupWindow& popup : component->popup_windows) {
      fix(popup.x);
      fix(popup.y);
      if (popup.is_open) fix(*popup.is_open);
      object_tree::visit_all_named_references_dyn(popup.component, fix);
    }
    for (object_tree::Timer& timer : component->timers) {
      fix(timer.interval);
      fix(timer.running);
      fix(timer.triggered);
    }
    for (const ComponentRc& item : component->menu_item_tree) object_tree::visit_all_named_references_dyn(item, fix);
    fix_init_code(component->init_code);
    for (auto& [name, declaration] : root_declarations)
      if (declaration.alias) fix(*declaration.alias);

    object_tree::recurse_elem<int>(root, 0, [&](const ElementRc& element, const int&) {
      move_declarations_of(*element, root_declarations);
      return 0;
    });
    for (const object_tree::OptimizedElement& optimized : component->optimized_elements)
      move_declarations_of(*optimized.element, root_declarations);
    root->property_declarations = std::move(root_declarations);
    for (auto& [name, binding] : collected.bindings) root->bindings.insert_or_assign(name, std::move(binding));
    for (auto& [name, analysis] : collected.analyses) root->property_analysis.insert_or_assign(name, analysis);
    for (auto& [name, callbacks] : collected.callbacks)
      root->change_callbacks.insert_or_assign(name, std::move(callbacks));
  }

 private:
  struct Collected {
    std::map<std::string, object_tree::BindingExpression> bindings;
    std::map<std::string, object_tree::PropertyAnalysis> analyses;
    std::map<std::string, std::vector<Expression>> callbacks;
  };

  void fixup_reference(NamedReference& reference) const {
    if (!among(declarers_, reference.inner().element)) return;
    ElementRc element = reference.element();
    ComponentRc owner = element->enclosing_component.lock();
    if (!owner) i_tarno_common::internal_error("an element without a live component");
    if (owner->root_element == element || !element->property_declarations.contains(reference.name())) return;
    reference = NamedReference::make(owner->root_element, moved_name(renames_, *element, reference.name()));
  }

  void fix_init_code(object_tree::InitCode& init) const {
    auto fix = [&](Expression& expression) {
      object_tree::visit_named_references_in_expression_dyn(expression,
                                                            [&](NamedReference& reference) { fixup_reference(reference); });
    };
    for (Expression& code : init.font_registration_code) fix(code);
    for (Expression& code : init.focus_setting_code) fix(code);
    for (object_tree::InitCodeEntry& entry : init.constructor_code) fix(entry.code);
    for (auto& [offset, entries] : init.inlined_init_code)
      for (object_tree::InitCodeEntry& entry : entries) fix(entry.code);
  }

  template <class Value>
  void take_own(const Element& element, NameMap<Value>& members, std::map<std::string, Value>& into) const {
    if (element.property_declarations.empty()) return;
    for (auto member = members.begin(); member != members.end();) {
      if (!element.property_declarations.contains(member->first)) {
        ++member;
        continue;
      }
      into.insert_or_assign(moved_name(renames_, element, member->first), std::move(member->second));
      member = members.erase(member);
    }
  }

  void move_members(const ElementRc& element, Collected& collected) {
    object_tree::visit_all_named_references_in_element_dyn(element,
                                                           [&](NamedReference& reference) { fixup_reference(reference); });
    if (element->repeated) {
      if (!has_repeater_component(*element))
        i_tarno_common::internal_error(
            "Repeated element should have a component as base because of the repeater_component pass");
      move(element->base_type.as_component());
      return;
    }
    take_own(*element, element->bindings, collected.bindings);
    take_own(*element, element->property_analysis, collected.analyses);
    take_own(*element, element->change_callbacks, collected.callbacks);
  }

  void move_declarations_of(Element& element, NameMap<object_tree::PropertyDeclaration>& target) const {
    const NameMap<std::string> aliases = std::exchange(element.written_name_keys, {});
    NameMap<object_tree::PropertyDeclaration> declarations = std::exchange(element.property_declarations, {});
    std::vector<std::tuple<int, std::string, std::string>> notes;
    for (auto& [name, declaration] : declarations) {
      std::string moved = moved_name(renames_, element, name);
      std::string outside = declaration.written_name.value_or(name);
      auto alias = aliases.find(outside);
      const int group = alias != aliases.end() && alias->second == name ? 0 : !declaration.written_name ? 1 : 2;
      notes.emplace_back(group, std::move(outside), moved);
      target.insert_or_assign(std::move(moved), std::move(declaration));
    }
    std::sort(notes.begin(), notes.end());
    element.moved_property_names.clear();
    for (auto& [group, outside, moved] : notes) element.moved_property_names.emplace_back(outside, moved);
  }

  const Renames& renames_;
  const Declarers& declarers_;
};

}  // namespace

void move_declarations(const ComponentRc& component) {
  simplify_optimized_items(component);
  Renames renames;
  Declarers declarers;
  collect_renames(component, renames, declarers);
  std::sort(declarers.begin(), declarers.end(), std::owner_less<>{});
  Mover(renames, declarers).move(component);
}

}  // namespace i_tarno_compiler::passes::move_declarations
