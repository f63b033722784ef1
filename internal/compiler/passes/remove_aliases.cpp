// Three walks: the links are gathered into groups, every reference to a
// removed member is redirected, then each removed member's stored data
// (binding, handlers, declaration) is moved onto the survivor. Lookups are
// keyed by reference identity; everything that is iterated is a vector in
// the order the walk met it, never a hash order.
//
// The removed bindings and declarations leave their maps in one pass per map
// at the end: a fully inlined root holds thousands of members, and erasing
// each one alone would shift the whole map every time.
#include "compiler/passes/remove_aliases.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

// Members in the order they joined, with what the acceptance of a link
// asks of them all, kept up to date as members join: whether one has a
// change handler, and whether they all share one component, and which.
struct AliasSet {
  std::vector<NamedReference> members;
  bool change_handler = false;
  bool one_component = true;
  ComponentRc component;

  bool all_in(const ComponentRc& wanted) const { return one_component && component == wanted; }
};
using AliasSetRc = std::shared_ptr<AliasSet>;

struct CallbackLinks {
  NamedReference target;
  std::vector<NamedReference> callbacks;
};

struct LinkCollection {
  // Flat: a fully inlined root links thousands of members, and no order is
  // read from these.
  boost::unordered_flat_map<NamedReference, AliasSetRc, std::hash<NamedReference>> set_of;
  std::vector<AliasSetRc> sets;
  std::vector<CallbackLinks> callback_links;
  boost::unordered_flat_map<NamedReference, std::size_t, std::hash<NamedReference>> callback_index;

  AliasSetRc find(const NamedReference& reference) const {
    auto it = set_of.find(reference);
    return it == set_of.end() ? nullptr : it->second;
  }
};

struct Removal {
  NamedReference removed;
  NamedReference kept;
  AliasSetRc set;
};

// Members removed from their elements, still present in the maps. Until
// they are erased, a taken binding stays under its key, moved from. No
// reference names a removed member any more, so only a walk over an
// inheritance chain (the same name in the base roots) or a constness walk
// could meet one: the elements such a walk may read are settled before it.
class PendingErasures {
 public:
  void erase_binding(const ElementRc& element, std::string_view name) { of(element).bindings.emplace_back(name); }
  void erase_declaration(const ElementRc& element, std::string_view name) {
    of(element).declarations.emplace_back(name);
  }

  // The base roots the chain from `start` reaches: a lookup there reads only
  // the same name, which `start` itself never has pending.
  void settle_bases_of(const Element& start) {
    walk_inheritance_chain(start, true, [&](const Element& element) {
      if (&element != &start) settle(element);
      return false;
    });
  }
  void settle_all() {
    for (Pending& pending : pending_) settle(pending);
  }

 private:
  struct Pending {
    ElementRc element;
    std::vector<std::string> bindings;
    std::vector<std::string> declarations;
  };

  Pending& of(const ElementRc& element) {
    auto [entry, inserted] = index_.emplace(element.get(), pending_.size());
    if (inserted) pending_.push_back({element, {}, {}});
    return pending_[entry->second];
  }
  void settle(const Element& element) {
    if (auto entry = index_.find(&element); entry != index_.end()) settle(pending_[entry->second]);
  }
  void settle(Pending& pending) {
    erase_names(pending.element->bindings, pending.bindings);
    erase_names(pending.element->property_declarations, pending.declarations);
  }
  template <class Map>
  static void erase_names(Map& map, std::vector<std::string>& names) {
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    auto next = names.cbegin();
    erase_if(map, [&](const auto& entry) {
      while (next != names.cend() && *next < entry.first) ++next;
      return next != names.cend() && *next == entry.first;
    });
    names.clear();
  }

  std::vector<Pending> pending_;
  boost::unordered_flat_map<const Element*, std::size_t> index_;
};

ComponentRc component_of_reference(const NamedReference& reference) {
  return reference.element()->enclosing_component.lock();
}

bool is_in_global(const NamedReference& reference) {
  ComponentRc component = component_of_reference(reference);
  return component && component->is_global();
}

bool has_change_handler(const NamedReference& reference) {
  ElementRc element = reference.element();
  auto it = element->change_callbacks.find(reference.name());
  return it != element->change_callbacks.end() && !it->second.empty();
}

// A binding that gives an implementation: real, and not `Invalid` inside its hook.
bool has_handler(const NamedReference& reference) {
  const BindingExpression* binding = reference.element()->binding(reference.name());
  return binding && !through_debug_hook(binding->expression).is<Expression::Invalid>();
}

bool has_content(const BindingExpression& binding) {
  return is_real_expression(binding.expression) || !binding.two_way_bindings.empty() || binding.animation;
}

// Where a state lowering's condition came from, when the binding is one.
std::optional<SourceLocation> state_change_location(const BindingExpression& binding) {
  const auto* condition = through_debug_hook(binding.expression).as<Expression::Condition>();
  if (!condition || !condition->source_location) return std::nullopt;
  const auto* change = std::get_if<ConditionLocation::StateChange>(&condition->source_location->value);
  if (!change) return std::nullopt;
  return change->location;
}

void push_at_binding(BuildDiagnostics& diag, std::string message, const BindingExpression& binding,
                     DiagnosticLevel level) {
  diag.push_diagnostic({std::move(message), binding.span.value_or(SourceLocation{}), level});
}

void push_at_reference_binding(BuildDiagnostics& diag, std::string message, const NamedReference& reference,
                               DiagnosticLevel level) {
  const BindingExpression* binding = reference.element()->binding(reference.name());
  if (!binding) {
    diag.push_diagnostic({std::move(message), {}, level});
    return;
  }
  push_at_binding(diag, std::move(message), *binding, level);
}

bool is_whole_property_link(const TwoWayBinding& link) {
  const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
  return property && property->field_access.empty();
}

bool is_link_to(const TwoWayBinding& link, const NamedReference& target) {
  const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
  return property && property->property == target;
}

void remove_links_to(BindingExpression& binding, const NamedReference& target) {
  std::erase_if(binding.two_way_bindings, [&](const TwoWayBinding& link) { return is_link_to(link, target); });
}

BindingExpression link_binding(const NamedReference& target) {
  BindingExpression binding(Expression::Invalid{});
  binding.priority = 0;
  binding.two_way_bindings.push_back({TwoWayBinding::Property{target, {}}});
  return binding;
}

void add_member(AliasSet& set, const NamedReference& member) {
  set.change_handler = set.change_handler || has_change_handler(member);
  if (set.members.empty())
    set.component = component_of_reference(member);
  else if (set.component != component_of_reference(member))
    set.one_component = false;
  set.members.push_back(member);
}

void join(LinkCollection& links, const NamedReference& u, const NamedReference& m) {
  AliasSetRc u_set = links.find(u);
  AliasSetRc m_set = links.find(m);
  if (!u_set && !m_set) {
    auto set = std::make_shared<AliasSet>();
    add_member(*set, u);
    add_member(*set, m);
    links.set_of.emplace(u, set);
    links.set_of.emplace(m, set);
    links.sets.push_back(std::move(set));
    return;
  }
  if (!m_set) {
    add_member(*u_set, m);
    links.set_of.emplace(m, u_set);
    return;
  }
  if (!u_set) {
    add_member(*m_set, u);
    links.set_of.emplace(u, m_set);
    return;
  }
  if (u_set == m_set) return;
  for (const NamedReference& member : u_set->members) {
    m_set->members.push_back(member);
    links.set_of[member] = m_set;
  }
  m_set->change_handler = m_set->change_handler || u_set->change_handler;
  m_set->one_component = m_set->one_component && u_set->one_component && m_set->component == u_set->component;
  u_set->members.clear();
}

void note_callback_link(LinkCollection& links, const NamedReference& callback, const NamedReference& target) {
  auto [it, inserted] = links.callback_index.emplace(target, links.callback_links.size());
  if (inserted) links.callback_links.push_back({target, {}});
  std::vector<NamedReference>& callbacks = links.callback_links[it->second].callbacks;
  if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end()) callbacks.push_back(callback);
}

// Asks u, m and the members of their sets, through the sets' summaries.
bool accepts_link(const LinkCollection& links, const NamedReference& u, const NamedReference& m) {
  ComponentRc u_component = component_of_reference(u);
  ComponentRc m_component = component_of_reference(m);
  bool no_change_handler = !has_change_handler(u) && !has_change_handler(m);
  bool one_component = m_component == u_component;
  for (const NamedReference& side : {u, m})
    if (AliasSetRc set = links.find(side)) {
      no_change_handler = no_change_handler && !set->change_handler;
      one_component = one_component && set->all_in(u_component);
    }
  if (u_component == m_component) return no_change_handler || one_component;
  return no_change_handler && (is_in_global(u) || is_in_global(m));
}

void collect_element_links(const ElementRc& element, LinkCollection& links, BuildDiagnostics& diag) {
  for (const auto& [name, binding] : element->bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    for (const TwoWayBinding& link : binding.two_way_bindings) {
      if (!is_whole_property_link(link)) continue;
      const NamedReference& m = std::get<TwoWayBinding::Property>(link.value).property;
      if (m.name() == name && m.try_element() == element) {
        push_at_binding(diag, "Property cannot alias to itself", binding, DiagnosticLevel::Error);
        break;
      }
      NamedReference u = NamedReference::make(element, name);
      // The type alone, as `ty()` gives it, without a full lookup result.
      if (element->lookup_property_type(name, PropertyLookupMode::ByKey).is(TypeKind::Callback))
        note_callback_link(links, u, m);
      if (accepts_link(links, u, m)) join(links, u, m);
    }
  }
}

LinkCollection collect_links(const Document& document, BuildDiagnostics& diag) {
  LinkCollection links;
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
      collect_element_links(element, links, diag);
      return 0;
    });
  });
  return links;
}

void warn_shared_handler_slots(const LinkCollection& links, BuildDiagnostics& diag) {
  for (const CallbackLinks& entry : links.callback_links) {
    if (entry.callbacks.size() < 2) continue;
    if (AliasSetRc set = links.find(entry.target);
        set && std::any_of(set->members.begin(), set->members.end(), has_handler))
      continue;
    for (const NamedReference& callback : entry.callbacks) {
      std::string others;
      for (const NamedReference& other : entry.callbacks) {
        if (other == callback) continue;
        if (!others.empty()) others += ", ";
        others += fmt::format("'{}'", other.name());
      }
      const BindingExpression* binding = callback.element()->binding(callback.name());
      if (!binding) continue;
      push_at_binding(diag,
                      fmt::format("Callback '{}' shares a handler slot with {}, so only one of them can have an "
                                  "implementation",
                                  callback.name(), others),
                      *binding, DiagnosticLevel::Warning);
    }
  }
}

void check_global_callback_implementations(const AliasSet& set, BuildDiagnostics& diag) {
  std::vector<NamedReference> implemented;
  // A member's type is a lookup through its bases: asked last, of the few in a global.
  for (const NamedReference& member : set.members)
    if (is_in_global(member) && member.ty().is(TypeKind::Callback) && has_handler(member))
      implemented.push_back(member);
  if (implemented.size() < 2) return;
  for (const NamedReference& member : implemented)
    push_at_reference_binding(diag, fmt::format("Callback '{}' is implemented in more than one global", member.name()),
                              member, DiagnosticLevel::Error);
}

// Smaller is preferred: a property in a global, then one its element does
// not declare (builtin or inherited), then the smaller id and name. The
// texts are views: the tree keeps the element alive.
auto candidate_key(const NamedReference& reference) {
  ElementRc element = reference.element();
  bool declared = element->property_declarations.contains(reference.name());
  return std::make_tuple(!is_in_global(reference), declared, std::string_view(element->id),
                         std::string_view(reference.name()));
}

bool has_animated_binding(const NamedReference& reference) {
  const BindingExpression* binding = reference.element()->binding(reference.name());
  return binding && binding->animation;
}

void choose_survivors(const LinkCollection& links, std::vector<Removal>& removals, BuildDiagnostics& diag) {
  for (const AliasSetRc& set : links.sets) {
    check_global_callback_implementations(*set, diag);
    if (set->members.empty()) continue;
    NamedReference kept = set->members.front();
    auto kept_key = candidate_key(kept);
    for (std::size_t i = 1; i < set->members.size(); ++i)
      if (auto key = candidate_key(set->members[i]); key < kept_key) {
        kept = set->members[i];
        kept_key = key;
      }
    bool kept_in_global = is_in_global(kept);
    for (const NamedReference& member : set->members) {
      if (member == kept) continue;
      if (kept_in_global && !is_in_global(member) && (has_change_handler(member) || has_animated_binding(member)))
        continue;
      removals.push_back({member, kept, set});
    }
  }
}

// Links that leave the group are rewired to the survivor in the global, so
// the component side still follows it at run time.
void move_links_outside_set(BindingExpression& binding, const AliasSet& set, const NamedReference& kept) {
  std::vector<TwoWayBinding> staying;
  for (TwoWayBinding& link : binding.two_way_bindings) {
    const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
    bool leaves = property && property->field_access.empty() &&
                  std::find(set.members.begin(), set.members.end(), property->property) == set.members.end();
    if (!leaves) {
      staying.push_back(std::move(link));
      continue;
    }
    const NamedReference other = property->property;
    ElementRc element = other.element();
    if (BindingExpression* other_binding = element->binding_mut(other.name())) {
      bool linked = std::any_of(other_binding->two_way_bindings.begin(), other_binding->two_way_bindings.end(),
                                [&](const TwoWayBinding& existing) { return is_link_to(existing, kept); });
      if (!linked) other_binding->two_way_bindings.push_back({TwoWayBinding::Property{kept, {}}});
    } else {
      BindingExpression new_binding(Expression::Invalid{});
      new_binding.priority = 0;
      new_binding.two_way_bindings.push_back({TwoWayBinding::Property{kept, {}}});
      element->set_binding(other.name(), std::move(new_binding));
    }
  }
  binding.two_way_bindings = std::move(staying);
}

// Moves the binding out of its entry, whatever it holds; the entry stays
// until `move_declaration` reuses or erases it.
BindingExpression take_removed_binding(const NamedReference& removed, const NamedReference& kept,
                                       PendingErasures& pending) {
  ElementRc element = removed.element();
  std::optional<BindingExpression> taken;
  if (auto entry = element->bindings.find(removed.name()); entry != element->bindings.end())
    taken.emplace(std::move(entry->second));
  if (taken && !is_synthetic_debug_hook(taken->expression)) return std::move(*taken);
  pending.settle_bases_of(*kept.element());
  BindingExpression binding(Expression::default_value_for_type(kept.ty()));
  const BindingExpression* kept_binding = kept.element()->binding(kept.name());
  binding.priority = !kept_binding || kept_binding->priority == BindingExpression::kMaxPriority
                         ? BindingExpression::kMaxPriority
                         : kept_binding->priority + 1;
  return binding;
}

void merge_removed_binding(const Removal& removal, BindingExpression removed_binding, bool same_component,
                           bool same_side, BuildDiagnostics& diag) {
  const NamedReference& kept = removal.kept;
  ElementRc kept_element = kept.element();
  BindingExpression* kept_binding = kept_element->binding_mut(kept.name());
  if (!kept_binding) {
    if (same_side && has_content(removed_binding)) kept_element->set_binding(kept.name(), std::move(removed_binding));
    return;
  }
  remove_links_to(*kept_binding, kept);
  if (!same_component) {
    kept_binding->merge_with(removed_binding);
    return;
  }
  std::optional<SourceLocation> kept_state = state_change_location(*kept_binding);
  std::optional<SourceLocation> removed_state = state_change_location(removed_binding);
  if (kept_state && removed_state) {
    diag.push_error(fmt::format("'{}' and '{}' are one property because of a two-way binding, so a state can only "
                                "change one of them",
                                kept.name(), removal.removed.name()),
                    *kept_state);
    diag.push_note(fmt::format("'{}' is changed here", removal.removed.name()), *removed_state);
    return;
  }
  bool kept_is_empty = !is_real_expression(kept_binding->expression) && kept_binding->two_way_bindings.empty();
  bool removed_wins = false;
  if (kept_is_empty)
    removed_wins = false;
  else if (kept_state || removed_state)
    removed_wins = removed_state.has_value();
  else
    removed_wins = kept_binding->priority >= removed_binding.priority;
  if (!removed_wins) {
    kept_binding->merge_with(removed_binding);
    return;
  }
  removed_binding.merge_with(*kept_binding);
  *kept_binding = std::move(removed_binding);
}

void move_change_handlers(const NamedReference& removed, const NamedReference& kept) {
  ElementRc removed_element = removed.element();
  auto it = removed_element->change_callbacks.find(removed.name());
  if (it == removed_element->change_callbacks.end()) return;
  std::vector<Expression> handlers = std::move(it->second);
  removed_element->change_callbacks.erase(it);
  std::vector<Expression>& target = kept.element()->change_callbacks[kept.name()];
  for (Expression& handler : handlers) target.push_back(std::move(handler));
}

void mark_as_set(const NamedReference& kept, PendingErasures& pending) {
  pending.settle_bases_of(*kept.element());
  kept.mark_as_set();
}

// Without a declaration the member becomes a link to the survivor, in the
// entry its binding was taken from; otherwise that entry goes.
void move_declaration(const NamedReference& removed, const NamedReference& kept, PendingErasures& pending) {
  ElementRc element = removed.element();
  auto declaration = element->property_declarations.find(removed.name());
  if (declaration == element->property_declarations.end()) {
    if (auto entry = element->bindings.find(removed.name()); entry != element->bindings.end())
      entry->second = link_binding(kept);
    else
      element->set_binding(removed.name(), link_binding(kept));
    pending.settle_all();
    if (!removed.is_constant_impl(false)) mark_as_set(kept, pending);
    return;
  }
  pending.erase_binding(element, removed.name());
  auto analysis = element->property_analysis.find(removed.name());
  bool used_outside = analysis != element->property_analysis.end() &&
                      (analysis->second.is_set_in_derived || analysis->second.is_read_externally);
  if (declaration->second.exposed_in_api || used_outside) {
    declaration->second.alias = kept;
    mark_as_set(kept, pending);
    return;
  }
  pending.erase_declaration(element, removed.name());
  if (analysis == element->property_analysis.end()) return;
  PropertyAnalysis from = analysis->second;
  PropertyAnalysis& into = kept.element()->property_analysis[kept.name()];
  into.is_set |= from.is_set;
  into.is_set_in_derived |= from.is_set_in_derived;
  into.is_read |= from.is_read;
  into.is_read_externally |= from.is_read_externally;
}

void remove_one(const Removal& removal, PendingErasures& pending, BuildDiagnostics& diag) {
  const NamedReference& removed = removal.removed;
  const NamedReference& kept = removal.kept;
  BindingExpression binding = take_removed_binding(removed, kept, pending);
  remove_links_to(binding, kept);
  bool kept_in_global = is_in_global(kept);
  if (kept_in_global) move_links_outside_set(binding, *removal.set, kept);
  bool same_component = component_of_reference(removed) == component_of_reference(kept);
  bool same_side = same_component || (kept_in_global && is_in_global(removed));
  merge_removed_binding(removal, std::move(binding), same_component, same_side, diag);
  move_change_handlers(removed, kept);
  move_declaration(removed, kept, pending);
}

}  // namespace

void remove_aliases(const Document& document, BuildDiagnostics& diag) {
  LinkCollection links = collect_links(document, diag);
  warn_shared_handler_slots(links, diag);
  std::vector<Removal> removals;
  choose_survivors(links, removals, diag);
  if (removals.empty()) return;

  boost::unordered_flat_map<NamedReference, NamedReference, std::hash<NamedReference>> redirect;
  for (const Removal& removal : removals) redirect.emplace(removal.removed, removal.kept);
  document.visit_all_used_components([&](const ComponentRc& component) {
    visit_all_named_references_dyn(component, [&](NamedReference& reference) {
      if (auto it = redirect.find(reference); it != redirect.end()) reference = it->second;
    });
  });

  // Each key once, before sorting: it walks to the element. Views, as the
  // tree keeps the elements alive and nothing renames them meanwhile.
  std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::size_t>> order;
  order.reserve(removals.size());
  for (std::size_t i = 0; i < removals.size(); ++i)
    order.push_back({{removals[i].removed.element()->id, removals[i].removed.name()}, i});
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PendingErasures pending;
  for (const auto& [key, index] : order) remove_one(removals[index], pending, diag);
  pending.settle_all();
}

}  // namespace i_tarno_compiler::passes
