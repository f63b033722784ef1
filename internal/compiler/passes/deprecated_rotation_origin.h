// "rotation-origin-x" and "rotation-origin-y" are deprecated: on Text and
// Image they become the element's "transform-origin", elsewhere an error.
#pragma once

#include <memory>
#include <string_view>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::passes {

// `origin` is the property that replaces them ("transform-origin") and
// `origin_type` its structure.
void handle_rotation_origin(const ComponentRc& component, BuildDiagnostics& diag, std::string_view origin,
                            const std::shared_ptr<const Struct>& origin_type);

}  // namespace i_tarno_compiler::passes
