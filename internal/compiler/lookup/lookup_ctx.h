// The context of one name lookup during expression resolution: where in the
// element tree the expression stands, which type it should yield, where
// diagnostics go and which counter names compiler-made temporaries.
//
// A context owns its types and its share of the counter, and borrows the
// element scope, the diagnostics and the type register, which must outlive it.
// Single-threaded, like the rest of the compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/langtype.h"
#include "compiler/object_tree.h"
#include "compiler/typeregister.h"

namespace i_tarno_compiler::typeloader {
class TypeLoader;
}  // namespace i_tarno_compiler::typeloader

namespace i_tarno_compiler::lookup {

struct LookupCtx {
  LookupCtx(langtype::Type property_type, langtype::Type expected_type,
            std::span<const object_tree::ElementRc> element_scope, diagnostics::BuildDiagnostics& diagnostics,
            object_tree::SymbolCountersRc symbol_counters, const typeregister::TypeRegister& type_register,
            std::optional<std::string_view> property_name = std::nullopt)
      : property_type(std::move(property_type)),
        expected_type(std::move(expected_type)),
        element_scope(element_scope),
        diagnostics(diagnostics),
        symbol_counters(std::move(symbol_counters)),
        type_register(type_register),
        property_name(property_name) {}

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
  // The parameters of the callback or function whose body is resolved, in
  // declaration order, normalised; their types are those of `property_type`.
  std::vector<std::string> argument_names;
  // One list per open code block, outermost first, of (stored name, type) in
  // declaration order.
  std::vector<std::vector<std::pair<std::string, langtype::Type>>> local_variable_scopes;
  // The syntax the context was built for, when it has one.
  std::optional<parser::NodeOrToken> current_node;
  // Set only by editor tools: (byte offset, the expected type of the innermost
  // expression resolved so far that covers the offset).
  std::optional<std::pair<std::uint32_t, langtype::Type>> expected_type_probe;
  // For resolving relative paths; null where no loader is at hand.
  typeloader::TypeLoader* type_loader = nullptr;
  // The value of the expression being resolved is thrown away. Each resolver
  // takes it and clears it; only blocks, parentheses and conditional branches
  // hand it on.
  bool result_discarded = false;
  // How many expression forms the resolver is inside; it bounds the resolver's
  // call stack.
  std::size_t nesting_depth = 0;

  // A context with no element scope and a fresh counter, for a lookup outside
  // any binding; both types are `expected`.
  static LookupCtx empty_context(const typeregister::TypeRegister& type_register,
                                 diagnostics::BuildDiagnostics& diagnostics, langtype::Type expected);

  // False only when the element and the scope's root both still have their
  // components and those differ: private members stay inside a component.
  bool is_local_element(const object_tree::ElementRc& element) const;

  // Runs `resolve` with `type` as the expected type, then puts the previous
  // one back, whatever `resolve` did to the field meanwhile.
  template <class Resolve>
  decltype(auto) with_expected_type(langtype::Type type, Resolve&& resolve) {
    langtype::Type saved = std::exchange(expected_type, std::move(type));
    struct Restore {
      LookupCtx& ctx;
      langtype::Type& saved;
      ~Restore() { ctx.expected_type = std::move(saved); }
    } restore{*this, saved};
    return resolve(*this);
  }

  // Starts recording the expected type at `offset`, from the current one.
  void set_expected_type_probe(std::uint32_t offset) { expected_type_probe.emplace(offset, expected_type); }
};

}  // namespace i_tarno_compiler::lookup
