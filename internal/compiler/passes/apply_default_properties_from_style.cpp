// The style defaults, one table per builtin.
#include "compiler/passes/apply_default_properties_from_style.h"

#include <optional>
#include <string_view>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Walks a component's elements and gives builtin text and window elements fallback bindings that
// refer to properties of two style globals. Constant tables, picked by the builtin's name, pair
// each property with its source and an optional conversion. The entry point bundles the globals'
// root elements once, and each visited element then goes through table selection and row-by-row
// binding.
enum class Global { Palette, StyleMetrics };

// Without a `cast` the bare reference becomes the binding. The views point at string literals, so
// rows can be `constexpr`.
struct DefaultProperty {
  std::string_view property;
  Global global;
  std::string_view global_property;
  std::optional<TypeKind> cast;
};

constexpr DefaultProperty kText[] = {{"color", Global::Palette, "foreground", TypeKind::Brush}};
constexpr DefaultProperty kTextInput[] = {
    {"text-cursor-width", Global::StyleMetrics, "text-cursor-width", std::nullopt},
    {"color", Global::Palette, "foreground", std::nullopt},
    {"selection-background-color", Global::Palette, "selection-background", TypeKind::Color},
    {"selection-foreground-color", Global::Palette, "selection-foreground", TypeKind::Color},
};
constexpr DefaultProperty kStyledText[] = {
    {"default-color", Global::Palette, "foreground", TypeKind::Brush},
    {"selection-background-color", Global::Palette, "selection-background", TypeKind::Color},
    {"selection-foreground-color", Global::Palette, "selection-foreground", TypeKind::Color},
};
constexpr DefaultProperty kWindowBackground = {"background", Global::Palette, "background", TypeKind::Brush};
constexpr DefaultProperty kWindowFont = {"default-font-family", Global::StyleMetrics, "default-font-family",
                                         TypeKind::String};

// Holds references to the components' `root_element` handles, so it must not outlive those
// components.
struct Globals {
  const ElementRc& style_metrics;
  const ElementRc& palette;
};

// For a `Text`, the row in `kText` yields `color` bound to a `Brush` cast around a reference to
// `foreground` on the palette root.
void apply(const ElementRc& element, const DefaultProperty& row, const Globals& globals) {
  const ElementRc& global = row.global == Global::Palette ? globals.palette : globals.style_metrics;
  auto make_default = [&]() -> Expression {
    Expression reference = Expression::PropertyReference{NamedReference::make(global, row.global_property)};
    if (!row.cast) return reference;
    return Expression::Cast{std::move(reference), Type::simple(*row.cast)};
  };
  // A state-dependent binding gets the default as its innermost fallback.
  element->set_binding_if_not_set(std::string(row.property), make_default);
}

void apply_to_element(const ElementRc& element, const Globals& globals) {
  // An element based on another component stops here; the null check also protects the name read
  // below.
  if (!element->base_type.is(ElementTypeKind::Builtin) || !element->base_type.as_builtin()) return;
  const std::string& builtin = element->base_type.as_builtin()->name;
  // Generic because the tables are arrays of different lengths, each a type of its own.
  auto apply_all = [&](const auto& rows) {
    for (const DefaultProperty& row : rows) apply(element, row, globals);
  };
  if (builtin == "Text") {
    apply_all(kText);
  } else if (builtin == "TextInput") {
    apply_all(kTextInput);
  } else if (builtin == "StyledText") {
    apply_all(kStyledText);
  } else if (builtin == "Dialog" || builtin == "Window") {
    apply(element, kWindowBackground, globals);
    // The window font row depends on the style: it is applied only if the metrics root itself
    // resolves the name, so no binding refers to an absent property.
    if (globals.style_metrics->lookup_property("default-font-family", PropertyLookupMode::Local).is_valid())
      apply(element, kWindowFont, globals);
  }
}

}  // namespace

void apply_default_properties_from_style(const ComponentRc& component, const ComponentRc& style_metrics,
                                         const ComponentRc& palette) {
  const Globals globals{style_metrics->root_element, palette->root_element};
  // The walker threads a state value through the visits; none is needed here, so a dummy 0 fills
  // it.
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    apply_to_element(element, globals);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
