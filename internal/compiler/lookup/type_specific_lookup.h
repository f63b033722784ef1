// The values that the expected type of an expression implies: a colour name
// where a colour or brush is expected, an easing curve where an easing is, a
// cursor shape where a mouse cursor is, and the values of the expected
// enumeration. The same scopes hold the members of the namespaces Colors,
// Easing and MouseCursor and the values of an enumeration named by its type.
//
// Stateless; the fixed tables are built once per process and only read
// afterwards. Colours are walked in the order of the colour table, never in
// the named-colour map's order, so listings are the same in every run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// The named colours, as colour-typed casts of their packed value.
class ColorSpecific final : public LookupObject {
 public:
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// The named easing curves, then the macros "cubic-bezier" and "spring".
class EasingSpecific final : public LookupObject {
 public:
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// The values of one enumeration, in index order. The walk leaves out "auto"
// of the cross-axis alignment when the property bound is the one that has no
// such value; `lookup` still finds it.
class EnumerationLookup final : public LookupObject {
 public:
  explicit EnumerationLookup(const std::shared_ptr<const i_tarno_compiler::Enumeration>& enumeration)
      : enumeration_(enumeration) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  const std::shared_ptr<const i_tarno_compiler::Enumeration>& enumeration_;
};

// The builtin cursor shapes, then the "custom" macro when its experimental
// feature is on.
class MouseCursorSpecific final : public LookupObject {
 public:
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// The implied values of the context's expected type, through the one of the
// scopes above that it chooses; nothing for other types.
class TypeSpecificLookup final : public LookupObject {
 public:
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

  // "Colors.red", "Easing.ease-in", "MouseCursor.pointer" or "{Enum}.{value}"
  // for a `name` (normalised, compared exactly) that the context's expected
  // type implies; none for any other name or type.
  static std::optional<std::string> qualified_name(const LookupCtx& ctx, std::string_view name);
};

}  // namespace i_tarno_compiler
