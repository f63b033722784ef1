// The builtin namespaces and the global builtin functions.
#include "compiler/lookup/builtin_lookup.h"

#include <array>

namespace i_tarno_compiler {

namespace {

using F = BuiltinFunctionKind;
using M = BuiltinMacroFunction;

// Rows 0 to 20 are the members of Math, rows 21 to 24 the colour macros.
constexpr std::array<BuiltinCallableEntry, 27> kGlobalFunctions = {{
    {"mod", M::Mod},     {"round", F::Round}, {"ceil", F::Ceil},
    {"floor", F::Floor}, {"clamp", M::Clamp}, {"abs", M::Abs},
    {"sqrt", F::Sqrt},   {"max", M::Max},     {"min", M::Min},
    {"sin", F::Sin},     {"cos", F::Cos},     {"tan", F::Tan},
    {"asin", F::ASin},   {"acos", F::ACos},   {"atan", F::ATan},
    {"atan2", F::ATan2}, {"log", F::Log},     {"ln", F::Ln},
    {"pow", F::Pow},     {"exp", F::Exp},     {"sign", M::Sign},
    {"rgb", M::Rgb},     {"rgba", M::Rgb},    {"hsv", M::Hsv},
    {"oklch", M::Oklch}, {"debug", M::Debug}, {"animation-tick", F::AnimationTick},
}};

// The slices below cut kGlobalFunctions by position, so this count must move with the table. If a
// row were added among the first 21 without raising it, "sign" would slide to index 21, out of
// Math and into the colour slice, and push "oklch" off that slice's end.
constexpr std::size_t kMathCount = 21;
constexpr std::size_t kColorFunctionCount = 4;

struct NamespaceEntry {
  std::string_view name;
  BuiltinNamespace ns;
};

// The offering order: the internal namespace comes before MouseCursor.
constexpr std::array<NamespaceEntry, 7> kNamespaces = {{
    {"Colors", BuiltinNamespace::Colors},
    {"Easing", BuiltinNamespace::Easing},
    {"Math", BuiltinNamespace::Math},
    {"Key", BuiltinNamespace::Key},
    {"FontWeight", BuiltinNamespace::FontWeight},
    {"TarnoInternal", BuiltinNamespace::TarnoInternal},
    {"MouseCursor", BuiltinNamespace::MouseCursor},
}};

}  // namespace

// The target holds one of two enums, so a null from get_if means the macro is held and the
// std::get below finds it.
LookupResult BuiltinCallableEntry::result() const {
  if (const auto* function = std::get_if<BuiltinFunctionKind>(&target))
    return LookupResult::builtin_function(*function);
  return LookupResult::macro(std::get<BuiltinMacroFunction>(target));
}

std::span<const BuiltinCallableEntry> global_functions() { return kGlobalFunctions; }

std::span<const BuiltinCallableEntry> math_functions() { return global_functions().first(kMathCount); }

// Starts at row 21 and takes 4, which leaves "debug" and "animation-tick" out of both slices.
std::span<const BuiltinCallableEntry> color_functions() {
  return global_functions().subspan(kMathCount, kColorFunctionCount);
}

bool offer_callables(std::span<const BuiltinCallableEntry> entries, EntryVisitor visitor) {
  for (const auto& callable : entries) {
    // The result goes in as a callable, so a visitor that needs just the name does not pay for
    // building it.
    if (offer(visitor, callable.name, [&] { return callable.result(); })) return true;
  }
  return false;
}

bool BuiltinNamespaceLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  for (const auto& [name, ns] : kNamespaces) {
    // Skips rather than stops, since "MouseCursor" comes later in the table. A hidden namespace is
    // not listed at all, so did_you_mean_entry cannot propose it either.
    if (ns == BuiltinNamespace::TarnoInternal && !ctx.type_register.expose_internal_types) continue;
    if (offer(visitor, name, [ns = ns] { return LookupResult::builtin_namespace(ns); })) return true;
  }
  return false;
}

bool BuiltinFunctionLookup::for_each_entry(const LookupCtx&, EntryVisitor visitor) const {
  return offer_callables(global_functions(), visitor);
}

}  // namespace i_tarno_compiler
