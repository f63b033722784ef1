// The default lookup of a scope, chains of scopes and the default chain.
#include "compiler/lookup/lookup_object.h"

#include <array>

#include "compiler/lookup/builtin_lookup.h"
#include "compiler/lookup/scopes.h"
#include "compiler/lookup/type_specific_lookup.h"

namespace i_tarno_compiler {

// Returning true at the first match ends the walk, so a later entry of the same name is never
// reached. What `walk` itself returns is not needed: `found` stays empty if nothing matched.
std::optional<LookupResult> first_named(std::string_view name, i_tarno_common::FunctionRef<bool(EntryVisitor)> walk) {
  std::optional<LookupResult> found;
  walk([&](const LookupEntry& entry) {
    if (entry.name() != name) return false;
    found = entry.result();
    return true;
  });
  return found;
}

std::optional<LookupResult> LookupObject::lookup(const LookupCtx& ctx, std::string_view name) const {
  return first_named(name, [&](EntryVisitor visitor) { return for_each_entry(ctx, visitor); });
}

// Asks each scope's own `lookup` instead of walking its entries, so a scope that overrides it with
// a direct search keeps that advantage.
std::optional<LookupResult> LookupChain::lookup(const LookupCtx& ctx, std::string_view name) const {
  for (const LookupObject* scope : scopes_)
    if (auto found = scope->lookup(ctx, name)) return found;
  return std::nullopt;
}

// A stop must be passed on at once, or the visitor would be called again by the next scope. Names
// are not deduplicated: one known to two scopes is handed out twice, while `lookup` yields only
// the first.
bool LookupChain::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  for (const LookupObject* scope : scopes_)
    if (scope->for_each_entry(ctx, visitor)) return true;
  return false;
}

namespace {

// The scopes of `default_lookup` in their order; the element ids come fourth.
constexpr std::size_t kScopesBeforeIds = 3;

const std::array<const LookupObject*, 9>& default_scopes() {
  static const LocalVariableLookup locals;
  static const ArgumentsLookup arguments;
  static const SpecialIdLookup special_ids;
  static const IdLookup ids;
  static const InScopeLookup in_scope;
  static const LookupType types;
  static const BuiltinNamespaceLookup namespaces;
  static const TypeSpecificLookup implied_values;
  static const BuiltinFunctionLookup functions;
  // The order is the precedence: a local variable hides an element id of the same name.
  // `reaches_ids` relies on the first `kScopesBeforeIds` entries being exactly those ahead of
  // `ids`, so inserting a scope there means changing the constant too.
  static const std::array<const LookupObject*, 9> scopes = {&locals, &arguments,  &special_ids,    &ids,      &in_scope,
                                                            &types,  &namespaces, &implied_values, &functions};
  return scopes;
}

}  // namespace

const LookupObject& default_lookup() {
  // The chain keeps only a span, which stays valid because the array it views is itself a
  // function-local static.
  static const LookupChain chain(default_scopes());
  return chain;
}

// True does not mean that such an id exists, only that none of the earlier scopes knows the name.
bool reaches_ids(const LookupCtx& ctx, std::string_view name) {
  const auto& scopes = default_scopes();
  for (std::size_t i = 0; i < kScopesBeforeIds; ++i)
    if (scopes[i]->lookup(ctx, name)) return false;
  return true;
}

}  // namespace i_tarno_compiler
