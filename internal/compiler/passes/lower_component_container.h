// Every `ComponentContainer` gets the placeholder child that stands for the
// component it embeds at run time: a conditional element that never
// instantiates, marked as the component placeholder. Content the container
// cannot hold is reported.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

void lower_component_container(Document& document, const i_tarno_compiler::TypeRegister& tr, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
