// A property as seen from the component whose bindings are analysed: the
// instantiating elements that lead down to the property's component, and the
// property itself. Paths compare and hash by the identity of their elements
// and of their reference, never by names: two instances of one component are
// two paths to the same binding.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::passes::binding_analysis {

using namedreference::NamedReference;
using object_tree::ComponentRc;
using object_tree::ElementRc;

struct PropertyPath {
  // Each entry instantiates a sub-component; empty when no component
  // boundary is crossed.
  std::vector<ElementRc> elements;
  NamedReference prop;

  explicit PropertyPath(NamedReference prop) : prop(std::move(prop)) {}
  PropertyPath(std::vector<ElementRc> elements, NamedReference prop)
      : elements(std::move(elements)), prop(std::move(prop)) {}

  bool operator==(const PropertyPath& other) const { return elements == other.elements && prop == other.prop; }

  // `other`, expressed from the element whose binding or reference produced
  // it, named from this path's context instead: the longest prefix of this
  // path whose last instance contains the property's element is kept, and a
  // component's root is replaced by the element instantiating it. Paths into
  // globals stay as they are.
  PropertyPath relative(const PropertyPath& other) const;
};

struct PropertyPathHash {
  std::size_t operator()(const PropertyPath& path) const;
};

// Whether `element` is in `component` directly or inside a repeated or
// conditional sub-tree of it, to any depth.
bool check_that_element_is_in_the_component(const ElementRc& element, const ComponentRc& component);

}  // namespace i_tarno_compiler::passes::binding_analysis
