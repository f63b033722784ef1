// Colours, cursor width, window background and default font family of the
// builtin text and window elements come from the style's `Palette` and
// `StyleMetrics` where the document sets none. Only elements based on such a
// builtin directly are touched; the defaults are the weakest bindings.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Every element of the component and of its repeated and conditional
// sub-components, popups and menu item trees. `style_metrics` and `palette`
// are the style's global components.
void apply_default_properties_from_style(const ComponentRc& component, const ComponentRc& style_metrics,
                                         const ComponentRc& palette);

}  // namespace i_tarno_compiler::passes
