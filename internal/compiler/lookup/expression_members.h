// The members of a value after a dot: the members of a referenced element,
// struct fields, and the fixed member tables of strings, arrays, key
// combinations, numbers (with and without unit), colours and images.
//
// Which members a value offers follows from its static type, computed once per
// call. Every entry that needs the receiver holds its own deep copy, made only
// when the entry's result is asked for: walks that compare or collect names
// copy nothing. Nothing here reports a diagnostic.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// A value as the scope of its members. Borrows the receiver.
class ExpressionLookup final : public LookupObject {
 public:
  explicit ExpressionLookup(const i_tarno_compiler::Expression& receiver) : receiver_(receiver) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  const i_tarno_compiler::Expression& receiver_;
};

// Builds the member entry of one builtin bound to a receiver: a member
// function or member macro whose base is a copy of the receiver and whose base
// node is the context's current node.
class MemberEntryBuilder {
 public:
  explicit MemberEntryBuilder(LookupResultCallable member) : member_(std::move(member)) {}
  LookupResult operator()(const i_tarno_compiler::Expression& receiver, const LookupCtx& ctx) const;

 private:
  LookupResultCallable member_;
};

MemberEntryBuilder builtin_member_function_generator(BuiltinFunction function);
MemberEntryBuilder member_macro_generator(BuiltinMacroFunction macro);

}  // namespace i_tarno_compiler
