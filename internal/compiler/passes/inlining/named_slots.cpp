// Child placement works on copies: the insertion points of the inlined
// component name its own elements, whose duplicates in the mapping receive
// the content. Insertions into one parent are applied in index order, each
// shifting the later ones by what it added and removed.
#include "compiler/passes/inlining/named_slots.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Key under which children without a slot name are grouped, and under which the point that
// receives them stands in the insertion point tables.
constexpr std::string_view kChildren = "@children";

// One insertion still to be applied to a target parent. `insertion_index` counts in the child list
// as it was before this run's insertions. `assigned` is kept apart from `children` because a
// cleared slot is assigned with nothing to add: its default content goes and no element takes its
// place.
struct SlotInsertion {
  std::optional<ChildInsertionPointNode> node;
  std::vector<ElementRc> children;
  std::string name;
  std::size_t insertion_index = 0;
  bool assigned = false;
};

const SyntaxNode& insertion_point_node(const ChildInsertionPointNode& node) {
  return std::visit([](const auto& alternative) -> const SyntaxNode& { return alternative.node; }, node.value);
}

// A point without a node gets the largest offset, so it sorts behind the points with a known place
// in the source when their indices are equal.
std::size_t node_offset(const std::optional<ChildInsertionPointNode>& node) {
  if (!node) return std::numeric_limits<std::size_t>::max();
  return insertion_point_node(*node).span().offset;
}

SourceLocation insertion_point_location(const std::optional<ChildInsertionPointNode>& node) {
  if (!node) return {};
  return insertion_point_node(*node).to_source_location();
}

// The node of the implicit `@children` point: whatever syntax is nearest.
ChildInsertionPointNode implicit_children_node(const ComponentRc& base, const ElementRc& instance,
                                               const ComponentRc& component) {
  // Tried in turn: the base component, its root element, the instance, the enclosing component.
  // Finding none is an internal error, because the point made here must carry a node.
  std::optional<SyntaxNode> node = base->node;
  if (!node && !base->root_element->debug.empty()) node = base->root_element->debug.front().node;
  if (!node && !instance->debug.empty()) node = instance->debug.front().node;
  if (!node) node = component->node;
  if (!node) i_tarno_common::internal_error("Missing syntax node for implicit @children insertion point");
  return ChildInsertionPointNode{ChildInsertionPointNode::DefaultChildrenPlaceHolder{*node}};
}

NameMap<ChildrenInsertionPoint> insertion_point_table(const ComponentRc& base, const ElementRc& instance,
                                                      const ComponentRc& component) {
  // Works on a copy, so the implicit point added below does not show up in `base` itself.
  NameMap<ChildrenInsertionPoint> table = base->child_insertion_points;
  if (table.contains(kChildren)) return table;
  const ElementRc& root = base->root_element;
  auto builtin = root->builtin_type();
  // Only a root whose builtin type is an item gets the implicit point. It lies behind the root's
  // existing children: with three of them the index is 3, which appends. For other roots the table
  // stays without `@children`, and `place_children` reports such children as dropped.
  if (builtin && !builtin->is_non_item_type)
    table.emplace(std::string(kChildren),
                  ChildrenInsertionPoint{root, root->children.size(), implicit_children_node(base, instance, component)});
  return table;
}

bool is_popup_component(const ComponentRc& base, const ComponentRc& candidate) {
  return std::any_of(base->popup_windows.begin(), base->popup_windows.end(),
                     [&](const PopupWindow& popup) { return popup.component == candidate; });
}

// Children that lose their place are dropped; the first one says so, as an
// unknown slot does, so the user learns why they are missing.
void report_dropped(BuildDiagnostics& diag, const std::vector<ElementRc>& dropped, std::string_view slot,
                    const ComponentRc& base) {
  if (dropped.empty()) return;
  if (slot == kChildren)
    diag.push_error(fmt::format("No place for children in '{}'", base->id), *dropped.front());
  else
    diag.push_error(fmt::format("No place for slot '{}' in '{}'", slot, base->id), *dropped.front());
}

// The enclosing component's own insertion points and slots that its root,
// an instance of `base`, inherits.
void take_over_slots(const ElementRc& instance, const ComponentRc& base, const ComponentRc& component,
                     const Mapping& mapping, const NameMap<ChildrenInsertionPoint>& table,
                     const std::map<std::string, std::vector<ElementRc>>& groups,
                     std::set<std::string>& forwarded_slots) {
  for (const DeclaredSlot& slot : base->declared_slots) {
    // An interface slot that the instance fills or clears is used up here and is not passed on.
    // Other slots go on even when they are assigned.
    if (slot.interface && groups.contains(slot.name)) continue;
    // A slot the instance forwards explicitly is left to that forwarding, which may give it
    // another name.
    if (std::any_of(instance->slot_forwardings.begin(), instance->slot_forwardings.end(),
                    [&](const SlotForwarding& forwarding) { return forwarding.base_slot == slot.name; }))
      continue;
    auto point = table.find(slot.name);
    if (point == table.end()) continue;
    // A point whose parent has no duplicate in the mapping, such as one inside a popup, cannot be
    // taken over here.
    ElementRc parent = mapping.find(point->second.parent);
    if (!parent) continue;
    // A point the component already has under this name wins. A new one still carries the base's
    // index; `place_children` replaces it with the final position once the insertions before it
    // are known. Only names entered in `forwarded_slots` get that treatment.
    if (!component->child_insertion_points.contains(slot.name)) {
      component->child_insertion_points.emplace(
          slot.name, ChildrenInsertionPoint{parent, point->second.insertion_index, point->second.node});
      if (!slot.interface) forwarded_slots.insert(slot.name);
    }
    // Checked separately from the point, so the declaration is added even where the component
    // already had a point of that name, and is not added twice.
    const bool declared = std::any_of(component->declared_slots.begin(), component->declared_slots.end(),
                                      [&](const DeclaredSlot& own) { return own.name == slot.name; });
    if (!declared) component->declared_slots.push_back(slot);
  }
}

}  // namespace

void RemovedDefaults::insert_subtree(const ElementRc& element) {
  recurse_elem<int>(element, 0, [&](const ElementRc& node, const int&) {
    // The map takes a share in each element. Lookups go by address, so a removed element has to
    // stay alive or a later element could get its address and count as removed.
    removed_.emplace(node.get(), node);
    return 0;
  });
}

bool RemovedDefaults::is_assigned_default(const Element& element) const {
  // Answers from what `process_defaults_at` has recorded so far, so it is meaningful only after
  // the slot's insertion has been processed.
  return element.default_content_of_slot && assigned_.contains(*element.default_content_of_slot);
}

std::size_t RemovedDefaults::process_defaults_at(std::vector<ElementRc>& list, std::size_t position,
                                                 const std::string& slot, bool assigned,
                                                 const std::optional<std::string>& new_name) {
  // Counts the run of elements marked with this slot, starting exactly at `position`. In [a, d1,
  // d2, b] with d1 and d2 marked, position 1 gives 2 and position 0 gives 0. An unmarked element
  // ends the run.
  std::size_t count = 0;
  while (position + count < list.size() && list[position + count]->default_content_of_slot == slot) ++count;
  if (assigned) {
    // Recorded even when the run is empty, so that `is_assigned_default` also recognises marked
    // elements outside this list. The elements themselves stay in `list`; the caller erases as
    // many as the returned count.
    assigned_.insert(slot);
    for (std::size_t i = 0; i < count; ++i) insert_subtree(list[position + i]);
    return count;
  }
  // A null name is stored as well: `remark_kept_default` tells a slot whose marking is to be
  // cleared (entry without a name) from a slot it knows nothing of (no entry, marking left alone).
  remarked_.insert_or_assign(slot, new_name);
  for (std::size_t i = 0; i < count; ++i) list[position + i]->default_content_of_slot = new_name;
  return 0;
}

void RemovedDefaults::remark_kept_default(Element& element) const {
  if (!element.default_content_of_slot) return;
  auto found = remarked_.find(*element.default_content_of_slot);
  if (found != remarked_.end()) element.default_content_of_slot = found->second;
}

bool RemovedDefaults::contains_original(const Mapping& mapping, const ElementRc& source) const {
  ElementRc duplicate = mapping.find(source);
  return duplicate && is_removed(duplicate);
}

std::optional<std::vector<ElementRc>> place_children(const ElementRc& instance, const ComponentRc& base,
                                                     const ComponentRc& component, const Mapping& mapping,
                                                     std::vector<ElementRc>& new_children, RemovedDefaults& defaults,
                                                     BuildDiagnostics& diag) {
  NameMap<ChildrenInsertionPoint> table = insertion_point_table(base, instance, component);

  std::map<std::string, std::vector<ElementRc>> groups;
  // Empties the instance's own list. The children are held by the groups from here on, in their
  // source order within each group.
  for (ElementRc& child : std::exchange(instance->children, {})) {
    std::string key = child->slot_name ? normalize_identifier(*child->slot_name) : std::string(kChildren);
    groups[std::move(key)].push_back(std::move(child));
  }
  // A cleared slot becomes an empty group, which later counts as assigned and so removes the
  // default content. `try_emplace` leaves a group that already has children untouched.
  for (const std::string& name : std::exchange(instance->cleared_slots, {}))
    groups.try_emplace(normalize_identifier(name));

  std::set<std::string> forwarded_slots;
  // Has to run while `groups` is complete, since the loop over the table below erases each group
  // it uses, and before the insertions, which correct the points added here.
  if (component->root_element == instance)
    take_over_slots(instance, base, component, mapping, table, groups, forwarded_slots);

  for (auto group = groups.begin(); group != groups.end();) {
    // `@children` stays even when the table lacks it, so that it reaches `report_dropped` below
    // and gets the message about missing place instead of the one about an unknown slot.
    if (group->first == kChildren || table.contains(group->first)) {
      ++group;
      continue;
    }
    for (const ElementRc& element : group->second)
      diag.push_error(fmt::format("Unknown slot '{}' in '{}'", group->first, base->id), *element);
    group = groups.erase(group);
  }

  // One base slot may be forwarded under several names. The first names its kept default content;
  // all of them are considered when the component's points are moved.
  std::map<std::string, std::vector<std::string>> forwarding;
  for (const SlotForwarding& slot : instance->slot_forwardings)
    forwarding[normalize_identifier(slot.base_slot)].push_back(normalize_identifier(slot.forwarded_slot));

  std::optional<std::vector<ElementRc>> popup_children;
  // Target parents in the order the table first names them.
  std::vector<std::pair<ElementRc, std::vector<SlotInsertion>>> pending;
  // Every point with a duplicate parent yields an insertion, even without children, because its
  // default content must be re-marked and the component's points moved all the same.
  for (const auto& [name, point] : table) {
    std::vector<ElementRc> children;
    bool assigned = false;
    if (auto group = groups.find(name); group != groups.end()) {
      children = std::move(group->second);
      assigned = true;
      groups.erase(group);
    }
    // A parent with a duplicate lies in the copied tree. Without one, the point belongs to another
    // component, and only children that need a place there matter.
    if (ElementRc target = mapping.find(point.parent)) {
      auto entry = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == target; });
      if (entry == pending.end()) entry = pending.insert(pending.end(), {target, {}});
      entry->second.push_back({point.node, std::move(children), name, point.insertion_index, assigned});
      continue;
    }
    if (children.empty()) continue;
    ComponentRc owner = point.parent->enclosing_component.lock();
    if (!owner) i_tarno_common::internal_error("an insertion point outside a live component");
    if (!is_popup_component(base, owner)) {
      report_dropped(diag, children, name, base);
      continue;
    }
    // Handed back instead of placed, because the popup's elements have no duplicates in the
    // mapping yet; `place_children_into_popup` needs them.
    if (name == kChildren) {
      popup_children = std::move(children);
      continue;
    }
    diag.push_error(fmt::format("The slot '{}' cannot appear in a PopupWindow", name),
                    insertion_point_location(point.node));
  }
  // Unknown slots are gone and each group named by the table was taken out above, so only
  // `@children` without a point can be left.
  for (const auto& [name, children] : groups) report_dropped(diag, children, name, base);

  for (auto& [target, insertions] : pending) {
    // Insertions must run from front to back for the running offset to hold. Points at the same
    // index follow their order in the source, then their names, so the result is deterministic.
    std::stable_sort(insertions.begin(), insertions.end(), [](const SlotInsertion& a, const SlotInsertion& b) {
      if (a.insertion_index != b.insertion_index) return a.insertion_index < b.insertion_index;
      const std::size_t a_offset = node_offset(a.node), b_offset = node_offset(b.node);
      if (a_offset != b_offset) return a_offset < b_offset;
      return a.name < b.name;
    });
    // The copies of the base root's children are still in `new_children`, while the instance's own
    // list was emptied above. Other targets already hold their copied children.
    std::vector<ElementRc>& list = target == instance ? new_children : target->children;
    // What the earlier insertions added minus what they removed. Example: in [t, d1, d2, f], a
    // slot at index 1 replaces its defaults d1 and d2 with x, giving [t, x, f] and offset -1. A
    // slot at index 3 then inserts y at position 2, giving [t, x, y, f].
    std::ptrdiff_t offset = 0;
    for (SlotInsertion& insertion : insertions) {
      const std::ptrdiff_t signed_position = static_cast<std::ptrdiff_t>(insertion.insertion_index) + offset;
      // Tested while signed: a negative position cast to an unsigned type would become a huge one.
      if (signed_position < 0 || static_cast<std::size_t>(signed_position) > list.size())
        i_tarno_common::internal_error("an insertion position beyond the end of the children");
      const auto position = static_cast<std::size_t>(signed_position);
      const bool forwarded = forwarded_slots.contains(insertion.name);
      const auto forwards = forwarding.find(insertion.name);
      // Stays null for a slot that is not passed on in any way; its kept default content then
      // loses the marking and becomes ordinary children.
      std::optional<std::string> new_name;
      if (forwarded)
        new_name = insertion.name;
      else if (forwards != forwarding.end() && !forwards->second.empty())
        new_name = forwards->second.front();
      // Must come before the erase: it reads the defaults from the list and records them, and its
      // count is the length of the range to erase.
      const std::size_t removed =
          defaults.process_defaults_at(list, position, insertion.name, insertion.assigned, new_name);
      const std::size_t added = insertion.children.size();
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(position),
                 list.begin() + static_cast<std::ptrdiff_t>(position + removed));
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), insertion.children.begin(),
                  insertion.children.end());

      auto& points = component->child_insertion_points;
      if (forwarded) {
        // Replaces the base's index, entered by `take_over_slots`, with the position after earlier
        // insertions.
        if (auto own = points.find(insertion.name); own != points.end())
          own->second = ChildrenInsertionPoint{target, position, insertion.node};
      } else {
        // The component's own points that lay among the instance's children move along with those
        // children. If such a point stood at index 1 and the children went in at position 2, it is
        // now index 3 of `target`. It applies to the point of the same name and to those this slot
        // is forwarded to.
        for (auto& [key, point] : points) {
          if (point.parent != instance) continue;
          const bool forwarded_here = forwards != forwarding.end() && std::find(forwards->second.begin(),
                                                                                forwards->second.end(),
                                                                                key) != forwards->second.end();
          if (key != insertion.name && !forwarded_here) continue;
          point = ChildrenInsertionPoint{target, point.insertion_index + position, insertion.node};
        }
      }
      // When the component's root is the instance and the component has no `@children` point,
      // later children of the component go behind the ones just added: position 2 with three added
      // gives 5.
      if (!points.contains(kChildren) && component->root_element == instance && insertion.name == kChildren)
        points.emplace(std::string(kChildren), ChildrenInsertionPoint{target, position + added, insertion.node});
      offset += static_cast<std::ptrdiff_t>(added) - static_cast<std::ptrdiff_t>(removed);
    }
  }
  return popup_children;
}

MovedIntoPopup place_children_into_popup(std::vector<ElementRc> children, const ElementRc& instance,
                                         const ComponentRc& base, const ComponentRc& component,
                                         const Mapping& mapping) {
  auto point = base->child_insertion_points.find(kChildren);
  if (point == base->child_insertion_points.end())
    i_tarno_common::internal_error("children for a popup without its @children point");
  // Requires the popup to have been duplicated into `mapping` since `place_children` ran, which
  // hands children back only when this parent had no duplicate.
  ElementRc target = mapping.find(point->second.parent);
  if (!target) i_tarno_common::internal_error("the @children point of a popup has no duplicate");
  MovedIntoPopup moved;
  // The whole subtree changes owner, because its elements now belong to the popup's component.
  // Recording the descendants too lets `check_popup_access` recognise each of them by address.
  for (const ElementRc& child : children)
    recurse_elem<int>(child, 0, [&](const ElementRc& element, const int&) {
      element->enclosing_component = target->enclosing_component;
      moved.insert(element.get());
      return 0;
    });
  const std::size_t index = point->second.insertion_index;
  if (index > target->children.size())
    i_tarno_common::internal_error("an insertion position beyond the end of the children");
  target->children.insert(target->children.begin() + static_cast<std::ptrdiff_t>(index), children.begin(),
                          children.end());
  auto& points = component->child_insertion_points;
  // The component's own points inside the instance follow the children into the popup, shifted by
  // the index at which these were inserted. Only values change, so the iteration stays valid.
  for (auto& [name, own] : points)
    if (own.parent == instance) own = ChildrenInsertionPoint{target, own.insertion_index + index, point->second.node};
  if (points.empty())
    points.emplace(std::string(kChildren), ChildrenInsertionPoint{target, index, point->second.node});
  return moved;
}

void check_popup_access(const ComponentRc& component, const MovedIntoPopup& moved, BuildDiagnostics& diag) {
  if (moved.empty()) return;
  // Keyed by the address of the shared inner part, so handles that share it count as one reference
  // and give one error.
  std::unordered_set<const void*> reported;
  auto check = [&](const NamedReference& reference, const SourceLocation& location) {
    if (!moved.contains(reference.element().get())) return;
    if (!reported.insert(&reference.inner()).second) return;
    diag.push_error(fmt::format("Access to property '{}' which is inlined into a PopupWindow via @children is forbidden",
                                reference.debug_string()),
                    location);
  };
  recurse_elem_no_borrow<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    // References made by the moved elements themselves come from inside the popup and are allowed.
    if (moved.contains(element.get())) return 0;
    const SourceLocation at = element->to_source_location();
    // Expressions come first because they offer a more exact location than the element. The second
    // visit catches the remaining named references at the element's location, and `reported` keeps
    // it from repeating an error.
    visit_element_expressions_with_location(element, at,
                                            [&](const Expression& expression, const SourceLocation& location) {
                                              if (const auto* property = expression.as<Expression::PropertyReference>())
                                                check(property->reference, location);
                                            });
    visit_all_named_references_in_element_dyn(element, [&](NamedReference& reference) { check(reference, at); });
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
