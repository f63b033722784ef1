// "clip" on a Rectangle becomes a `Clip` child that holds the rectangle's
// former children and follows its size and corners; a Path clips by itself;
// any other element cannot clip and gets an error.
#pragma once

#include <string_view>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes::clip {

void handle_clip(const object_tree::ComponentRc& component, const typeregister::TypeRegister& type_register,
                 diagnostics::BuildDiagnostics& diag);

// Binds `target`'s `name` to a read of `source`'s when `source` binds it.
void copy_optional_binding(const object_tree::ElementRc& source, std::string_view name,
                           object_tree::Element& target);

}  // namespace i_tarno_compiler::passes::clip
