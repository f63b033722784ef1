// The declared structures and enumerations the program uses, each once, each
// structure after the declared types of its fields; those whose names a
// library provides are recorded as imports from it instead.
#pragma once

#include <optional>

#include "compiler/object_tree/forward.h"
#include "compiler/passes/unique_declared_type_names.h"

namespace i_tarno_compiler::passes {

// Refills the document's list of structures and enumerations. Two different
// declarations still sharing a name here are an internal error: the type
// names were made unique just before.
// With `declared` (what the type names pass met when it renamed nothing),
// the types come from it instead of another walk over the sites.
void collect_structs_and_enums(Document& document, std::optional<passes::DeclaredTypes> declared = std::nullopt);

}  // namespace i_tarno_compiler::passes
