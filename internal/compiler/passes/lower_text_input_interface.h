// `TextInputInterface.text-input-focused` exists only at run time: reads
// become `TextInputFocused()` and assignments `SetTextInputFocused(value)`.
#pragma once

#include "compiler/object_tree/element.h"

namespace i_tarno_compiler::passes::lower_text_input_interface {

void lower_text_input_interface(const object_tree::ComponentRc& component);

// Whether the reference names the text-input interface's property; stops
// the program for any other member of that global.
bool is_input_text_focused_prop(const namedreference::NamedReference& reference);

}  // namespace i_tarno_compiler::passes::lower_text_input_interface
