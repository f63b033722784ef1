// The item that stands in for a native class the registry does not hold (the qt style's
// platform widgets): drawn empty, but with a store for every property and callback the
// class declares, so that what the design says of them (a button's text, a check box's
// checked state, their accessible labels) lives on.
#pragma once

#include <memory>

#include "compiler/types/native_class.h"
#include "interpreter/erased_item.h"

namespace tarno_interpreter {

// A fresh stand-in for an item of `cls`, every property at its declared constant default
// (else its type's) and no callback handled.
std::shared_ptr<ErasedItem> make_stand_in_item(std::shared_ptr<const i_tarno_compiler::NativeClass> cls);

}  // namespace tarno_interpreter
