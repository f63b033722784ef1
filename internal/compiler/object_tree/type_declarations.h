// Struct and enum declarations of a document become registered types, and
// object types become struct types, named or inline.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

class SymbolCounters;

// The struct type of an `ObjectType` node: fields sorted by name (the last
// declaration of a repeated name wins). Only a named struct keeps the
// constant defaults of its fields; `counters` must then be given.
Type type_struct_from_node(const SyntaxNode& object_type, BuildDiagnostics& diag, const TypeRegister& tr,
                           const std::optional<std::string>& name, const std::shared_ptr<SymbolCounters>& counters);

// Registers the struct of a `StructDeclaration` in `tr` and appends it to `types`.
void declare_struct(const SyntaxNode& node, BuildDiagnostics& diag, TypeRegister& tr, std::vector<Type>& types,
                    const std::shared_ptr<SymbolCounters>& counters);
// Registers the enumeration of an `EnumDeclaration` in `tr` and appends it to `types`.
void declare_enum(const SyntaxNode& node, BuildDiagnostics& diag, TypeRegister& tr, std::vector<Type>& types);

}  // namespace i_tarno_compiler
