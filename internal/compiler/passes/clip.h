// "clip" on a Rectangle becomes a `Clip` child that holds the rectangle's
// former children and follows its size and corners; a Path clips by itself;
// any other element cannot clip and gets an error.
#pragma once

#include <string_view>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

void handle_clip(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                 BuildDiagnostics& diag);

// Binds `target`'s `name` to a read of `source`'s when `source` binds it.
void copy_optional_binding(const ElementRc& source, std::string_view name, Element& target);

}  // namespace i_tarno_compiler::passes
