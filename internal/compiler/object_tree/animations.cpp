// Animation elements of `animate` blocks, for element bodies and transitions.
#include "compiler/object_tree/animations.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// The name as written in a message: the node keeps the blanks around it.
std::string trimmed_text(const SyntaxNode& node) {
  std::string text = node.text();
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text made only of blanks has no first position, and substr would throw when given npos as its
  // start.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Reports without removing anything: build_animation_element still reads the setting afterwards
// and binds it like the others. Called for every property type except angles.
void reject_angle_interpolation(const SyntaxNode& animation, BuildDiagnostics& diag) {
  for (const auto& setting : animation.children()) {
    if (setting.kind() != SyntaxKind::Binding) continue;
    auto name_token = setting.child_token(SyntaxKind::Identifier);
    if (!name_token || normalize_identifier(name_token->text()) != "angle-interpolation") continue;
    diag.push_error("The 'angle-interpolation' property is only allowed when animating angle properties", *name_token);
  }
}

// Binds one setting on the element under construction. A node without a name or without an
// expression is skipped without a message, as there is nothing to bind.
void read_setting(Element& element, const SyntaxNode& setting, BuildDiagnostics& diag) {
  auto name_token = setting.child_token(SyntaxKind::Identifier);
  if (!name_token) return;
  auto expression = child_node_of(setting, SyntaxKind::BindingExpression);
  if (!expression) return;
  const std::string name = normalize_identifier(name_token->text());
  const PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  const SourceLocation at = name_token->to_source_location();
  // Settings have no legacy form: an output setting is always an error.
  check_binding_target(element, name, found, false, at, diag);
  warn_member_deprecation(name, found, at, diag);
  // The key comes from the lookup result, not from the written name, so two names that give the
  // same key count as duplicates. The first binding stays and the later one is reported and
  // dropped.
  std::string key = binding_key(found);
  if (element.bindings.contains(key)) {
    diag.push_error("Duplicated property binding", *name_token);
    return;
  }
  element.bindings.emplace(std::move(key), BindingExpression::new_uncompiled(*expression));
}

}  // namespace

std::optional<ElementRc> animation_element_from_node(const SyntaxNode& animation, const SyntaxNode& name_node,
                                                     const Type& property_type, BuildDiagnostics& diag,
                                                     const TypeRegister& tr) {
  // The register answers with an element type of another kind than builtin when the property's
  // type cannot be animated, so the kind is the whole test.
  const ElementType animation_type = tr.property_animation_type_for_property(property_type);
  if (!animation_type.is(ElementTypeKind::Builtin)) {
    diag.push_error(fmt::format("'{}' is not a property that can be animated", trimmed_text(name_node)), name_node);
    return std::nullopt;
  }
  if (!property_type.is(TypeKind::Angle)) reject_angle_interpolation(animation, diag);
  return build_animation_element(animation, animation_type, diag);
}

ElementRc build_animation_element(const SyntaxNode& animation, const ElementType& animation_type,
                                  BuildDiagnostics& diag) {
  // Built as a plain value and moved to shared ownership at the end, so nothing may keep a pointer
  // to this local element while its settings are read.
  Element element;
  element.base_type = animation_type;
  for (const auto& setting : animation.children())
    if (setting.kind() == SyntaxKind::Binding) read_setting(element, setting, diag);
  // Runs after the settings, when the written bindings are already on the element.
  apply_default_type_properties(element);
  // Not part of the tree: no geometry of its own to refer to.
  return std::make_shared<Element>(std::move(element));
}

}  // namespace i_tarno_compiler
