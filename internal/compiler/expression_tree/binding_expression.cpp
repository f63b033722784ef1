// Bindings: creation from syntax, merging, copying of their animations.
#include "compiler/expression_tree/expression_tree.h"

#include <fmt/format.h>

#include "compiler/object_tree/component.h"

namespace i_tarno_compiler {

namespace {

// Elements are held by shared pointer, so a plain copy of the variant would leave two bindings
// editing one animation element. Each element is cloned instead, while state ids, directions and
// the state reference are copied as values.
PropertyAnimation::Value copy_animation(const PropertyAnimation::Value& value) {
  if (const auto* single = std::get_if<PropertyAnimation::Static>(&value))
    return PropertyAnimation::Static{deep_clone_animation_element(single->animation)};
  const auto& transition = std::get<PropertyAnimation::Transition>(value);
  PropertyAnimation::Transition copy{transition.state_ref, {}};
  copy.animations.reserve(transition.animations.size());
  for (const auto& entry : transition.animations)
    copy.animations.push_back({entry.state_id, entry.direction, deep_clone_animation_element(entry.animation)});
  return copy;
}

}  // namespace

PropertyAnimation::PropertyAnimation(const PropertyAnimation& other) : value(copy_animation(other.value)) {}

PropertyAnimation& PropertyAnimation::operator=(const PropertyAnimation& other) {
  // Without the test, self-assignment would swap the elements for fresh clones and cut the tie to
  // anyone else holding the old ones.
  if (this != &other) value = copy_animation(other.value);
  return *this;
}

// Copies just the fields listed here into a new element; the rest keep their defaults, so a field
// that animations come to need must be added by hand. A null animation stays null.
ElementRc deep_clone_animation_element(const ElementRc& animation) {
  if (!animation) return nullptr;
  const Element& source = *animation;
  Element copy;
  copy.id = source.id;
  copy.base_type = source.base_type;
  copy.bindings = source.bindings;
  copy.property_analysis = source.property_analysis;
  copy.enclosing_component = source.enclosing_component;
  copy.debug = source.debug;
  return std::make_shared<Element>(std::move(copy));
}

// Keeps the syntax node unresolved inside the expression and records where it came from. Priority
// starts at 1, and `from_source` marks the binding as written by the user.
BindingExpression BindingExpression::new_uncompiled(const SyntaxNode& node) {
  BindingExpression binding(Expression::Uncompiled{node});
  binding.span = node.to_source_location();
  binding.priority = 1;
  binding.from_source = true;
  return binding;
}

// A two-way link alone counts as a binding, even when the expression is empty.
bool BindingExpression::has_binding() const { return is_real_expression(expression) || !two_way_bindings.empty(); }

// Fills the gaps of this binding from `other`, with this one winning. The result is true when the
// value now comes from `other`. For example, expression `a` with link `x`, merged with expression
// `b` and link `y`, keeps `a`, ends with links `x, y` and returns false.
bool BindingExpression::merge_with(const BindingExpression& other) {
  // The animation is merged apart from the value, so it can be inherited even when the expression
  // is not.
  if (!animation && other.animation) animation = other.animation;
  if (is_real_expression(expression)) {
    two_way_bindings.insert(two_way_bindings.end(), other.two_way_bindings.begin(), other.two_way_bindings.end());
    return false;
  }
  // Must be read before the insertion, after which own links and those from `other` can no longer
  // be told apart.
  const bool had_links = !two_way_bindings.empty();
  two_way_bindings.insert(two_way_bindings.end(), other.two_way_bindings.begin(), other.two_way_bindings.end());
  // Links of its own already give this binding a value, so the expression of `other` is dropped.
  if (had_links) return false;
  // A synthetic hook is a placeholder around no real value: the incoming expression goes inside
  // it, so the hook itself survives the merge and stops being synthetic.
  if (auto* hook = expression.as<Expression::DebugHook>(); hook && hook->synthetic) {
    if (is_real_expression(other.expression)) {
      *hook->expression = other.expression;
      hook->synthetic = false;
      priority = other.priority;
      from_state = other.from_state;
      from_source = other.from_source;
      return true;
    }
    // Here `other` brought no real expression. If it brought links, the hook gives way to
    // `Invalid` so that the links alone define the value; if not, nothing was gained.
    if (two_way_bindings.empty()) return false;
    expression = Expression::Invalid{};
    priority = other.priority;
    from_source = other.from_source;
    return true;
  }
  priority = other.priority;
  from_state = other.from_state;
  from_source = other.from_source;
  expression = other.expression;
  return true;
}

// Without a span the result has a null source file, which callers must expect.
SourceLocation BindingExpression::to_source_location() const {
  if (span) return *span;
  return {nullptr, Span::invalid()};
}

// The switch has no default, so compilers can warn about an unhandled direction; a value outside
// the enumeration prints as `In`.
std::string_view debug_name(TransitionDirection direction) {
  switch (direction) {
    case TransitionDirection::In: return "In";
    case TransitionDirection::Out: return "Out";
    case TransitionDirection::InOut: return "InOut";
  }
  return "In";
}

// Field paths stay on the compact form whatever `alternate` says, and the repeated element prints
// as a fixed marker instead of being followed.
std::string debug_string(const TwoWayBinding& binding, bool alternate) {
  auto fields = [&](const std::vector<std::string>& path) {
    std::vector<std::string> parts;
    for (const auto& field : path) parts.push_back(debug_quoted(field));
    return debug_list(parts, false);
  };
  if (const auto* property = std::get_if<TwoWayBinding::Property>(&binding.value))
    return debug_record(
        "Property", {{"property", property->property.debug_string()}, {"field_access", fields(property->field_access)}},
        alternate);
  const auto& model = std::get<TwoWayBinding::ModelData>(binding.value);
  return debug_record("ModelData", {{"repeated_element", "(Weak)"}, {"field_access", fields(model.field_access)}},
                      alternate);
}

std::string debug_string(const PropertyAnimation& animation, bool alternate) {
  // Elements print by id only, not by content.
  auto element = [](const ElementRc& e) { return e ? fmt::format("Element({})", e->id) : std::string("None"); };
  if (const auto* single = std::get_if<PropertyAnimation::Static>(&animation.value))
    return debug_tuple("Static", {element(single->animation)}, alternate);
  const auto& transition = std::get<PropertyAnimation::Transition>(animation.value);
  std::vector<std::string> entries;
  for (const auto& entry : transition.animations)
    entries.push_back(debug_record("TransitionPropertyAnimation",
                                   {{"state_id", std::to_string(entry.state_id)},
                                    {"direction", std::string(debug_name(entry.direction))},
                                    {"animation", element(entry.animation)}},
                                   alternate));
  return debug_record(
      "Transition",
      {{"state_ref", debug_string(transition.state_ref, alternate)}, {"animations", debug_list(entries, alternate)}},
      alternate);
}

// A span prints as path, offset and length: offset 120 and length 8 in `a` give `a@120+8`.
std::string debug_string(const BindingExpression& binding, bool alternate) {
  std::optional<std::string> span;
  if (binding.span) {
    const auto& s = *binding.span;
    span = fmt::format("{}@{}+{}", s.source_file ? s.source_file->path().display() : "<no file>", s.span.offset,
                       s.span.length);
  }
  std::optional<std::string> animation;
  if (binding.animation) animation = debug_string(*binding.animation, alternate);
  std::optional<std::string> analysis;
  if (binding.analysis)
    analysis =
        debug_record("BindingAnalysis",
                     {{"is_in_binding_loop", binding.analysis->is_in_binding_loop ? "true" : "false"},
                      {"is_const", binding.analysis->is_const ? "true" : "false"},
                      {"no_external_dependencies", binding.analysis->no_external_dependencies ? "true" : "false"}},
                     alternate);
  std::vector<std::string> links;
  for (const auto& link : binding.two_way_bindings) links.push_back(debug_string(link, alternate));
  return debug_record("BindingExpression",
                      {{"expression", debug_string(binding.expression, alternate)},
                       {"span", debug_optional(span, alternate)},
                       {"priority", std::to_string(binding.priority)},
                       {"from_state", binding.from_state ? "true" : "false"},
                       {"from_source", binding.from_source ? "true" : "false"},
                       {"animation", debug_optional(animation, alternate)},
                       {"analysis", debug_optional(analysis, alternate)},
                       {"two_way_bindings", debug_list(links, alternate)}},
                      alternate);
}

}  // namespace i_tarno_compiler
