// The context of one name lookup during expression resolution: where in the
// element tree the expression stands, which arguments and local variables are
// in scope, which type it should yield, where diagnostics go and which counter
// names compiler-made temporaries.
//
// A context owns its vectors, its types, the probe and its share of the
// counter; it borrows the element scope, the diagnostics, the type register,
// the type loader and the indexes, which must outlive it. Scopes only read it;
// its owner changes it between lookups. Single-threaded, like the rest of the
// compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
class TypeLoader;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

class IdIndex;
class TypeNameIndex;

// One local variable as the resolving pass stores it: "local_" and the
// declared name (the editor features store the declared name alone).
struct LocalVariable {
  std::string stored_name;
  Type type;
};

struct LookupCtx {
  // The syntax the context was built for, when it has one; member functions
  // copy it as their base node and value members take their location from it.
  std::optional<NodeOrToken> current_node;
  // Parameter names of the callback or function whose body is resolved.
  std::vector<std::string> argument_names;
  // One vector per open code block, outermost first, each in declaration order.
  std::vector<std::vector<LocalVariable>> local_variable_scopes;
  // The declared type of the property, callback or function being bound.
  Type property_type;
  // What the expression now being resolved should yield; it decides which
  // implied values (colours, enumeration values...) a bare name can denote.
  Type expected_type;
  // When set: a byte offset, and the expected type of the innermost
  // expression resolved so far that covers it.
  std::optional<std::pair<std::uint32_t, Type>> expected_type_probe;
  // The enclosing elements, the component's root first, the element whose
  // binding is resolved last; may be empty.
  std::span<const ElementRc> element_scope;
  BuildDiagnostics& diagnostics;
  SymbolCountersRc symbol_counters;
  const TypeRegister& type_register;
  std::optional<std::string_view> property_name;
  const TypeLoader* type_loader = nullptr;
  // Resolving pass only: the value of the expression being resolved is thrown away.
  bool result_discarded = false;
  // Ids of the scope's component, indexed once for all its bindings; without
  // one, id lookups walk the element tree.
  IdIndex* id_index = nullptr;
  // The register's type names and enumeration values, listed once for all
  // the lookups of a document; without one, each walk lists them again.
  TypeNameIndex* type_names = nullptr;
  // How many expression forms the resolving pass is inside; it bounds the
  // pass's call stack.
  std::size_t nesting_depth = 0;

  // A context with no element scope, no loader and a fresh counter, for a
  // lookup outside any binding; both types are `expected`.
  static LookupCtx empty_context(const TypeRegister& type_register, BuildDiagnostics& diagnostics, Type expected);

  // Runs `body` with `expected_type` replaced by `type`, and puts the old one
  // back afterwards.
  template <class F>
  decltype(auto) with_expected_type(Type type, F&& body) {
    // The types trade places by swapping: a move-assignment from the record
    // makes GCC's optimiser report its payload as maybe uninitialised.
    struct Restore {
      LookupCtx& ctx;
      Type saved;
      ~Restore() { ctx.expected_type.swap(saved); }
    } restore{*this, std::move(type)};
    expected_type.swap(restore.saved);
    return std::forward<F>(body)(*this);
  }

  // Whether the element belongs to the component of the scope's root, so its
  // private members may be used. True for an empty scope; false when the
  // element, the root or either's component is gone: a private member must
  // not leak because its owner could not be identified.
  bool is_local_element(const ElementRc& element) const;

  // Where `current_node` stands, for the calls that members build; none
  // without a node.
  std::optional<SourceLocation> current_location() const;

  // Starts recording the expected type of the innermost expression covering
  // `offset`, with the current expected type until one is resolved.
  void set_expected_type_probe(std::uint32_t offset);

  // For the resolving pass, at the start of each expression: when a probe is
  // set and `node` (extended back over the blanks and comments right before
  // it) covers the probe's offset, the probe takes the current expected type.
  void update_expected_type_probe(const SyntaxNode& node);
};

}  // namespace i_tarno_compiler
