// The interface of every scope a name is looked up in, and the default chain
// of scopes for unqualified names.
//
// A scope answers two questions: what one name stands for (`lookup`), and
// every name it knows, in its fixed order (`for_each_entry`, for completion
// and suggestions). A walk hands out each entry's name at once and builds the
// entry's result only when the callback asks for it, so a walk that only
// compares or collects names copies nothing. Scopes never change the element
// tree and never report a diagnostic: a name found nowhere is an empty answer.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/function_ref.h"
#include "compiler/lookup/lookup_ctx.h"
#include "compiler/lookup/lookup_result.h"

namespace i_tarno_compiler {

// One entry of a walk. Valid only during the callback it is handed to.
class LookupEntry {
 public:
  LookupEntry(std::string_view name, i_tarno_common::FunctionRef<LookupResult()> build) : name_(name), build_(build) {}

  std::string_view name() const { return name_; }
  // A fresh result, owned by the caller; each call builds another.
  LookupResult result() const { return build_(); }

 private:
  std::string_view name_;
  i_tarno_common::FunctionRef<LookupResult()> build_;
};

// Answers true to stop the walk.
using EntryVisitor = i_tarno_common::FunctionRef<bool(const LookupEntry&)>;

// Hands the entry (`name`, results made by `build`) to `visitor`; what it
// answers. `build` lives until the call returns, which a `LookupEntry` made
// from a temporary lambda would not.
template <class Build>
bool offer(EntryVisitor visitor, std::string_view name, Build&& build) {
  return visitor(LookupEntry(name, build));
}

// The result of the first entry named `name` (byte for byte) that `walk`
// hands out; only that entry's result is built.
std::optional<LookupResult> first_named(std::string_view name, i_tarno_common::FunctionRef<bool(EntryVisitor)> walk);

class LookupObject {
 public:
  virtual ~LookupObject() = default;

  // The result for `name` (compared byte for byte), or none. By default the
  // first entry of the walk with that name.
  virtual std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const;
  // Hands every entry to `visitor` in the scope's order until it answers
  // true; returns whether it did.
  virtual bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const = 0;
};

// A chain of scopes: the first that knows a name wins, and a walk hands out
// the entries of each scope in turn. Borrows its scopes.
class LookupChain final : public LookupObject {
 public:
  explicit LookupChain(std::span<const LookupObject* const> scopes) : scopes_(scopes) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  std::span<const LookupObject* const> scopes_;
};

// The scopes of unqualified names: local variables, arguments, special ids,
// element ids, members in scope, type names, builtin namespaces, values
// implied by the expected type, global builtin functions. Process-wide and
// stateless.
const LookupObject& default_lookup();

// Whether `default_lookup` asks the element ids about `name`: no local
// variable, argument or special id answers it first.
bool reaches_ids(const LookupCtx& ctx, std::string_view name);

// A walk whose callback answers with an optional value: the first value
// answered, or none when every call answered none.
template <class Visitor>
auto find_entry(const LookupObject& scope, const LookupCtx& ctx, Visitor&& visitor)
    -> std::invoke_result_t<Visitor&, const LookupEntry&> {
  std::invoke_result_t<Visitor&, const LookupEntry&> answer;
  scope.for_each_entry(ctx, [&](const LookupEntry& entry) {
    answer = visitor(entry);
    return answer.has_value();
  });
  return answer;
}

}  // namespace i_tarno_compiler
