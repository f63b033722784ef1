// The later steps of reading an element body, private to element_body*.cpp:
// each reads the direct children of one kind of the element's node, in
// source order, on the element still under construction.
#pragma once

#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

void declare_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr);
void connect_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag);
void attach_animations(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr);
void register_change_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
