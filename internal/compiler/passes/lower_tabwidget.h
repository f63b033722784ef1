// A `TabWidget` becomes an instance of the style's `TabWidgetImpl` with a
// tab bar of `TabImpl` buttons as its first child; each `Tab` becomes a plain
// element shown while its tab is current. Everything is connected with
// bindings and two-way links, so later passes see ordinary elements.
#pragma once

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every used component; imports the implementations only when a tab widget
// is used.
i_tarno_compiler::Task<Done> lower_tabwidget(Document& document, i_tarno_compiler::TypeLoader& loader,
                                             BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
