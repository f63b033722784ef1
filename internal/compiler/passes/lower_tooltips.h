// A `Tooltip` becomes a `TooltipArea` covering its parent, holding a popup
// window placed at the pointer, holding an instance of the style's
// `ToolTipImpl` with the tooltip's text or custom content. The run time's
// area item tracks hovering and opens and closes the popup.
#pragma once

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every used component of the document; imports `ToolTipImpl` only when a
// tooltip is used.
i_tarno_compiler::Task<Done> lower_tooltips(Document& document, i_tarno_compiler::TypeLoader& loader,
                                            BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
