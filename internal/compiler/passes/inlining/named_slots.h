// Where an inlined instance's children go: into the copy of the component's
// `@children` point or named slots, replacing the slot's default content when
// the instance assigns the slot and re-marking it for the enclosing
// component's slot when it does not; into a popup of the component when its
// `@children` lies there. Keeps the enclosing component's own insertion
// points and declared slots on the copies.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/passes/inlining/duplication.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// What one inlining decided about slot default content: which elements were
// removed with the default content of an assigned slot, which slots the
// instance assigns, and which name the kept default content of each
// unassigned slot carries now.
class RemovedDefaults {
 public:
  // Records the element and all its descendants as removed.
  void insert_subtree(const ElementRc& element);
  // The element is default content of a slot the instance assigns.
  bool is_assigned_default(const Element& element) const;
  // The default content of `slot` at `position` of `list`: for an assigned
  // slot, the number of consecutive default elements there, now recorded as
  // removed; for an unassigned one 0, its elements there now marked with
  // `new_name` (unmarked when none).
  std::size_t process_defaults_at(std::vector<ElementRc>& list, std::size_t position, const std::string& slot,
                                  bool assigned, const std::optional<std::string>& new_name);
  // Gives one element (not its descendants) the marking its slot got.
  void remark_kept_default(Element& element) const;
  // The duplicate of `source` was removed; false when it has none.
  bool contains_original(const Mapping& mapping, const ElementRc& source) const;
  bool is_removed(const ElementRc& element) const { return removed_.contains(element.get()); }

 private:
  std::unordered_map<const Element*, ElementRc> removed_;
  std::unordered_set<std::string> assigned_;
  std::map<std::string, std::optional<std::string>> remarked_;
};

// Elements moved into a popup with their descendants, by identity.
using MovedIntoPopup = std::unordered_set<const Element*>;

// Distributes the children of `instance` (an instance of `base` in
// `component`) into `new_children` (the copies of the base root's children)
// and into the copied elements of `mapping`. Takes all of the instance's
// children; reports unknown slots, slots inside popups and children that have
// no place. Gives the children that belong into a popup of `base`, if any.
std::optional<std::vector<ElementRc>> place_children(const ElementRc& instance, const ComponentRc& base,
                                                     const ComponentRc& component, const Mapping& mapping,
                                                     std::vector<ElementRc>& new_children, RemovedDefaults& defaults,
                                                     BuildDiagnostics& diag);

// Inserts `children` at the copy of `base`'s `@children` point inside one of
// its popups; gives the moved elements.
MovedIntoPopup place_children_into_popup(std::vector<ElementRc> children, const ElementRc& instance,
                                         const ComponentRc& base, const ComponentRc& component, const Mapping& mapping);

// Reports each reference from outside the popup to a property of an element
// moved into it, once, at the first place found.
void check_popup_access(const ComponentRc& component, const MovedIntoPopup& moved, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
