// A `RadioGroup` becomes an instance of the style's `RadioGroupImpl` and each
// `RadioButton` child one of `RadioButtonImpl`, wired to the group: its index,
// the group's enabled state and current index, its grid cell by the group's
// orientation, and handlers that forward selection and focus to the group.
#pragma once

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every used component; imports the implementations only when a radio
// group is used.
i_tarno_compiler::Task<Done> lower_radiogroup(Document& document, i_tarno_compiler::TypeLoader& loader,
                                              BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
