// `TextInputInterface.text-input-focused` exists only at run time: reads
// become `TextInputFocused()` and assignments `SetTextInputFocused(value)`.
#pragma once

#include "compiler/object_tree/element.h"

namespace i_tarno_compiler::passes {

void lower_text_input_interface(const ComponentRc& component);

// Whether the reference names the text-input interface's property; stops
// the program for any other member of that global.
bool is_input_text_focused_prop(const NamedReference& reference);

}  // namespace i_tarno_compiler::passes
