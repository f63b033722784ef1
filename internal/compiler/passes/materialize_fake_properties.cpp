// Initial values of undeclared properties.
#include "compiler/passes/materialize_fake_properties.h"

#include <utility>

#include "common/internal_error.h"
#include "compiler/native_class.h"

namespace i_tarno_compiler::passes::materialize_fake_properties {

namespace {

using expression_tree::Expression;
using expression_types::Orientation;
using object_tree::ElementRc;

Expression number(double value, Unit unit = Unit::None) { return Expression::NumberLiteral{value, unit}; }

// The builtin at the end of the component bases, as the element's own
// default lookup sees it.
std::optional<Expression> builtin_default(const ElementRc& element, std::string_view name) {
  const object_tree::Element* link = element.get();
  while (link->base_type.is(element_type::ElementTypeKind::Component)) {
    const object_tree::Element* next = object_tree::base_root(*link);
    if (!next) return std::nullopt;
    link = next;
  }
  const auto& builtin = link->base_type.as_builtin();
  if (!builtin) return std::nullopt;
  auto it = builtin->properties.find(std::string(name));
  if (it == builtin->properties.end()) return std::nullopt;
  return Expression::from_builtin_default(it->second.default_value, object_tree::ElementWeak(element));
}

Expression half_of(const ElementRc& element, std::string_view dimension) {
  return Expression::BinaryExpression{Expression::PropertyReference{namedreference::NamedReference::make(element, dimension)},
                                      number(2), U'/', std::nullopt};
}

}  // namespace

Expression layout_constraint_prop(const ElementRc& element, std::string_view field, Orientation orientation) {
  std::optional<Expression> base;
  if (element->layout_info_prop) {
    if (orientation == Orientation::Vertical) {
      base = Expression::PropertyReference{element->layout_info_prop->second};
    } else if (element->layout_info_h_at_own_height && element->layout_info_h_uses_own_height) {
      base = Expression::PropertyReference{*element->layout_info_h_at_own_height};
    } else {
      base = Expression::PropertyReference{element->layout_info_prop->first};
    }
  } else {
    base = layout::implicit_layout_info(element, orientation, false);
    if (!base) i_tarno_common::internal_error("an element without implicit layout information");
  }
  return Expression::StructFieldAccess{std::move(*base), std::string(field)};
}

std::optional<Expression> initialize(const ElementRc& element, std::string_view name) {
  if (std::optional<Expression> value = builtin_default(element, name)) return value;
  const auto builtin = element->builtin_type();
  const bool bare_image = builtin && builtin->name == "Image" && !element->layout_info_prop;
  constexpr double kLargestFloat = 3.4028234663852886e38;
  auto constraint = [&](std::string_view field, Orientation orientation) {
    return layout_constraint_prop(element, field, orientation);
  };
  if (name == "min-width") return bare_image ? number(0, Unit::Px) : constraint("min", Orientation::Horizontal);
  if (name == "max-width")
    return bare_image ? number(kLargestFloat, Unit::Px) : constraint("max", Orientation::Horizontal);
  if (name == "min-height") return bare_image ? number(0, Unit::Px) : constraint("min", Orientation::Vertical);
  if (name == "max-height")
    return bare_image ? number(kLargestFloat, Unit::Px) : constraint("max", Orientation::Vertical);
  if (name == "preferred-width") return constraint("preferred", Orientation::Horizontal);
  if (name == "preferred-height") return constraint("preferred", Orientation::Vertical);
  if (name == "horizontal-stretch") return bare_image ? number(0) : constraint("stretch", Orientation::Horizontal);
  if (name == "vertical-stretch") return bare_image ? number(0) : constraint("stretch", Orientation::Vertical);
  if (name == "opacity" || name == "rowspan" || name == "colspan") return number(1);
  if (name == "visible") return Expression::BoolLiteral{true};
  if (name == "rotation-origin-x") return half_of(element, "width");
  if (name == "rotation-origin-y") return half_of(element, "height");
  return std::nullopt;
}

bool has_declared_property(const object_tree::Element& element, std::string_view name) {
  bool declared = false;
  object_tree::walk_inheritance_chain(element, false, [&](const object_tree::Element& current) {
    if (current.property_declarations.contains(name)) {
      declared = true;
      return true;
    }
    if (!current.base_type.is(element_type::ElementTypeKind::Builtin)) return false;
    for (const native_class::NativeClass* native = current.builtin_type() ? current.builtin_type()->native_class.get()
                                                                           : nullptr;
         native; native = native->parent.get()) {
      if (native->properties.contains(std::string(name))) {
        declared = true;
        break;
      }
    }
    return true;
  });
  return declared;
}

}  // namespace i_tarno_compiler::passes::materialize_fake_properties
