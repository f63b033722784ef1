// Suggestions for unknown property names.
//
// Candidates stream from the element's own declarations, its base type's
// property list and the reserved properties into one running choice; the
// choice depends only on distance and text, never on which source listed a
// name first, so duplicates among the sources are harmless.
#include "compiler/object_tree/property_suggestions.h"

#include <array>
#include <utility>

#include "compiler/lookup/did_you_mean.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

std::optional<std::string> css_property_suggestion(std::string_view name, const ElementType& base_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAdvice = {{
      {"gap", "Use spacing instead of gap"},
      {"row-gap", "Use spacing-vertical instead of row-gap"},
      {"column-gap", "Use spacing-horizontal instead of column-gap"},
      {"justify-content", "Use alignment instead of justify-content"},
  }};
  if (base_type.to_string() != "FlexboxLayout") return std::nullopt;
  for (const auto& [css_name, advice] : kAdvice)
    if (css_name == name) return std::string(advice);
  return std::nullopt;
}

std::string Element::did_you_mean_property(std::string_view name) const {
  ClosestName closest(name);
  // Only what a binding may set is worth proposing: callbacks, functions and
  // names that no longer resolve here are skipped.
  auto offer = [&](std::string_view candidate) {
    if (!lookup_property(candidate, PropertyLookupMode::Local).property_type.is_property_type()) return;
    closest.offer(candidate);
  };
  for (const auto& [key, declaration] : property_declarations)
    offer(declaration.written_name ? std::string_view(*declaration.written_name) : std::string_view(key));
  for (const auto& [property, type] : base_type.property_list()) offer(property);
  for (const auto& reserved : reserved_properties()) offer(reserved.name);
  return closest.suggestion();
}

}  // namespace i_tarno_compiler
