// The members of `Platform` exist only at run time or are known now: reads
// of its properties become builtin calls or constants (the style name, the
// preview's mock-data flag), calls of its functions become builtin calls.
#pragma once

#include <string_view>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes {

void lower_platform(const ComponentRc& component, const i_tarno_compiler::TypeLoader& loader);

// Whether the reference's element is the `Platform` global.
bool is_platform(const NamedReference& reference);
// Whether the element is the root of the `Platform` global.
bool is_platform_element(const Element& element);

// The style name without one trailing "-dark" or "-light".
std::string_view style_name_without_scheme(std::string_view style);

}  // namespace i_tarno_compiler::passes
