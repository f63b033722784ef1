// The scopes of implied values and the choice among them by expected type.
#include "compiler/lookup/type_specific_lookup.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "compiler/loader/experimental_features.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Expression;

// Resolves the names that an expected type implies, such as a colour name where a colour or brush
// is wanted. `TypeSpecificLookup` lets `with_implied_scope` pick the scope for the context's
// `expected_type` and then passes it the lookup, the walk or the question for a qualified name. A
// type without implied values yields a null scope, which each of the three turns into an empty
// answer. The easing table and the sorted colours are built once, on first use, and only read
// after that.
struct EasingEntry {
  std::string_view name;
  // None for the two macros at the end.
  std::optional<EasingCurve> curve;
  // Read only when `curve` is empty, so the default has no effect on the named curves.
  BuiltinMacroFunction macro = BuiltinMacroFunction::CubicBezier;
};

// The numbers are the two control points of a curve from (0, 0) to (1, 1). The y values may leave
// that range: the -0.56 of "ease-in-back" makes the curve dip below its start before it rises.
EasingEntry bezier(std::string_view name, float x1, float y1, float x2, float y2) {
  return {name, EasingCurve{EasingCurve::CubicBezier{{x1, y1, x2, y2}}}};
}

// The named curves, then the two easing macros, in the order they are offered.
const std::vector<EasingEntry>& easing_entries() {
  static const std::vector<EasingEntry> entries = {
      {"linear", EasingCurve{EasingCurve::Linear{}}},
      bezier("ease-in-quad", 0.11f, 0, 0.5f, 0),
      bezier("ease-out-quad", 0.5f, 1, 0.89f, 1),
      bezier("ease-in-out-quad", 0.45f, 0, 0.55f, 1),
      bezier("ease", 0.25f, 0.1f, 0.25f, 1),
      bezier("ease-in", 0.42f, 0, 1, 1),
      bezier("ease-in-out", 0.42f, 0, 0.58f, 1),
      bezier("ease-out", 0, 0, 0.58f, 1),
      bezier("ease-in-quart", 0.5f, 0, 0.75f, 0),
      bezier("ease-out-quart", 0.25f, 1, 0.5f, 1),
      bezier("ease-in-out-quart", 0.76f, 0, 0.24f, 1),
      bezier("ease-in-quint", 0.64f, 0, 0.78f, 0),
      bezier("ease-out-quint", 0.22f, 1, 0.36f, 1),
      bezier("ease-in-out-quint", 0.83f, 0, 0.17f, 1),
      bezier("ease-in-expo", 0.7f, 0, 0.84f, 0),
      bezier("ease-out-expo", 0.16f, 1, 0.3f, 1),
      bezier("ease-in-out-expo", 0.87f, 0, 0.13f, 1),
      bezier("ease-in-back", 0.36f, 0, 0.66f, -0.56f),
      bezier("ease-out-back", 0.34f, 1.56f, 0.64f, 1),
      bezier("ease-in-out-back", 0.68f, -0.6f, 0.32f, 1.6f),
      bezier("ease-in-sine", 0.12f, 0, 0.39f, 0),
      bezier("ease-out-sine", 0.61f, 1, 0.88f, 1),
      bezier("ease-in-out-sine", 0.37f, 0, 0.63f, 1),
      bezier("ease-in-circ", 0.55f, 0, 1, 0.45f),
      bezier("ease-out-circ", 0, 0.55f, 0.45f, 1),
      bezier("ease-in-out-circ", 0.85f, 0, 0.15f, 1),
      {"ease-in-elastic", EasingCurve{EasingCurve::EaseInElastic{}}},
      {"ease-out-elastic", EasingCurve{EasingCurve::EaseOutElastic{}}},
      {"ease-in-out-elastic", EasingCurve{EasingCurve::EaseInOutElastic{}}},
      {"ease-in-bounce", EasingCurve{EasingCurve::EaseInBounce{}}},
      {"ease-out-bounce", EasingCurve{EasingCurve::EaseOutBounce{}}},
      {"ease-in-out-bounce", EasingCurve{EasingCurve::EaseInOutBounce{}}},
      {"cubic-bezier", std::nullopt, BuiltinMacroFunction::CubicBezier},
      {"spring", std::nullopt, BuiltinMacroFunction::Spring},
  };
  return entries;
}

LookupResult easing_result(const EasingEntry& entry) {
  // An entry without a curve becomes a macro, because its curve depends on the arguments of the
  // call.
  if (!entry.curve) return LookupResult::macro(entry.macro);
  return LookupResult::expression(Expression::EasingCurve{*entry.curve});
}

LookupResult color_result(std::uint32_t argb) {
  // A double holds every 32-bit integer exactly, so opaque black, 0xFF000000 or 4278190080, passes
  // through the literal unchanged. The cast gives the number its colour type.
  return LookupResult::expression(Expression::Cast{Expression::NumberLiteral{static_cast<double>(argb), Unit::None},
                                                   Type::simple(TypeKind::Color)});
}

// The colour names by bytes, which is the order of the colour table: the map
// itself iterates in an order that changes from run to run.
const std::vector<std::pair<std::string_view, std::uint32_t>>& sorted_colors() {
  static const auto colors = [] {
    const auto& map = i_tarno_common::named_colors();
    // The names are views, not copies, so the text behind the map's keys must outlive this table.
    std::vector<std::pair<std::string_view, std::uint32_t>> sorted(map.begin(), map.end());
    // Pairs compare by name first; names are unique in the map, so the colour values never decide
    // the order.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return colors;
}

// A value is identified by its position in the enumeration's list, so `index` must count from the
// start of the full list, skipped values included.
LookupResult enumeration_value(const std::shared_ptr<const i_tarno_compiler::Enumeration>& enumeration,
                               std::size_t index) {
  return LookupResult::expression(Expression::EnumerationValue{EnumerationValue{index, enumeration}});
}

const std::shared_ptr<const i_tarno_compiler::Enumeration>& builtin_enumeration(BuiltinEnum which) {
  return builtin_types().enumeration(which);
}

LookupResult cursor_result(std::size_t index) {
  // The cursor wraps an enumeration value as an expression instead of being that value itself, so
  // it cannot be built by `enumeration_value` alone.
  Expression value =
      Expression::EnumerationValue{EnumerationValue{index, builtin_enumeration(BuiltinEnum::BuiltInMouseCursor)}};
  return LookupResult::expression(Expression::MouseCursor{
      MouseCursorInner<Expression>{typename MouseCursorInner<Expression>::BuiltIn{std::move(value)}}});
}

// The scope of implied values for `type` with the prefix of their qualified
// names, or none; `visit` is called with it.
template <class Visit>
auto with_implied_scope(const Type& type, Visit&& visit)
    -> std::invoke_result_t<Visit&, const LookupObject*, std::string_view> {
  static const ColorSpecific colors;
  static const EasingSpecific easings;
  static const MouseCursorSpecific cursors;
  switch (type.kind()) {
    case TypeKind::Color:
    // Brushes share the colour scope, so a colour name resolves to a colour expression here too.
    case TypeKind::Brush: return visit(&colors, display_text(BuiltinNamespace::Colors));
    case TypeKind::Easing: return visit(&easings, display_text(BuiltinNamespace::Easing));
    case TypeKind::MouseCursor: return visit(&cursors, display_text(BuiltinNamespace::MouseCursor));
    case TypeKind::Enumeration: {
      // This scope lives on the stack, unlike the static ones above, so `visit` must finish with
      // the pointer before it returns and must not store it.
      EnumerationLookup values(type.shared_enumeration());
      return visit(&values, type.enumeration_record().name);
    }
    // `visit` is called here as well, with a null scope, so each visitor has to test the pointer.
    default: return visit(nullptr, std::string_view());
  }
}

}  // namespace

std::optional<LookupResult> ColorSpecific::lookup(const LookupCtx&, std::string_view name) const {
  const auto& map = i_tarno_common::named_colors();
  // Asks the map directly; the sorted table matters only where order is visible, in the walk.
  auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return color_result(found->second);
}

bool ColorSpecific::for_each_entry(const LookupCtx&, EntryVisitor visitor) const {
  for (const auto& [name, argb] : sorted_colors()) {
    if (offer(visitor, name, [&, argb = argb] { return color_result(argb); })) return true;
  }
  return false;
}

bool EasingSpecific::for_each_entry(const LookupCtx&, EntryVisitor visitor) const {
  for (const auto& easing : easing_entries()) {
    if (offer(visitor, easing.name, [&] { return easing_result(easing); })) return true;
  }
  return false;
}

// Finds "auto" even where the walk below leaves it out: the value is missing from the offered
// names but still resolves when written.
std::optional<LookupResult> EnumerationLookup::lookup(const LookupCtx&, std::string_view name) const {
  const auto& values = enumeration_->values;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == name) return enumeration_value(enumeration_, i);
  return std::nullopt;
}

bool EnumerationLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  // The cross-axis alignment of a flexbox has no "auto" of its own.
  const bool skip_auto = enumeration_ == builtin_enumeration(BuiltinEnum::CrossAxisAlignment) &&
                         ctx.property_name == "cross-axis-alignment";
  const auto& values = enumeration_->values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Skips the name but not its position. For the values auto, start, end, "start" is still
    // offered with index 1, as `enumeration_value` needs.
    if (skip_auto && values[i] == "auto") continue;
    if (offer(visitor, values[i], [&] { return enumeration_value(enumeration_, i); })) return true;
  }
  return false;
}

bool MouseCursorSpecific::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  const auto& values = builtin_enumeration(BuiltinEnum::BuiltInMouseCursor)->values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (offer(visitor, values[i], [&] { return cursor_result(i); })) return true;
  }
  // "custom" is not part of the enumeration, so it is added after the builtin cursors, and only
  // with the feature enabled. Without it the walk ends unstopped.
  if (!ctx.type_register.feature_enabled(ExperimentalFeature::CustomMouseCursor)) return false;
  return offer(visitor, "custom", [] { return LookupResult::macro(BuiltinMacroFunction::CustomMouseCursor); });
}

std::optional<LookupResult> TypeSpecificLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  return with_implied_scope(ctx.expected_type, [&](const LookupObject* scope, std::string_view) {
    return scope ? scope->lookup(ctx, name) : std::nullopt;
  });
}

bool TypeSpecificLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  return with_implied_scope(ctx.expected_type, [&](const LookupObject* scope, std::string_view) {
    return scope && scope->for_each_entry(ctx, visitor);
  });
}

std::optional<std::string> TypeSpecificLookup::qualified_name(const LookupCtx& ctx, std::string_view name) {
  return with_implied_scope(ctx.expected_type,
                            [&](const LookupObject* scope, std::string_view prefix) -> std::optional<std::string> {
                              // The full lookup runs first, so only a name the scope really
                              // resolves gets a prefix. For an expected enumeration E with the
                              // value v, "v" gives "E.v" and an unknown name gives none.
                              if (!scope || !scope->lookup(ctx, name)) return std::nullopt;
                              return fmt::format("{}.{}", prefix, name);
                            });
}

}  // namespace i_tarno_compiler
