// Qualified names of the values implied by an expected type.
#include "compiler/lookup/type_specific_lookup.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "compiler/experimental_features.h"

namespace i_tarno_compiler::lookup {

namespace {

using langtype::TypeKind;

// The named curves, then the two easing macros, in the order they are offered.
constexpr std::array<std::string_view, 34> kEasingNames = {
    "linear",           "ease-in-quad",     "ease-out-quad",       "ease-in-out-quad", "ease",
    "ease-in",          "ease-in-out",      "ease-out",            "ease-in-quart",    "ease-out-quart",
    "ease-in-out-quart", "ease-in-quint",   "ease-out-quint",      "ease-in-out-quint", "ease-in-expo",
    "ease-out-expo",    "ease-in-out-expo", "ease-in-back",        "ease-out-back",    "ease-in-out-back",
    "ease-in-sine",     "ease-out-sine",    "ease-in-out-sine",    "ease-in-circ",     "ease-out-circ",
    "ease-in-out-circ", "ease-in-elastic",  "ease-out-elastic",    "ease-in-out-elastic", "ease-in-bounce",
    "ease-out-bounce",  "ease-in-out-bounce", "cubic-bezier",      "spring",
};

bool is_enumeration_value(const langtype::Enumeration& enumeration, std::string_view name) {
  return std::find(enumeration.values.begin(), enumeration.values.end(), name) != enumeration.values.end();
}

bool is_cursor_name(const LookupCtx& ctx, std::string_view name) {
  const auto& cursors = typeregister::builtin_types().enumeration(typeregister::BuiltinEnum::BuiltInMouseCursor);
  if (is_enumeration_value(*cursors, name)) return true;
  return name == "custom" && ctx.type_register.feature_enabled(experimental_features::ExperimentalFeature::CustomMouseCursor);
}

}  // namespace

std::optional<std::string> TypeSpecificLookup::qualified_name(const LookupCtx& ctx, std::string_view name) {
  const langtype::Type& expected = ctx.expected_type;
  switch (expected.kind()) {
    case TypeKind::Color:
    case TypeKind::Brush:
      if (!i_tarno_common::color_parsing::named_colors().contains(name)) return std::nullopt;
      return fmt::format("Colors.{}", name);
    case TypeKind::Easing:
      if (std::find(kEasingNames.begin(), kEasingNames.end(), name) == kEasingNames.end()) return std::nullopt;
      return fmt::format("Easing.{}", name);
    case TypeKind::MouseCursor:
      if (!is_cursor_name(ctx, name)) return std::nullopt;
      return fmt::format("MouseCursor.{}", name);
    case TypeKind::Enumeration: {
      const auto& enumeration = expected.enumeration_record();
      if (!is_enumeration_value(enumeration, name)) return std::nullopt;
      return fmt::format("{}.{}", enumeration.name, name);
    }
    default: return std::nullopt;
  }
}

}  // namespace i_tarno_compiler::lookup
