// Distinct declarations of structures and enumerations that the program uses
// get distinct names (one keeps the plain name, the others are numbered), and
// a type the main document exports only under another name takes that name;
// every place that holds one of these types is rewritten to the new value.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/function_ref.h"
#include "compiler/object_tree/forward.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::passes {

// Where a declared type can be held: types, and the structure and
// enumeration handles of struct literals and enumeration values.
struct TypeSiteVisitor {
  i_tarno_common::FunctionRef<void(Type&)> type;
  i_tarno_common::FunctionRef<void(std::shared_ptr<const Struct>&)> structure;
  i_tarno_common::FunctionRef<void(std::shared_ptr<const Enumeration>&)> enumeration;
};

// Every type site: the types of the export table (first, or last with
// `exports_last`), then, for each used component with its repeater, popup and
// menu item components, the types of its declarations and those its
// expressions carry (parameters, locals, casts, min and max, arrays, struct
// literals, enumeration values).
void visit_type_sites(Document& document, bool exports_last, const TypeSiteVisitor& visitor);

// Each name of a declared type the sites hold, with the first type met
// under it in site order.
using DeclaredTypes = std::map<std::string, Type>;

// Renames as described above and records the numbered names and the export
// aliases in the document's used types. When nothing was renamed, the sites
// still hold what the walk met: their declared types are the result, so that
// the type collection need not walk them again.
std::optional<DeclaredTypes> assign_unique_declared_type_names(Document& document);

}  // namespace i_tarno_compiler::passes
