// A property as seen from the component whose bindings are analysed: the
// instantiating elements that lead down to the property's component, and the
// property itself. Paths compare and hash by the identity of their elements
// and of their reference, never by names: two instances of one component are
// two paths to the same binding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// A path borrowed for the length of a call: what the reads report and the
// walk passes down, so that a read copies no element handle and no reference.
// The elements and the reference belong to the caller.
struct PathView {
  std::span<const ElementRc> elements;
  const NamedReference* prop;

  bool operator==(const PathView& other) const {
    return *prop == *other.prop && std::ranges::equal(elements, other.elements);
  }
};

// Where a path lands when named from another path's context (`relative`):
// the leading instances of that context kept, and the element that stands
// for the path's first element there (`moved` when that is another
// element). `unchanged` when the path stays as it is.
struct Rerooting {
  bool unchanged = true;
  bool moved = false;
  std::size_t kept = 0;
  ElementRc element;
};
Rerooting reroot(std::span<const ElementRc> context, PathView other);
// The same for a path that starts at `first`: its first instance when it goes
// `through_instances`, else the element of its property.
Rerooting reroot(std::span<const ElementRc> context, const ElementRc& first, bool through_instances);

struct PropertyPath {
  // Each entry instantiates a sub-component; empty when no component
  // boundary is crossed.
  std::vector<ElementRc> elements;
  NamedReference prop;

  explicit PropertyPath(NamedReference prop) : prop(std::move(prop)) {}
  PropertyPath(std::vector<ElementRc> elements, NamedReference prop)
      : elements(std::move(elements)), prop(std::move(prop)) {}

  explicit PropertyPath(PathView view) : elements(view.elements.begin(), view.elements.end()), prop(*view.prop) {}

  bool operator==(const PropertyPath& other) const { return elements == other.elements && prop == other.prop; }
  PathView view() const { return {elements, &prop}; }

  // `other`, expressed from the element whose binding or reference produced
  // it, named from this path's context instead: the longest prefix of this
  // path whose last instance contains the property's element is kept, and a
  // component's root is replaced by the element instantiating it. Paths into
  // globals stay as they are.
  PropertyPath relative(PathView other) const;
  PropertyPath relative(const PropertyPath& other) const { return relative(other.view()); }
};

struct PropertyPathHash {
  std::size_t operator()(const PropertyPath& path) const;
};

// Whether `element` is in `component` directly or inside a repeated or
// conditional sub-tree of it, to any depth.
bool check_that_element_is_in_the_component(const ElementRc& element, const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
