// One instance at a time: the instance element takes over the base root's
// type, declarations and bindings (its own bindings win, copied ones get a
// weaker priority the deeper they come from), the copies of the base root's
// children become its children, and everything copied is rewritten through
// one mapping at the end. The driver processes each component's own
// instances before the instance of it is inlined, so a copy never holds an
// instance that still needs inlining.
#include "compiler/passes/inlining.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/inlining/duplication.h"
#include "compiler/passes/inlining/named_slots.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

std::int32_t priority_delta(const Element& instance) {
  const std::uint64_t delta = std::uint64_t{instance.inline_depth} + 1;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(delta, std::numeric_limits<std::int32_t>::max()));
}

// Calls `merge(own, value)` for each member of `source` the instance has,
// and adds `copy(value)` for each it lacks, in one merge: an instance made of
// inlined instances holds many members, and each insertion alone would shift
// all the larger ones.
template <class V, class Source, class Merge, class Copy>
void take_members(NameMap<V>& instance, Source& source, Merge merge, Copy copy) {
  std::vector<std::pair<NameKey, V>> missing;
  for (auto& [name, value] : source) {
    if (auto own = instance.find(name); own != instance.end()) {
      merge(own->second, value);
      continue;
    }
    missing.emplace_back(name, copy(value));
  }
  instance.merge_replacing(missing.size(), [&](std::size_t i) {
    return typename NameMap<V>::Incoming{missing[i].first, missing[i].second};
  });
}

void take_declarations(Element& instance, const Element& base_root) {
  take_members(
      instance.property_declarations, base_root.property_declarations, [](PropertyDeclaration&, const PropertyDeclaration&) {},
      [](const PropertyDeclaration& declaration) {
        PropertyDeclaration copy = declaration;
        copy.exposed_in_api = false;
        return copy;
      });
  for (const auto& [name, target] : base_root.written_name_keys) instance.written_name_keys.try_emplace(name, target);
  take_members(
      instance.property_analysis, base_root.property_analysis,
      [](PropertyAnalysis& own, const PropertyAnalysis& analysis) {
        if (analysis.is_set) own.is_set = true;
        if (analysis.is_read) own.is_read = true;
      },
      [](const PropertyAnalysis& analysis) {
        PropertyAnalysis own;
        own.is_set = analysis.is_set;
        own.is_read = analysis.is_read;
        return own;
      });
}

void carry_over_optimized_elements(const ComponentRc& base, const ComponentRc& component, Mapping& mapping,
                                   RemovedDefaults& defaults, std::int32_t delta, Transfer transfer) {
  std::vector<OptimizedElement> copies;
  for (const OptimizedElement& optimized : base->optimized_elements) {
    ElementRc element = duplicate_element_with_mapping(optimized.element, mapping, component, delta, transfer);
    ElementWeak former_parent;
    if (ElementRc parent = optimized.former_parent.lock())
      if (ElementRc duplicate = mapping.find(parent)) former_parent = duplicate;
    copies.push_back({std::move(element), std::move(former_parent)});
  }
  std::erase_if(copies, [&](const OptimizedElement& copy) {
    if (defaults.is_assigned_default(*copy.element)) {
      defaults.insert_subtree(copy.element);
      return true;
    }
    defaults.remark_kept_default(*copy.element);
    return false;
  });
  // An element optimized out of removed default content goes with it, and
  // may take further optimized elements along.
  for (bool dropped = true; dropped;) {
    dropped = false;
    std::erase_if(copies, [&](const OptimizedElement& copy) {
      ElementRc parent = copy.former_parent.lock();
      if (!parent || !defaults.is_removed(parent)) return false;
      defaults.insert_subtree(copy.element);
      dropped = true;
      return true;
    });
  }
  for (OptimizedElement& copy : copies) component->optimized_elements.push_back(std::move(copy));
}

void carry_over_records(const ElementRc& instance, const ComponentRc& base, const ComponentRc& component,
                        Mapping& mapping, RemovedDefaults& defaults, std::int32_t delta, Transfer transfer) {
  for (const PopupWindow& popup : base->popup_windows) {
    if (defaults.contains_original(mapping, popup.parent_element)) continue;
    if (defaults.is_assigned_default(*popup.component->root_element)) continue;
    PopupWindow copy = duplicate_popup(popup, mapping, delta, transfer);
    defaults.remark_kept_default(*copy.component->root_element);
    component->popup_windows.push_back(std::move(copy));
  }
  for (const ComponentRc& item : base->menu_item_tree) {
    ElementRc parent = item->parent_element();
    if (!parent) i_tarno_common::internal_error("a menu item tree without its parent element");
    if (defaults.contains_original(mapping, parent)) continue;
    ElementRc new_parent = mapping.find(parent);
    component->menu_item_tree.push_back(duplicate_sub_component(item, new_parent ? new_parent : instance, mapping,
                                                                delta, transfer));
  }
  for (const Timer& timer : base->timers) {
    ElementRc element = timer.element.lock();
    if (!element) i_tarno_common::internal_error("a timer without its element");
    if (defaults.contains_original(mapping, element)) continue;
    ElementRc duplicate = mapping.find(element);
    if (!duplicate) i_tarno_common::internal_error("a timer whose element has no duplicate");
    component->timers.push_back({timer.interval, timer.triggered, timer.running, duplicate});
  }
}

// The instance's own bindings win over the copies; an adopting instance
// takes the others instead of copying them.
void merge_bindings(Element& instance, Element& base_root, std::int32_t delta, Transfer transfer) {
  const bool take = transfer == Transfer::Adopt;
  take_members(
      instance.bindings, base_root.bindings,
      [&](BindingExpression& own, const BindingExpression& binding) {
        if (own.merge_with(binding)) own.priority = add_priority(own.priority, delta);
      },
      [&](BindingExpression& binding) {
        BindingExpression copy = take ? BindingExpression(std::move(binding)) : BindingExpression(binding);
        copy.priority = add_priority(copy.priority, delta);
        return copy;
      });
  for (auto& [name, callbacks] : base_root.change_callbacks) {
    std::vector<Expression>& own = instance.change_callbacks[name];
    if (take)
      own.insert(own.begin(), std::make_move_iterator(callbacks.begin()), std::make_move_iterator(callbacks.end()));
    else
      own.insert(own.begin(), callbacks.begin(), callbacks.end());
  }
}

// Two layout-information records cannot be combined; keeping either one
// silently would lay the element out wrongly.
void take_layout_info(Element& instance, const Element& base_root, BuildDiagnostics& diag) {
  bool clash = false;
  auto take = [&](auto& own, const auto& base) {
    if (!base) return;
    if (own) {
      clash = true;
      return;
    }
    own = base;
  };
  take(instance.layout_info_prop, base_root.layout_info_prop);
  take(instance.layout_info_v_with_constraint, base_root.layout_info_v_with_constraint);
  take(instance.layout_info_h_at_own_height, base_root.layout_info_h_at_own_height);
  if (!instance.implicit_layout_info_h) instance.implicit_layout_info_h = base_root.implicit_layout_info_h;
  if (!instance.implicit_layout_info_v) instance.implicit_layout_info_v = base_root.implicit_layout_info_v;
  if (clash)
    diag.push_error("internal error: the layout information of this element and of the root of its component "
                    "cannot be combined",
                    instance);
}

void file_init_code(const ElementRc& instance, const ComponentRc& base, const ComponentRc& component,
                    const Mapping& mapping, const RemovedDefaults& defaults) {
  std::vector<const InitCodeEntry*> entries;
  for (const auto& [offset, list] : base->init_code.inlined_init_code)
    for (const InitCodeEntry& entry : list) entries.push_back(&entry);
  for (const InitCodeEntry& entry : base->init_code.constructor_code) entries.push_back(&entry);
  std::vector<InitCodeEntry> carried = carry_over_init_code(
      entries, mapping, [&](const ElementRc& owner) { return defaults.contains_original(mapping, owner); }, instance);
  component->init_code.inlined_init_code.insert_or_assign(instance->span().offset, std::move(carried));
}

void rewrite_copies(const ComponentRc& component, const Mapping& mapping) {
  for (const ElementRc& element : mapping.duplicates()) {
    for (ElementDebugInfo& info : element->debug) {
      if (!info.layout) continue;
      if (auto* grid = std::get_if<GridLayout>(&info.layout->value))
        for (GridLayoutElement& cell : grid->elems)
          if (cell.cell) cell.cell = std::make_shared<GridLayoutCell>(*cell.cell);
    }
    // One walk over each expression for its element handles and its
    // references; a node's handles are rewritten before its references.
    visit_all_named_references_and_nodes_in_element_dyn(
        element, [&](NamedReference& reference) { fixup_reference(reference, mapping); },
        [&](Expression& node) { fixup_element_handles(node, mapping); });
  }
  for (PopupWindow& popup : component->popup_windows) {
    fixup_reference(popup.x, mapping);
    fixup_reference(popup.y, mapping);
    if (popup.is_open) fixup_reference(*popup.is_open, mapping);
  }
  for (Timer& timer : component->timers) {
    fixup_reference(timer.interval, mapping);
    fixup_reference(timer.running, mapping);
    fixup_reference(timer.triggered, mapping);
  }
}

// After its last instance adopted the component's trees, nothing of the
// component may still hold references into them: a reference counts where
// its holder lives, and a copy's holders would be the instance's alone. The
// root keeps what names the component's type; the rest goes.
void discard_adopted(Component& base) {
  const ElementRc root = base.root_element;
  Element kept;
  kept.id = std::move(root->id);
  kept.base_type = std::move(root->base_type);
  kept.enclosing_component = std::move(root->enclosing_component);
  kept.property_declarations = std::move(root->property_declarations);
  for (auto& entry : kept.property_declarations) entry.second.alias.reset();
  *root = std::move(kept);
  base.optimized_elements.clear();
  base.popup_windows.clear();
  base.timers.clear();
  base.menu_item_tree.clear();
  base.init_code = {};
  base.root_constraints = {};
  base.child_insertion_points = {};
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_named_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What of the component's root only a flat tree can express.
bool component_requires_inlining(const ComponentRc& base) {
  const Element& root = *base->root_element;
  if (const auto& builtin = root.base_type.as_builtin();
      root.base_type.is(ElementTypeKind::Builtin) && builtin && builtin->name == "Flickable")
    return true;
  for (const auto& [name, binding] : root.bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    if (starts_with_any(name, {"drop-shadow-", "inner-shadow-"})) return true;
    if (is_named_one_of(name, {"backdrop-blur", "opacity", "cache-rendering-hint", "visible"})) return true;
    if ((name == "height" || name == "width") && binding.expression.ty().is(TypeKind::Percent)) return true;
    if (binding.animation) {
      const PropertyLookupResult found = root.lookup_property(name, PropertyLookupMode::Local);
      const auto visibility = found.property_visibility;
      if (!found.is_valid() || !found.is_local_to_component ||
          (visibility != PropertyVisibility::Private && visibility != PropertyVisibility::Output))
        return true;
    }
  }
  return false;
}

// What of the instance only a flat tree can express.
bool instance_requires_inlining(const Element& instance, const ComponentRc& base) {
  if (!instance.children.empty() || !instance.cleared_slots.empty() || !instance.slot_forwardings.empty()) return true;
  if (base->inherits_popup_window) return true;
  const Element& base_root = *base->root_element;
  for (const auto& [name, binding] : instance.bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    if (name == "clip" || name.starts_with("inner-shadow-")) return true;
    if ((is_named_one_of(name, {"padding", "spacing", "alignment"}) ||
         starts_with_any(name, {"padding-", "spacing-"})) &&
        is_layout(base_root.base_type) && !base_root.is_binding_set(name, false))
      return true;
    if (binding.animation && binding.expression.is<Expression::Invalid>()) return true;
  }
  return false;
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t saturating_multiply(std::size_t a, std::size_t b) {
  return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max() : a * b;
}

class Inliner {
 public:
  Inliner(InliningScope scope, std::unordered_set<const Component*> roots, BuildDiagnostics& diag)
      : scope_(scope), roots_(std::move(roots)), diag_(diag) {}

  // How many instances of each component the walk will inline, so that the
  // last one can adopt the component's trees instead of copying them. Every
  // element of every tree the roots reach counts, also those never inlined
  // (optimized elements, menu item trees, instances the required inlining
  // keeps), so a count is never too low. An instance left in a component's
  // tree comes along with every copy of that tree and may be inlined in each
  // (the children placed into it at a use make it required there): it counts
  // once per use of the component holding it. A component still read after
  // the walk (a root, an export, a typed slot's provider) holds one use more
  // and is never adopted.
  void count_uses(const Document& document, const std::vector<ComponentRc>& roots) {
    std::vector<ComponentRc> pending;
    std::vector<const Component*> order;
    // The instances each reached component's trees hold, by base.
    boost::unordered_flat_map<const Component*, boost::unordered_flat_map<const Component*, std::size_t>> held;
    boost::unordered_flat_map<const Component*, std::size_t> holders;
    std::unordered_set<const Component*> reached;
    auto reach = [&](const ComponentRc& component) {
      if (component && reached.insert(component.get()).second) {
        pending.push_back(component);
        order.push_back(component.get());
      }
    };
    auto pin = [&](const ComponentRc& component) {
      if (!component) return;
      ++uses_[component.get()];
      reach(component);
    };
    for (const ComponentRc& root : roots) pin(root);
    for (const auto& entry : document.exports.entries)
      if (const auto* component = std::get_if<ComponentRc>(&entry.second)) pin(*component);
    const Component* holder = nullptr;
    auto visit = [&](const ElementRc& element, const int&) {
      if (element->base_type.is(ElementTypeKind::Component))
        if (const ComponentRc& base = element->base_type.as_component()) {
          // A repeated or conditional body is copied with its holder's trees.
          if (++held[holder][base.get()] == 1) ++holders[base.get()];
          reach(base);
        }
      pin(element->typed_slot_provider);
      return 0;
    };
    while (!pending.empty()) {
      const ComponentRc component = std::move(pending.back());
      pending.pop_back();
      holder = component.get();
      recurse_elem<int>(component->root_element, 0, visit);
      for (const OptimizedElement& optimized : component->optimized_elements)
        recurse_elem<int>(optimized.element, 0, visit);
      for (const PopupWindow& popup : component->popup_windows) reach(popup.component);
      for (const ComponentRc& item : component->menu_item_tree) reach(item);
    }
    // Holders before what they hold (components never instantiate
    // themselves): a component's uses are final when they are handed on.
    std::vector<const Component*> ready;
    for (const Component* component : order)
      if (!holders.contains(component)) ready.push_back(component);
    // How many copies of each component's trees the walk makes: one per
    // instance, the component's own trees when it has none.
    boost::unordered_flat_map<const Component*, std::size_t> instances;
    auto hand_on = [&](const Component* component, std::size_t copies) {
      auto found = held.find(component);
      if (found == held.end()) return;
      for (const auto& [base, count] : found->second) {
        const std::size_t more = saturating_multiply(count, copies);
        instances[base] = saturating_add(instances[base], more);
        uses_[base] = saturating_add(uses_[base], more);
        if (--holders[base] == 0) ready.push_back(base);
      }
      held.erase(found);
    };
    while (!ready.empty()) {
      const Component* component = ready.back();
      ready.pop_back();
      hand_on(component, std::max<std::size_t>(instances[component], 1));
    }
    // A loop of components inheriting each other was reported by the loader;
    // its members count their instances once.
    while (!held.empty()) hand_on(held.begin()->first, 1);
  }

  // Processing a component again changes nothing, so each is processed once
  // per call: re-walking it at every instance would cost a walk per use.
  void process(const ComponentRc& component) {
    if (!processed_.insert(component.get()).second) return;
    bool holds_rows = false;
    recurse_elem_no_borrow<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      if (holds_list_view_row(*element)) holds_rows = true;
      if (!element->base_type.is(ElementTypeKind::Component)) return 0;
      ComponentRc base = element->base_type.as_component();
      if (!base) return 0;
      process(base);
      if (row_holders_.contains(base.get())) holds_rows = true;
      if (base->parent_element()) return 0;
      if (selected(element, base, component)) inline_element(element, base, component, diag_, transfer(*base));
      return 0;
    });
    // Inlining adds popups while the tree is walked; those count too.
    for (std::size_t i = 0; i < component->popup_windows.size(); ++i) {
      ComponentRc popup = component->popup_windows[i].component;
      process(popup);
      if (row_holders_.contains(popup.get())) holds_rows = true;
    }
    if (holds_rows) row_holders_.insert(component.get());
  }

 private:
  bool selected(const ElementRc& element, const ComponentRc& base, const ComponentRc& component) const {
    if (scope_ == InliningScope::AllComponents) return true;
    if (component_requires_inlining(base)) return true;
    if (instance_requires_inlining(*element, base)) return true;
    if (!component->parent_element() && component->root_element == element) return true;
    return roots_.contains(base.get());
  }

  // A list view's repeated rows get their scrolling call after the required
  // inlining, in every used component, each one reporting a body the user
  // wrote: a component holding rows keeps its trees for that.
  static bool holds_list_view_row(const Element& element) {
    return element.repeated && element.repeated->listview && element.repeated->listview->ensure_row_visible;
  }

  // Adopt on the last counted use; copy when uses were not counted.
  Transfer transfer(const Component& base) {
    auto found = uses_.find(&base);
    if (found == uses_.end()) return Transfer::Copy;
    if (found->second == 0) i_tarno_common::internal_error("a component inlined after its last counted use");
    if (--found->second != 0) return Transfer::Copy;
    if (scope_ == InliningScope::RequiredOnly && row_holders_.contains(&base)) return Transfer::Copy;
    return Transfer::Adopt;
  }

  InliningScope scope_;
  std::unordered_set<const Component*> roots_;
  boost::unordered_flat_map<const Component*, std::size_t> uses_;
  std::unordered_set<const Component*> processed_;
  // Components whose trees hold list-view rows, once processed.
  std::unordered_set<const Component*> row_holders_;
  BuildDiagnostics& diag_;
};

}  // namespace

void inline_element(const ElementRc& instance, const ComponentRc& base, const ComponentRc& component,
                    BuildDiagnostics& diag, Transfer transfer) {
  const std::int32_t delta = priority_delta(*instance);
  const ElementRc& base_root = base->root_element;
  instance->base_type = base_root->base_type;
  take_declarations(*instance, *base_root);

  Mapping mapping;
  mapping.insert(base_root, instance);
  std::vector<ElementRc> new_children;
  new_children.reserve(base_root->children.size());
  for (const ElementRc& child : base_root->children)
    new_children.push_back(duplicate_element_with_mapping(child, mapping, component, delta, transfer));
  RemovedDefaults defaults;
  std::optional<std::vector<ElementRc>> popup_children =
      place_children(instance, base, component, mapping, new_children, defaults, diag);
  instance->children = std::move(new_children);
  instance->debug.insert(instance->debug.end(), base_root->debug.begin(), base_root->debug.end());
  if (instance->base_type.is(ElementTypeKind::Component)) {
    const ComponentRc& owned = instance->base_type.as_component();
    if (owned && owned->parent_element())
      instance->base_type = ElementType::component(duplicate_sub_component(owned, instance, mapping, delta, transfer));
  }

  carry_over_optimized_elements(base, component, mapping, defaults, delta, transfer);
  carry_over_records(instance, base, component, mapping, defaults, delta, transfer);
  MovedIntoPopup moved;
  if (popup_children)
    moved = place_children_into_popup(std::move(*popup_children), instance, base, component, mapping);
  merge_bindings(*instance, *base_root, delta, transfer);
  take_layout_info(*instance, *base_root, diag);
  file_init_code(instance, base, component, mapping, defaults);

  rewrite_copies(component, mapping);
  check_popup_access(component, moved, diag);
  if (transfer == Transfer::Adopt) discard_adopted(*base);
}

void inline_components(Document& document, InliningScope scope, BuildDiagnostics& diag, TakeOver take_over) {
  std::vector<ComponentRc> roots = document.exported_roots();
  if (document.popup_menu_impl) roots.push_back(document.popup_menu_impl);
  std::unordered_set<const Component*> root_set;
  if (scope == InliningScope::RequiredOnly)
    for (const ComponentRc& root : roots) root_set.insert(root.get());
  Inliner inliner(scope, std::move(root_set), diag);
  if (take_over == TakeOver::LastUse) inliner.count_uses(document, roots);
  for (const ComponentRc& root : roots) {
    inliner.process(root);
    InitCode& init = root->init_code;
    std::vector<InitCodeEntry> front;
    for (auto& [offset, entries] : std::exchange(init.inlined_init_code, {}))
      for (InitCodeEntry& entry : entries) front.push_back(std::move(entry));
    init.constructor_code.insert(init.constructor_code.begin(), std::make_move_iterator(front.begin()),
                                 std::make_move_iterator(front.end()));
  }
}

}  // namespace i_tarno_compiler::passes
