// The builtin structures, one shared record per identity.
//
// Three process-wide tables, each built on first use from any thread and never
// changed: the public set (identities 0 to 10), the structures of the builtin
// types (built with the builtin enumerations), and the path commands, which are
// derived from the native classes of the element catalogue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

struct FieldDescription {
  i_tarno_compiler::Type ty;
  std::string_view authored_name;  // underscores become hyphens
  std::optional<ConstantExpression> default_value;
};

std::shared_ptr<const i_tarno_compiler::Struct> build_struct(BuiltinStruct identity,
                                                             const std::vector<FieldDescription>& fields);

// The public set, identities 0 to 10.
struct BuiltinStructs {
  std::vector<std::shared_ptr<const i_tarno_compiler::Struct>> records;
  static BuiltinStructs make();
};
const BuiltinStructs& builtin_structs();

// The path commands, identities 16 to 21.
const std::map<BuiltinStruct, std::shared_ptr<const i_tarno_compiler::Struct>>& path_elements();

// The record of the public set or of the builtin types; none for the path
// commands.
std::shared_ptr<const i_tarno_compiler::Struct> find(BuiltinStruct identity);
// The record of any identity.
std::shared_ptr<const i_tarno_compiler::Struct> get(BuiltinStruct identity);

}  // namespace i_tarno_compiler
