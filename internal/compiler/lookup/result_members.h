// The members of a lookup result, one dot at a time: the members of a value,
// the values of an enumeration, the members of a builtin namespace. Callables
// have none.
//
// No member table is stored: entries are built from static names and fixed
// targets as a walk reaches them. Only "color-scheme" (the configured style)
// and the value members (the current node's location) read the context.
#pragma once

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// A result as the scope of its members. Borrows the result.
class ResultLookup final : public LookupObject {
 public:
  explicit ResultLookup(const LookupResult& result) : result_(result) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  const LookupResult& result_;
};

// The members of one builtin namespace.
class NamespaceLookup final : public LookupObject {
 public:
  explicit NamespaceLookup(BuiltinNamespace ns) : ns_(ns) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  BuiltinNamespace ns_;
};

}  // namespace i_tarno_compiler
