// The context of one name lookup during expression resolution: where in the
// element tree the expression stands, which type it should yield, where
// diagnostics go and which counter names compiler-made temporaries.
//
// A context owns its types and its share of the counter, and borrows the
// element scope, the diagnostics and the type register, which must outlive it.
// Single-threaded, like the rest of the compiler.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "compiler/syntax/diagnostics.h"
#include "compiler/langtype.h"
#include "compiler/object_tree.h"
#include "compiler/typeregister.h"

namespace i_tarno_compiler::lookup {

struct LookupCtx {
  // The declared type of the property, callback or function being bound.
  langtype::Type property_type;
  // What the expression now being resolved should yield; it decides which
  // implied values (colours, enumeration values...) a bare name can denote.
  langtype::Type expected_type;
  // The enclosing elements, the component's root first; may be empty.
  std::span<const object_tree::ElementRc> element_scope;
  diagnostics::BuildDiagnostics& diagnostics;
  object_tree::SymbolCountersRc symbol_counters;
  const typeregister::TypeRegister& type_register;
  std::optional<std::string_view> property_name;

  // A context with no element scope and a fresh counter, for a lookup outside
  // any binding; both types are `expected`.
  static LookupCtx empty_context(const typeregister::TypeRegister& type_register,
                                 diagnostics::BuildDiagnostics& diagnostics, langtype::Type expected);

  // False only when the element and the scope's root both still have their
  // components and those differ: private members stay inside a component.
  bool is_local_element(const object_tree::ElementRc& element) const;
};

}  // namespace i_tarno_compiler::lookup
