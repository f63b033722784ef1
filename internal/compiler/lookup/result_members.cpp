// Members of lookup results and the member tables of the builtin namespaces.
#include "compiler/lookup/result_members.h"

#include <array>

#include "compiler/loader/typeloader.h"
#include "compiler/lookup/builtin_lookup.h"
#include "compiler/lookup/expression_members.h"
#include "compiler/lookup/keys_lookup.h"
#include "compiler/lookup/type_specific_lookup.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Expression;
using F = BuiltinFunctionKind;

struct FontWeight {
  std::string_view name;
  double weight;
};

// Table order is the order in which a walk offers the names.
constexpr std::array<FontWeight, 9> kFontWeights = {{
    {"thin", 100},
    {"extra-light", 200},
    {"light", 300},
    {"normal", 400},
    {"medium", 500},
    {"semi-bold", 600},
    {"bold", 700},
    {"extra-bold", 800},
    {"black", 900},
}};

// Members read as values: calls without arguments, written without parentheses.
struct InternalValue {
  std::string_view name;
  F function;
};

constexpr std::array<InternalValue, 2> kInternalValues = {{
    {"accent-color", F::AccentColor},
    {"use-24-hour-format", F::Use24HourFormat},
}};

// Unlike the values above, these are offered as callables, so naming one does not yet build a
// call.
constexpr std::array<BuiltinCallableEntry, 6> kInternalFunctions = {{
    {"month-day-count", F::MonthDayCount},
    {"month-offset", F::MonthOffset},
    {"format-date", F::FormatDate},
    {"date-now", F::DateNow},
    {"valid-date", F::ValidDate},
    {"parse-date", F::ParseDate},
}};

// The call node is complete as it stands, with an empty argument list, and takes its location from
// the context's current node, or has none without one.
LookupResult value_call(F function, const LookupCtx& ctx) {
  return LookupResult::expression(
      Expression::FunctionCall{{i_tarno_compiler::Callable::Builtin{function}}, {}, ctx.current_location()});
}

// A light or dark variant of a style fixes the colour scheme at compile
// time; any other style leaves it to the run time.
LookupResult color_scheme(const LookupCtx& ctx) {
  // The style can be missing in two ways: no loader gives a null pointer, a loader without a
  // configured style gives an empty optional. Both end in the run-time call below.
  const std::optional<std::string>* style = ctx.type_loader ? &ctx.type_loader->config.style : nullptr;
  if (style && *style) {
    // Only the suffix counts, hyphen included: "abc-dark" gives "dark", while "abc" or a bare
    // "dark" gives an empty scheme and falls through to the run-time call.
    std::string_view scheme = (*style)->ends_with("-light") ? "light" : (*style)->ends_with("-dark") ? "dark" : "";
    if (!scheme.empty()) {
      // The result is dereferenced below without a test, so the `ColorScheme` enumeration has to
      // keep values named "light" and "dark".
      auto value = try_value_from_string(builtin_types().enumeration(BuiltinEnum::ColorScheme), scheme);
      return LookupResult::expression(Expression::EnumerationValue{*value});
    }
  }
  return value_call(F::ColorScheme, ctx);
}

// Each group is offered only if the visitor has not stopped in the one before, and the last call's
// answer becomes the answer of the whole walk.
bool offer_internal_members(const LookupCtx& ctx, EntryVisitor visitor) {
  if (offer(visitor, "color-scheme", [&] { return color_scheme(ctx); })) return true;
  for (const auto& value : kInternalValues)
    if (offer(visitor, value.name, [&] { return value_call(value.function, ctx); })) return true;
  return offer_callables(kInternalFunctions, visitor);
}

bool offer_font_weights(EntryVisitor visitor) {
  for (const auto& [name, weight] : kFontWeights) {
    // The init-capture copies the number into an ordinary variable, as not every compiler accepts
    // capturing a structured binding directly.
    bool stop = offer(visitor, name, [weight = weight] {
      return LookupResult::expression(Expression::NumberLiteral{weight, Unit::None});
    });
    if (stop) return true;
  }
  return false;
}

}  // namespace

std::optional<LookupResult> NamespaceLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  if (ns_ == BuiltinNamespace::Colors) {
    // One hash probe for the colours before the four macros.
    if (auto color = ColorSpecific().lookup(ctx, name)) return color;
    // Colours are asked first and callables second, the same order as in `for_each_entry`; the two
    // must agree, or a name present in both would resolve differently from what a walk shows
    // first.
    return first_named(name, [](EntryVisitor visitor) { return offer_callables(color_functions(), visitor); });
  }
  // The qualified call picks the base version, which walks this object's `for_each_entry`; an
  // unqualified one would recurse into this override.
  return LookupObject::lookup(ctx, name);
}

bool NamespaceLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  switch (ns_) {
    case BuiltinNamespace::Colors:
      // The short circuit keeps the callables from being offered once the visitor has stopped
      // among the colours. The temporary scope lives until the full expression ends, so it
      // outlasts its walk.
      return ColorSpecific().for_each_entry(ctx, visitor) || offer_callables(color_functions(), visitor);
    case BuiltinNamespace::Easing: return EasingSpecific().for_each_entry(ctx, visitor);
    case BuiltinNamespace::Math: return offer_callables(math_functions(), visitor);
    case BuiltinNamespace::Key: return KeysLookup().for_each_entry(ctx, visitor);
    case BuiltinNamespace::FontWeight: return offer_font_weights(visitor);
    case BuiltinNamespace::MouseCursor: return MouseCursorSpecific().for_each_entry(ctx, visitor);
    case BuiltinNamespace::TarnoInternal: return offer_internal_members(ctx, visitor);
  }
  return false;
}

// Dispatches on what the part before the dot turned out to be. For `FontWeight.bold` the result
// holds a namespace, so `NamespaceLookup` walks the weight table and yields the number 700 without
// a unit. `ExpressionLookup` only borrows the expression, which `result_` keeps alive during the
// call.
std::optional<LookupResult> ResultLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  if (const auto* value = result_.as<LookupResult::Expression>())
    return ExpressionLookup(value->expression).lookup(ctx, name);
  if (const auto* enumeration = result_.as<LookupResult::Enumeration>())
    return EnumerationLookup(enumeration->enumeration).lookup(ctx, name);
  if (const auto* ns = result_.as<LookupResult::Namespace>()) return NamespaceLookup(ns->ns).lookup(ctx, name);
  // What remains is a callable, which has no members.
  return std::nullopt;
}

// Has to tell the same alternatives apart as `lookup`, so that the names a walk offers are those
// that resolve.
bool ResultLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  if (const auto* value = result_.as<LookupResult::Expression>())
    return ExpressionLookup(value->expression).for_each_entry(ctx, visitor);
  if (const auto* enumeration = result_.as<LookupResult::Enumeration>())
    return EnumerationLookup(enumeration->enumeration).for_each_entry(ctx, visitor);
  if (const auto* ns = result_.as<LookupResult::Namespace>())
    return NamespaceLookup(ns->ns).for_each_entry(ctx, visitor);
  return false;
}

}  // namespace i_tarno_compiler
