// Names are chosen for every component first, so that a reference from one
// component into another (a popup reading its parent's member) is rewritten
// to the final name whichever component is handled first. Every rewrite of
// a component runs while its declarations still sit on their elements: that
// is how a reference tells that it names a member about to move.
//
// The trees are walked once, into per-component lists that every later step
// reads; each moved name is built once, and each reference decided once and
// remembered, so that a reference met again costs one lookup.
#include "compiler/passes/move_declarations.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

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

bool has_repeater_component(const Element& element) {
  return element.repeated && element.base_type.is(element_type::ElementTypeKind::Component) &&
         element.base_type.as_component();
}

// One component of the tree being moved: the one asked for, or a repeated,
// popup or menu item component below it.
struct Part {
  ComponentRc component;
  // Its own tree, in pre-order, the root first.
  std::vector<ElementRc> elements;
  // By index into the parts.
  std::vector<std::size_t> popups;
  std::vector<std::size_t> menu_items;
  // Below a menu item tree: its optimized items keep their builtin.
  bool in_menu = false;
};

// The parts of `top` and below, `top` first; components nest by list, not by
// call.
std::vector<Part> collect_parts(const ComponentRc& top,
                                boost::unordered_flat_map<const Element*, std::size_t>& repeaters) {
  std::vector<Part> parts;
  parts.push_back(Part{top, {}, {}, {}, false});
  for (std::size_t next = 0; next < parts.size(); ++next) {
    const ComponentRc component = parts[next].component;
    const bool in_menu = parts[next].in_menu;
    std::vector<ElementRc> elements;
    object_tree::recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      elements.push_back(element);
      if (has_repeater_component(*element)) {
        repeaters.insert_or_assign(element.get(), parts.size());
        parts.push_back(Part{element->base_type.as_component(), {}, {}, {}, in_menu});
      }
      return 0;
    });
    parts[next].elements = std::move(elements);
    for (const object_tree::PopupWindow& popup : component->popup_windows) {
      parts[next].popups.push_back(parts.size());
      parts.push_back(Part{popup.component, {}, {}, {}, in_menu});
    }
    for (const ComponentRc& item : component->menu_item_tree) {
      parts[next].menu_items.push_back(parts.size());
      parts.push_back(Part{item, {}, {}, {}, true});
    }
  }
  return parts;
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

// An element that declared members when the names were chosen. Elements of
// no record are never rewritten: they had nothing to move.
struct Declarer {
  // Its final names, by storage key in key order; empty for an element not
  // renamed (a root, a repeated element), whose members keep the plain form.
  // The keys view the element's declarations, which stay in place until
  // they move.
  std::vector<std::pair<std::string_view, std::string>> moved;
};

class Mover {
 public:
  explicit Mover(const ComponentRc& component) { parts_ = collect_parts(component, repeaters_); }

  void run() {
    for (const Part& part : parts_)
      if (!part.in_menu)
        for (const object_tree::OptimizedElement& optimized : part.component->optimized_elements)
          object_tree::recurse_elem<int>(optimized.element, 0, [](const ElementRc& element, const int&) {
            simplify_optimized_item(*element);
            return 0;
          });
    for (const Part& part : parts_) choose_names(part);
    move(0);
  }

 private:
  struct Collected {
    std::vector<std::pair<std::string, object_tree::PropertyDeclaration>> declarations;
    std::vector<std::pair<std::string, object_tree::BindingExpression>> bindings;
    std::vector<std::pair<std::string, object_tree::PropertyAnalysis>> analyses;
    std::vector<std::pair<std::string, std::vector<Expression>>> callbacks;
  };

  // What a reference met before becomes: `element` set when it moves, to be
  // rewritten while that element still holds its declarations. `original`
  // keeps the reference's inner alive, so that its address names no other.
  struct Decision {
    NamedReference original;
    Element* element = nullptr;
    std::optional<NamedReference> moved;
  };

  void choose_names(const Part& part) {
    const ElementRc& root = part.component->root_element;
    std::vector<const Element*> renamed;
    auto declare = [&](const ElementRc& element) {
      if (!element->property_declarations.empty()) declarers_.try_emplace(element.get());
    };
    for (const ElementRc& element : part.elements) {
      declare(element);
      if (!element->repeated && element != root) renamed.push_back(element.get());
    }
    for (const object_tree::OptimizedElement& optimized : part.component->optimized_elements) {
      renamed.push_back(optimized.element.get());
      declare(optimized.element);
    }
    boost::unordered_flat_set<std::string> used;
    used.reserve(root->property_declarations.size() + renamed.size() * 4);
    for (const auto& [name, declaration] : root->property_declarations) used.insert(name);
    std::string candidate;
    for (const Element* element : renamed) {
      if (element->property_declarations.empty()) continue;
      Declarer& declarer = declarers_[element];
      declarer.moved.clear();
      declarer.moved.reserve(element->property_declarations.size());
      for (const auto& [name, declaration] : element->property_declarations) {
        plain_name(candidate, *element, name);
        const std::size_t base = candidate.size();
        for (std::size_t suffix = 1; !used.insert(candidate).second; ++suffix) {
          candidate.resize(base);
          candidate.push_back('-');
          candidate.append(std::to_string(suffix));
        }
        declarer.moved.emplace_back(name, candidate);
      }
    }
  }

  static void plain_name(std::string& into, const Element& element, std::string_view name) {
    into.assign(element.id);
    into.push_back('-');
    into.append(name);
  }

  std::string moved_name(const Element& element, std::string_view name) const {
    if (auto declarer = declarers_.find(&element); declarer != declarers_.end()) {
      const auto& moved = declarer->second.moved;
      auto found = std::lower_bound(moved.begin(), moved.end(), name,
                                    [](const auto& entry, std::string_view key) { return entry.first < key; });
      if (found != moved.end() && found->first == name) return found->second;
    }
    std::string plain;
    plain_name(plain, element, name);
    return plain;
  }

  void move(std::size_t index) {
    const Part& part = parts_[index];
    const ComponentRc& component = part.component;
    const ElementRc root = component->root_element;
    NameMap<object_tree::PropertyDeclaration> root_declarations = std::exchange(root->property_declarations, {});
    root->written_name_keys.clear();
    // A popup's or menu item's own move rewrites every reference it holds,
    // those into this component too, while this component's declarations
    // are still in place: nothing of it is left to rewrite here.
    for (std::size_t popup : part.popups) move(popup);
    for (std::size_t item : part.menu_items) move(item);

    Collected collected;
    for (const object_tree::OptimizedElement& optimized : component->optimized_elements)
      move_members(optimized.element, collected);
    for (const ElementRc& element : part.elements) move_members(element, collected);
    auto fix = [&](NamedReference& reference) { fixup_reference(reference); };
    component->root_constraints.visit_named_references(fix);
    for (object_tree::PopupWindow& popup : component->popup_windows) {
      fix(popup.x);
      fix(popup.y);
      if (popup.is_open) fix(*popup.is_open);
    }
    for (object_tree::Timer& timer : component->timers) {
      fix(timer.interval);
      fix(timer.running);
      fix(timer.triggered);
    }
    fix_init_code(component->init_code);
    for (auto& [name, declaration] : root_declarations)
      if (declaration.alias) fix(*declaration.alias);

    for (const ElementRc& element : part.elements) move_declarations_of(*element, collected.declarations);
    for (const object_tree::OptimizedElement& optimized : component->optimized_elements)
      move_declarations_of(*optimized.element, collected.declarations);
    root->property_declarations = std::move(root_declarations);
    root->named_references.reserve(root->named_references.size() + collected.declarations.size());
    install(root->property_declarations, collected.declarations);
    install(root->bindings, collected.bindings);
    install(root->property_analysis, collected.analyses);
    install(root->change_callbacks, collected.callbacks);
  }

  // Inserts in name order, each entry next to the one before: a root takes
  // tens of thousands of members, and a search from the top for each would
  // cost more than the rest of the move. Of one name, the last met wins.
  template <class Value>
  static void install(NameMap<Value>& map, std::vector<std::pair<std::string, Value>>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].first < entries[b].first; });
    auto hint = map.begin();
    for (std::size_t i : order) {
      auto& [name, value] = entries[i];
      hint = std::next(map.insert_or_assign(hint, std::move(name), std::move(value)));
    }
  }

  void fixup_reference(NamedReference& reference) {
    const void* key = &reference.inner();
    if (auto known = decisions_.find(key); known != decisions_.end()) {
      // An element whose declarations are out (moved, or being visited)
      // names nothing that moves.
      if (known->second.element && !known->second.element->property_declarations.empty())
        reference = *known->second.moved;
      return;
    }
    ElementRc element = reference.try_element();
    auto remember = [&](Element* moving, std::optional<NamedReference> moved) {
      decisions_.emplace(key, Decision{reference, moving, std::move(moved)});
    };
    if (!element || !declarers_.contains(element.get())) return remember(nullptr, std::nullopt);
    // Decided again when met again: the declarations may be only out for
    // the walk over them.
    if (element->property_declarations.empty()) return;
    ComponentRc owner = element->enclosing_component.lock();
    if (!owner) i_tarno_common::internal_error("an element without a live component");
    if (owner->root_element == element || !element->property_declarations.contains(reference.name()))
      return remember(nullptr, std::nullopt);
    NamedReference moved = NamedReference::make(owner->root_element, moved_name(*element, reference.name()));
    remember(element.get(), moved);
    reference = std::move(moved);
  }

  void fix_init_code(object_tree::InitCode& init) {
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
  void take_own(const Element& element, NameMap<Value>& members, std::vector<std::pair<std::string, Value>>& into) const {
    if (element.property_declarations.empty()) return;
    for (auto member = members.begin(); member != members.end();) {
      if (!element.property_declarations.contains(member->first)) {
        ++member;
        continue;
      }
      into.emplace_back(moved_name(element, member->first), std::move(member->second));
      member = members.erase(member);
    }
  }

  void move_members(const ElementRc& element, Collected& collected) {
    object_tree::visit_all_named_references_in_element_dyn(element,
                                                           [&](NamedReference& reference) { fixup_reference(reference); });
    if (element->repeated) {
      auto part = repeaters_.find(element.get());
      if (part == repeaters_.end())
        i_tarno_common::internal_error(
            "Repeated element should have a component as base because of the repeater_component pass");
      move(part->second);
      return;
    }
    take_own(*element, element->bindings, collected.bindings);
    take_own(*element, element->property_analysis, collected.analyses);
    take_own(*element, element->change_callbacks, collected.callbacks);
  }

  void move_declarations_of(Element& element,
                            std::vector<std::pair<std::string, object_tree::PropertyDeclaration>>& target) const {
    if (element.property_declarations.empty() && element.written_name_keys.empty()) {
      element.moved_property_names.clear();
      return;
    }
    const NameMap<std::string> aliases = std::exchange(element.written_name_keys, {});
    NameMap<object_tree::PropertyDeclaration> declarations = std::exchange(element.property_declarations, {});
    std::vector<std::tuple<int, std::string, std::string>> notes;
    notes.reserve(declarations.size());
    for (auto& [name, declaration] : declarations) {
      std::string moved = moved_name(element, name);
      std::string outside = declaration.written_name.value_or(name);
      auto alias = aliases.find(outside);
      const int group = alias != aliases.end() && alias->second == name ? 0 : !declaration.written_name ? 1 : 2;
      notes.emplace_back(group, std::move(outside), moved);
      target.emplace_back(std::move(moved), std::move(declaration));
    }
    std::sort(notes.begin(), notes.end());
    element.moved_property_names.clear();
    for (auto& [group, outside, moved] : notes) element.moved_property_names.emplace_back(outside, moved);
  }

  std::vector<Part> parts_;
  boost::unordered_flat_map<const Element*, std::size_t> repeaters_;
  boost::unordered_flat_map<const Element*, Declarer> declarers_;
  boost::unordered_flat_map<const void*, Decision> decisions_;
};

}  // namespace

void move_declarations(const ComponentRc& component) { Mover(component).run(); }

}  // namespace i_tarno_compiler::passes::move_declarations
