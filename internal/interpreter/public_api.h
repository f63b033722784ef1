// The checks behind the interpreter's outward face: public members found by their names
// as users write them (dashes and underscores alike), values from outside checked against
// the declared type and coerced where the type allows, and the globals exported by name.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "compiler/llr/item_tree.h"
#include "compiler/types/langtype.h"
#include "interpreter/instance.h"
#include "interpreter/value.h"

namespace tarno_interpreter::public_api {

// The entry of `name` after normalisation; null when there is none.
const i_tarno_compiler::llr::PublicProperty* find_public_property(
    const i_tarno_compiler::llr::PublicProperties& properties, std::string_view name);

// Whether the type names a stored value (not a callback, function or model of items).
bool is_property_type(const i_tarno_compiler::Type& type);

// Whether `value` fits `type`. A structure is coerced in place: missing fields get their
// type's default; an undeclared field rejects it (possibly after rewriting some fields).
bool check_and_coerce(Value& value, const i_tarno_compiler::Type& type);

// The exported global named `name` (or by an alias): its index in the unit; none for a
// name no exported global has. Builtin globals are skipped unless `with_builtin`.
std::optional<std::size_t> find_exported_global(const CompilationUnit& unit, std::string_view name,
                                                bool with_builtin = false);

// The public member `property` of the exported global `global` and the instance holding
// it; none when either is unknown or the global is builtin.
std::optional<std::pair<const i_tarno_compiler::llr::PublicProperty*, std::shared_ptr<GlobalInstance>>> resolve_global(
    const GlobalStorage& storage, const CompilationUnit& unit, std::string_view global, std::string_view property);

// The global that really holds a public member of `global` (it may forward to another
// global) and the member's index there.
std::optional<std::pair<std::shared_ptr<GlobalInstance>, i_tarno_compiler::llr::LocalMemberIndex>>
resolve_global_property(const GlobalStorage& storage, std::shared_ptr<GlobalInstance> global,
                        const i_tarno_compiler::llr::PublicProperty& property);

}  // namespace tarno_interpreter::public_api
