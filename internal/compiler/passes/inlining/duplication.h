// Copies of element trees, sub-components and popups for inlining, and the
// rewriting that points references of the copies at the copies. Duplicating
// copies references as they are; only once the caller has rewritten every
// reference and expression of the new elements through the same mapping is
// the copy correct. Nothing here reports a diagnostic: a broken invariant is
// an internal error.
//
// Trees are walked with stacks of their own, and the components owned by
// repeated elements inside a copied tree are copied from a work list, so the
// depth of a tree costs no call depth.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/function_ref.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes {

// Which duplicate stands for which source element during one inlining step,
// by identity of the source. Entries are only added; adding a source again
// replaces its duplicate. Iteration follows insertion, never addresses, so
// the rewriting it drives is the same in every run.
class Mapping {
 public:
  void insert(const ElementRc& source, ElementRc duplicate);
  // The duplicate of `source`; null when it has none.
  ElementRc find(const Element* source) const;
  // The same without taking a share in it, for the rewriting that looks up
  // every reference; valid until the next insertion.
  const ElementRc* duplicate_of(const Element* source) const;
  // The same, null also where `source` is its own duplicate: an adopted
  // element keeps its place, and whatever names it is right as it stands.
  const ElementRc* moved_to(const Element* source) const;
  ElementRc find(const ElementRc& source) const { return find(source.get()); }
  bool empty() const { return moved_.empty() && kept_.empty(); }
  // Every duplicate once, the latest for each source, in insertion order.
  std::vector<ElementRc> duplicates() const;

 private:
  struct Entry {
    ElementRc source;  // kept alive so its address stays its own
    ElementRc duplicate;
  };
  std::vector<Entry> entries_;
  // Positions in `entries_` of the sources with another duplicate, and of
  // those that are their own (adopted), apart: the rewriting asks only the
  // first, which adopting keeps to a handful. Flat: an instance of a large
  // component adds thousands of entries.
  boost::unordered_flat_map<const Element*, std::size_t> moved_;
  boost::unordered_flat_map<const Element*, std::size_t> kept_;
};

// How a tree reaches its new place: copied, or taken over by a component's
// last instance. Adopting changes the source elements in place as their copies
// would differ from them (depth, priorities, owning component, own grid
// cells) and records each as its own duplicate, so the same rewriting makes
// it correct; the source component must not be read again afterwards.
enum class Transfer : std::uint8_t { Copy, Adopt };

// `priority + delta` held within the bounds of a signed 32-bit number.
std::int32_t add_priority(std::int32_t priority, std::int32_t delta);

// A copy of `source` and its subtree belonging to `root_component`: bindings
// with their priority shifted by `delta`, animation elements duplicated,
// components owned by repeated elements duplicated with their new owners,
// `inline_depth` raised by one. Every copied element, animation elements
// included, is recorded in `mapping`, children before their parent.
ElementRc duplicate_element_with_mapping(const ElementRc& source, Mapping& mapping, const ComponentRc& root_component,
                                         std::int32_t delta, Transfer transfer = Transfer::Copy);

// A copy of the component owned by `new_parent`, with its tree, optimized
// elements, popups, timers and menu item trees; its records already point at
// their copies.
ComponentRc duplicate_sub_component(const ComponentRc& source, const ElementRc& new_parent, Mapping& mapping,
                                    std::int32_t delta, Transfer transfer = Transfer::Copy);

// A copy of the popup record whose component is duplicated with the
// duplicate of its owner as owner; `x`, `y` and `is_open` are left for the
// caller to rewrite.
PopupWindow duplicate_popup(const PopupWindow& popup, Mapping& mapping, std::int32_t delta,
                            Transfer transfer = Transfer::Copy);

// Names the duplicate's property when the element has another element as
// its duplicate. Stops the program when the element is gone.
void fixup_reference(NamedReference& reference, const Mapping& mapping);

// Every element handle in the expression tree (element, repeater and layout
// references) names its duplicate when it has one.
void fixup_element_references(Expression& expression, const Mapping& mapping);
// The same for the handles of one node, not of its children.
void fixup_element_handles(Expression& node, const Mapping& mapping);

// The grid's elements name their duplicates and each gets a fresh cell of
// its own, whose repeated-row templates name the duplicates too.
void fixup_grid_layout(std::vector<GridLayoutElement>& elements, const Mapping& mapping);

// Copies of `entries` with references rewritten through `mapping`, owned by
// the duplicate of their owner, or `fallback_owner` when it has none. An
// entry whose live owner `skip_owner` accepts is left out.
std::vector<InitCodeEntry> carry_over_init_code(const std::vector<const InitCodeEntry*>& entries,
                                                const Mapping& mapping,
                                                i_tarno_common::FunctionRef<bool(const ElementRc& owner)> skip_owner,
                                                const ElementRc& fallback_owner);

}  // namespace i_tarno_compiler::passes
