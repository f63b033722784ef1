// Sizes and positions the author left out: an element fills its parent,
// takes its implicit size or keeps an image's aspect ratio, and is centred;
// percentage sizes become fractions of the parent's; elements that are not
// layouts get layout information summed from their children.
//
// Runs once per component right after the layout lowering, which leaves the
// layout cells marked and the layouts' own information in place.
#pragma once

#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// `local_names` names the local variables the pass introduces, unique
// across the whole compilation.
void default_geometry(const ComponentRc& component, BuildDiagnostics& diag, SymbolCounters& local_names);

// The clipped part of an image that sets or reads its image properties
// defaults to the image's size less the clip offset. Runs once per document.
void adjust_image_clip_rects(const Document& document);

// A read of `element`'s property `name`, or 100%: what fills the parent.
bool is_parent_size(const Expression& expression, const ElementRc& element, std::string_view name);

}  // namespace i_tarno_compiler::passes
