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

namespace i_tarno_compiler::typeregister {
class TypeRegister;
}  // namespace i_tarno_compiler::typeregister

namespace i_tarno_compiler::object_tree {

class SymbolCounters;

// The struct type of an `ObjectType` node: fields sorted by name (the last
// declaration of a repeated name wins). Only a named struct keeps the
// constant defaults of its fields; `counters` must then be given.
langtype::Type type_struct_from_node(const parser::SyntaxNode& object_type, diagnostics::BuildDiagnostics& diag,
                                     const typeregister::TypeRegister& tr, const std::optional<std::string>& name,
                                     const std::shared_ptr<SymbolCounters>& counters);

// Registers the struct of a `StructDeclaration` in `tr` and appends it to `types`.
void declare_struct(const parser::SyntaxNode& node, diagnostics::BuildDiagnostics& diag, typeregister::TypeRegister& tr,
                    std::vector<langtype::Type>& types, const std::shared_ptr<SymbolCounters>& counters);
// Registers the enumeration of an `EnumDeclaration` in `tr` and appends it to `types`.
void declare_enum(const parser::SyntaxNode& node, diagnostics::BuildDiagnostics& diag, typeregister::TypeRegister& tr,
                  std::vector<langtype::Type>& types);

}  // namespace i_tarno_compiler::object_tree
