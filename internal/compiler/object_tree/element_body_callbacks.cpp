// Element bodies, second half: callback declarations, callback connections,
// animate statements and change callbacks.
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "compiler/object_tree/animations.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/object_tree/element_body_steps.h"
#include "compiler/object_tree/members/members.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// Gives the normalized name, or none when the node or its token is absent; callers then skip the
// item silently.
std::optional<std::string> declared_name(const SyntaxNode& item) {
  auto name_node = child_node_of(item, SyntaxKind::DeclaredIdentifier);
  if (!name_node) return std::nullopt;
  auto text = name_node->child_text(SyntaxKind::Identifier);
  if (!text) return std::nullopt;
  return normalize_identifier(*text);
}

// Looks at the first identifier token and no further: the loop returns on it either way. In `pure
// callback` that token is `pure`; in `callback` alone it is another word and the answer is false.
bool starts_with_pure(const SyntaxNode& declaration) {
  for (const auto& child : declaration.children_with_tokens())
    if (const auto* token = child.as_token(); token && token->kind() == SyntaxKind::Identifier)
      return token->text() == "pure";
  return false;
}

std::string cannot_declare_callback_message(const Element& element, const MemberDeclaration::Existing& existing,
                                            std::string_view name) {
  if (existing.member_type.is(TypeKind::Callback)) {
    // A declaration on this very element makes it a duplicate; otherwise the callback comes from
    // elsewhere, and the message says where it was declared.
    if (element.declaration(name)) return "Duplicated callback declaration";
    return cannot_override_message("callback", name, existing.declared_in);
  }
  return fmt::format("Cannot declare callback '{}' when a {} with the same name exists", name,
                     existing.member_type.is(TypeKind::Function) ? "function" : "property");
}

// `args` and `arg_names` grow together, one entry for each parameter, so the same index describes
// the same parameter in both. A missing type or name is filled with an invalid type or an empty
// string rather than skipped, which would shift those after it.
std::shared_ptr<Function> callback_signature(const SyntaxNode& declaration, BuildDiagnostics& diag,
                                             const TypeRegister& tr) {
  auto signature = std::make_shared<Function>();
  for (const auto& parameter : declaration.children()) {
    if (parameter.kind() != SyntaxKind::CallbackDeclarationParameter) continue;
    auto type = child_node_of(parameter, SyntaxKind::Type);
    signature->args.push_back(type ? type_from_node(*type, diag, tr) : Type::invalid());
    auto name = child_node_of(parameter, SyntaxKind::DeclaredIdentifier);
    auto text = name ? name->child_text(SyntaxKind::Identifier) : std::nullopt;
    signature->arg_names.push_back(text ? normalize_identifier(*text) : std::string());
  }
  // Without a written return type the field keeps the value a new `Function` starts with.
  if (auto written = child_node_of(declaration, SyntaxKind::ReturnType)) {
    auto type = child_node_of(*written, SyntaxKind::Type);
    signature->return_type = type ? type_from_node(*type, diag, tr) : Type::invalid();
  }
  return signature;
}

void declare_callback(Element& element, const SyntaxNode& declaration, BuildDiagnostics& diag, const TypeRegister& tr) {
  auto name = declared_name(declaration);
  if (!name) return;
  // `declared_name` has given a name, so this node exists and the dereference holds.
  const SyntaxNode name_node = *child_node_of(declaration, SyntaxKind::DeclaredIdentifier);

  MemberDeclaration verdict = member_declaration(element, *name);
  if (const auto* existing = verdict.existing()) {
    diag.push_error(cannot_declare_callback_message(element, *existing, *name), name_node);
    return;
  }
  const std::uint32_t features = tr.experimental_features;
  PropertyDeclaration record;
  record.pure = starts_with_pure(declaration);
  record.shadowable = shadowable_attribute(child_node_of(declaration, SyntaxKind::ShadowableAttribute), features, diag);
  // Unlike for a property, the attribute is reported and the record does not keep it.
  if (auto testable = testable_attribute(child_node_of(declaration, SyntaxKind::TestableAttribute), features, diag))
    diag.push_error("'@testable' is only supported on properties", *testable);
  record.deprecated = member_deprecation(child_node_of(declaration, SyntaxKind::PropertyDeprecation), diag);
  std::string key = std::move(verdict).register_member(element, *name, name_node, diag);
  if (key != *name) record.written_name = *name;

  // An alias takes its signature from the other callback, so parameters are not read here and the
  // type is left for inference. In an interface this is an error, yet the alias is still stored.
  if (auto alias = child_node_of(declaration, SyntaxKind::TwoWayBinding)) {
    if (element.base_type.is(ElementTypeKind::Interface))
      diag.push_error("Interface callbacks cannot be aliases", *alias);
    element.bindings.insert_or_assign(key, BindingExpression::new_uncompiled(*alias));
    record.property_type = Type::simple(TypeKind::InferredCallback);
  } else {
    record.property_type = Type::callback(callback_signature(declaration, diag, tr));
  }
  record.node = declaration;
  // No visibility keyword is read for callbacks; each can be both invoked and connected from
  // outside.
  record.visibility = PropertyVisibility::InOut;
  // Comes last because it moves the key, which the alias binding above still needed.
  element.property_declarations.insert_or_assign(std::move(key), std::move(record));
}

// Judges by the syntax node that the expression still holds, so it works only until the expression
// is compiled; after that the answer is false.
bool is_uncompiled_two_way_binding(const Expression& expression) {
  const auto* uncompiled = expression.as<Expression::Uncompiled>();
  return uncompiled && uncompiled->node.kind() == SyntaxKind::TwoWayBinding;
}

void connect_callback(Element& element, const SyntaxNode& connection, BuildDiagnostics& diag) {
  auto name_token = connection.child_token(SyntaxKind::Identifier);
  if (!name_token) return;
  const std::string name = normalize_identifier(name_token->text());
  const PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  std::string key = binding_key(found);

  // A callback with a known signature has its handler's parameters counted. An inferred one has no
  // signature yet, so it is accepted without the count. Any other type ends the connection.
  const Type& type = found.property_type;
  if (type.is(TypeKind::Callback)) {
    std::size_t written = 0;
    for (const auto& child : connection.children())
      if (child.kind() == SyntaxKind::DeclaredIdentifier) ++written;
    const std::size_t declared = type.signature().args.size();
    // A handler may name fewer parameters than the callback has. With two declared, a handler
    // naming none, one or two passes; three gives "only has 2 arguments, but 3 were provided", and
    // the handler is still connected.
    if (written > declared)
      diag.push_error(fmt::format("'{}' only has {} arguments, but {} were provided", name, declared, written),
                      *name_token);
  } else if (!type.is(TypeKind::InferredCallback)) {
    // Silent when the base itself could not be resolved, as its members cannot be known then.
    if (!element.base_type.is(ElementTypeKind::Error))
      diag.push_error(fmt::format("'{}' is not a callback in {}", name, element.base_type.to_string()), *name_token);
    return;
  }
  if (found.deprecation_message && !found.is_local_to_component)
    diag.push_member_deprecation_warning("callback", name, *found.deprecation_message, *name_token);

  // Handlers share the `bindings` map with property values, so a callback that was declared as an
  // alias already has an entry here.
  auto existing = element.bindings.find(key);
  if (existing == element.bindings.end()) {
    element.bindings.emplace(std::move(key), BindingExpression::new_uncompiled(connection));
    return;
  }
  // A global may declare a callback as an alias and connect it: the handler
  // then replaces the alias.
  if (element.base_type.is(ElementTypeKind::Global) && is_uncompiled_two_way_binding(existing->second.expression)) {
    BindingExpression handler = BindingExpression::new_uncompiled(connection);
    // Points messages about the replaced entry at the connected name.
    handler.span = name_token->to_source_location();
    existing->second = std::move(handler);
    return;
  }
  // The earlier handler or alias stays; this one is dropped.
  diag.push_error("Duplicated callback", *name_token);
}

void animate_property(Element& element, const SyntaxNode& animation, const SyntaxNode& name_node,
                      BuildDiagnostics& diag, const TypeRegister& tr) {
  const QualifiedTypeName parts = QualifiedTypeName::from_node(name_node);
  // The name must be a single part: `width` passes, `other.width` has two parts and is rejected,
  // since an animation can be attached only to this element's own entry.
  if (parts.members.size() != 1) {
    diag.push_error("Can only refer to property in the current element", name_node);
    return;
  }
  if (element.base_type.is(ElementTypeKind::Error)) return;
  const std::string& name = parts.members.front();
  const PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  std::string key = binding_key(found);
  // Built anew for each name, so the properties listed in one animate statement do not share an
  // animation element.
  auto animation_element = animation_element_from_node(animation, name_node, found.property_type, diag, tr);
  if (!animation_element) return;
  // A property that cannot be assigned is reported, but the animation is attached all the same.
  if (!found.is_valid_for_assignment())
    diag.push_error(fmt::format("Cannot animate '{}' property '{}'", visibility_text(found.property_visibility), name),
                    name_node);
  warn_member_deprecation(name, found, name_node.to_source_location(), diag);

  // The animation lives on the property's binding, so it needs an entry in the map even when
  // nobody bound the property.
  auto binding = element.bindings.find(key);
  if (binding == element.bindings.end()) {
    // An entry that carries the animation and has no value: its expression is invalid, and code
    // that reads `bindings` must not take its presence for a written value.
    BindingExpression carrier(Expression::Invalid{});
    carrier.span = name_node.to_source_location();
    carrier.priority = 1;
    carrier.from_source = true;
    binding = element.bindings.emplace(std::move(key), std::move(carrier)).first;
  }
  // Here the last one wins: a second animation is reported and then replaces the first.
  if (binding->second.animation) diag.push_error("Duplicated animation", name_node);
  binding->second.animation = PropertyAnimation(PropertyAnimation::Static{std::move(*animation_element)});
}

void animate(Element& element, const SyntaxNode& animation, BuildDiagnostics& diag, const TypeRegister& tr) {
  // The star is reported, but the properties named beside it are still animated.
  if (auto star = animation.child_token(SyntaxKind::Star))
    diag.push_error("catch-all property is only allowed within transitions", *star);
  for (const auto& name_node : animation.children())
    if (name_node.kind() == SyntaxKind::QualifiedName) animate_property(element, animation, name_node, diag, tr);
}

// Completes the sentence "and '{}' is ..." of the caller, hence the articles in the text.
std::string_view not_a_property_text(const Type& type) {
  if (type.is(TypeKind::Callback)) return "a callback";
  if (type.is(TypeKind::Function)) return "a function";
  return "not a property";
}

// Asks for the builtin type of the element, which may be absent, rather than comparing the name of
// its base type.
bool is_popup_window(const Element& element) {
  auto builtin = element.builtin_type();
  return builtin && builtin->name == "PopupWindow";
}

// Only reports: the caller registers the callback whatever is found here. The checks run from
// unknown name to wrong kind to visibility, and each ends the function, so a target gets at most
// one message.
void check_change_callback_target(const Element& element, const std::string& name, const PropertyLookupResult& found,
                                  const SyntaxNode& name_node, BuildDiagnostics& diag) {
  const Type& type = found.property_type;
  if (type.is(TypeKind::Invalid)) {
    if (!element.base_type.is(ElementTypeKind::Error))
      diag.push_error(fmt::format("Property '{}' does not exist", name), name_node);
    return;
  }
  if (!type.is_property_type()) {
    diag.push_error(
        fmt::format("Change callback can only be set on properties, and '{}' is {}", name, not_a_property_text(type)),
        name_node);
    return;
  }
  // A component may watch its own private properties; those of a base are out of reach.
  if (!found.is_local_to_component && found.property_visibility == PropertyVisibility::Private) {
    diag.push_error(fmt::format("Change callback on a private property '{}'", name), name_node);
    return;
  }
  // Compared with the normalized name. This is a warning because the callback is valid, though it
  // would never see a change from inside the popup.
  if (name == "is-open" && is_popup_window(element))
    diag.push_warning(
        "'is-open' is always true from within the PopupWindow. Bind 'is-open' to a property outside the popup and "
        "use 'changed' on that property instead",
        name_node);
}

void register_change_callback(Element& element, const SyntaxNode& callback, BuildDiagnostics& diag) {
  auto name = declared_name(callback);
  if (!name) return;
  const SyntaxNode name_node = *child_node_of(callback, SyntaxKind::DeclaredIdentifier);
  const PropertyLookupResult found = element.lookup_property(*name, PropertyLookupMode::Local);
  check_change_callback_target(element, *name, found, name_node, diag);
  // `try_emplace` leaves an existing list untouched and returns it, so a second callback on the
  // same property is noticed without losing the first.
  auto [entry, inserted] = element.change_callbacks.try_emplace(binding_key(found));
  if (!inserted) diag.push_error(fmt::format("Duplicated change callback on '{}'", *name), name_node);
  // Appended in the duplicate case too, so the list can hold more than one handler once an error
  // has been reported.
  entry->second.emplace_back(Expression::Uncompiled{callback});
}

}  // namespace

// Must run before `connect_callbacks`, whose lookup needs the declared type and signature.
void declare_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr) {
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::CallbackDeclaration) declare_callback(element, child, diag, tr);
}

// Runs over the finished declarations, so a connection may stand above its callback in the source.
void connect_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag) {
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::CallbackConnection) connect_callback(element, child, diag);
}

// Must follow all steps that reject an existing key, because it may add entries that carry only an
// animation.
void attach_animations(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr) {
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::PropertyAnimation) animate(element, child, diag, tr);
}

// Fills `change_callbacks`, a map of its own, so a property can have a binding and a change
// callback without a clash.
void register_change_callbacks(Element& element, ChildNodes children, BuildDiagnostics& diag) {
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::PropertyChangedCallback) register_change_callback(element, child, diag);
}

}  // namespace i_tarno_compiler
