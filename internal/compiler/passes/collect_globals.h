// The document's used globals, each after the globals it refers to, and the
// marking of those that a library provides.
#pragma once

#include "compiler/function_ref.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::passes::collect_globals {

// What another pass that walks the same components looks at during the
// collection's walk, so that the two take one walk: each element, and each
// node of its expressions. `component` names the component walked before
// its first element, and again when its walk goes on after that of a
// global it refers to, which starts where it is first referred to. None
// may change the shape of a tree.
struct AlongTheWalk {
  FunctionRef<void(const object_tree::Component&)> component;
  FunctionRef<void(const object_tree::ElementRc&)> element;
  FunctionRef<void(expression_tree::Expression&)> node;
};

// Replaces the document's list of used globals: the exported globals first,
// then those the used components refer to. Every used component (as
// `Document::visit_all_used_components` lists them with the new list) is
// walked, each global once.
void collect_globals(object_tree::Document& document, const AlongTheWalk* along = nullptr);

// Marks the used globals that come from a library: their properties are set
// and read from outside, and each is listed among the library imports under
// its id and under "Inner" followed by its id.
void mark_library_globals(object_tree::Document& document);

}  // namespace i_tarno_compiler::passes::collect_globals
