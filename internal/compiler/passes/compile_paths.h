// A Path's shape, given by path sub-elements (`MoveTo`, `LineTo`, ...) or by
// SVG commands in "commands", becomes one "elements" binding holding path
// data; the sub-elements leave the tree. Literal commands are parsed here,
// so their errors reach the editor and the run time gets ready events; other
// command strings are parsed at run time. A literal "stroke-dash-array"
// becomes a compact dash array.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

void compile_paths(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                   BuildDiagnostics& diag);

// Rejects children added to a Path whose sub-elements were given already,
// through a slot or a derived element. Runs before repeated elements get
// components of their own.
void check_derived_paths(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                         BuildDiagnostics& diag);

// The path sub-element type of `element` among the Path's accepted child
// types; null when it is none.
std::shared_ptr<const BuiltinElement> path_element_type(const Element& element, const BuiltinElement& path);

// The events and points of literal SVG commands, or the parser's error.
tl::expected<Path::Events, std::string> compile_path_from_string_literal(std::string_view commands);

// The element is a Path and it, or a base root, has path sub-elements.
bool declares_path_elements(const Element& element, const BuiltinElement& path);

}  // namespace i_tarno_compiler::passes
