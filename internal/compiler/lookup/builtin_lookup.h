// The tail of the chain of unqualified names: the builtin namespaces and the
// global builtin functions and macros, from fixed tables of static names.
//
// Stateless; building an entry allocates nothing. The global functions share
// their rows with the members of Math and the colour macros of Colors, so the
// global and the qualified names reach the same callables.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// A builtin function or macro offered under a name.
struct BuiltinCallableEntry {
  std::string_view name;
  std::variant<BuiltinFunctionKind, BuiltinMacroFunction> target;

  LookupResult result() const;
};

// The 27 global functions, from "mod" to "animation-tick".
std::span<const BuiltinCallableEntry> global_functions();
// The members of Math: the first 21 global functions.
std::span<const BuiltinCallableEntry> math_functions();
// "rgb", "rgba", "hsv", "oklch": the colour macros of Colors.
std::span<const BuiltinCallableEntry> color_functions();

// Offers `entries` in order; true when the visitor stopped the walk.
bool offer_callables(std::span<const BuiltinCallableEntry> entries, EntryVisitor visitor);

// "Colors", "Easing", "Math", "Key", "FontWeight", "TarnoInternal" (only when
// the register exposes internal types), "MouseCursor".
class BuiltinNamespaceLookup final : public LookupObject {
 public:
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

class BuiltinFunctionLookup final : public LookupObject {
 public:
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

}  // namespace i_tarno_compiler
