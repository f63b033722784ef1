// The globals of an interpreted document: their storage, made once per root instance, and
// their initialisation (initial values, callback handlers) before any binding of the root
// is installed.
#pragma once

#include <memory>
#include <optional>

#include "core/context/tarno_context.h"
#include "interpreter/instance.h"

namespace tarno_interpreter {

// One instance per global of the unit, properties at their types' defaults; none for a
// builtin global, which the run-time library provides.
std::shared_ptr<GlobalStorage> make_global_storage(std::shared_ptr<const CompilationUnit> unit,
                                                   std::optional<i_tarno_core::context::TarnoContext> context,
                                                   std::shared_ptr<const Resources> resources);

// Installs the initial values and callback handlers of every global without a native
// implementation. The bindings hold the storage weakly.
void initialize_globals(const std::shared_ptr<GlobalStorage>& storage);

}  // namespace tarno_interpreter
