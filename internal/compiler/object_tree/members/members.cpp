// Member rules: name verdicts through the base chain, unique storage keys,
// member attributes, and the content checks of global and interface bodies.
#include "compiler/object_tree/members/members.h"

#include <fmt/format.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler {

namespace {

bool declares_name(const Element& root, std::string_view name) {
  return root.written_name_keys.contains(name) || root.property_declarations.contains(name);
}

// The component whose root element declares `name`, searching the element's
// bases (components, and interfaces that carry one) but not the element.
ComponentRc declaring_base_component(const Element& element, std::string_view name) {
  ComponentRc found;
  walk_inheritance_chain(element, true, [&](const Element& current) {
    const Element* root = base_root(current, true);
    if (!root || !declares_name(*root, name)) return false;
    found = current.base_type.as_component();
    return true;
  });
  return found;
}

MemberDeclaration shadowing(const Element& element, std::string_view name, std::optional<std::string> warning) {
  return {MemberDeclaration::Shadowing{std::move(warning), unique_member_name(element, name)}};
}

std::string shadowing_warning(std::string_view name, std::string_view origin, const Type& type) {
  return fmt::format("'{}' shadows the {} {} of the same name", name, origin, member_kind_word(type));
}

bool enabled(std::uint32_t features, ExperimentalFeature feature) { return (features & feature_bit(feature)) != 0; }

bool is_init_callback_declaration(const SyntaxNode& node) {
  auto name = node.child_node(SyntaxKind::DeclaredIdentifier);
  return name && normalized_identifier_of(*name) == "init";
}

bool is_init_connection(const SyntaxNode& node) { return normalized_identifier_of(node) == "init"; }

bool any_child(const SyntaxNode&) { return true; }

// What a member-only body may not hold. One pass over the children per row,
// so the messages come grouped by what is wrong, not in source order.
struct ContentPass {
  SyntaxKind child_kind;
  std::string_view object;
  bool (*matches)(const SyntaxNode&);
  bool first_only;
  bool in_global;
  bool in_interface;
};
constexpr ContentPass kContentPasses[] = {
    {SyntaxKind::SubElement, "sub elements", any_child, false, true, true},
    {SyntaxKind::RepeatedElement, "sub elements", any_child, false, true, true},
    {SyntaxKind::ConditionalElement, "sub elements", any_child, false, true, true},
    {SyntaxKind::ChildrenPlaceholder, "sub elements", any_child, true, true, true},
    {SyntaxKind::PropertyAnimation, "animations", any_child, false, true, true},
    {SyntaxKind::States, "states", any_child, false, true, true},
    {SyntaxKind::Transitions, "transitions", any_child, false, true, true},
    {SyntaxKind::CallbackDeclaration, "an 'init' callback", is_init_callback_declaration, false, true, false},
    {SyntaxKind::CallbackConnection, "an 'init' callback", is_init_connection, false, true, true},
    {SyntaxKind::MatchElement, "match elements", any_child, false, true, true},
    {SyntaxKind::SlotDeclaration, "slots", any_child, false, true, true},
    {SyntaxKind::Binding, "bindings", any_child, false, false, true},
    {SyntaxKind::TwoWayBinding, "two-way bindings", any_child, false, false, true},
};

}  // namespace

std::string MemberDeclaration::register_member(Element& element, std::string_view name, const SyntaxNode& position,
                                               BuildDiagnostics& diag) && {
  auto* shadow = std::get_if<Shadowing>(&value);
  if (!shadow) return std::string(name);
  element.written_name_keys.insert_or_assign(std::string(name), shadow->unique_name);
  if (shadow->warning) diag.push_warning(std::move(*shadow->warning), position);
  return std::move(shadow->unique_name);
}

MemberDeclaration member_declaration(const Element& element, std::string_view name) {
  // The key is the internal name of an earlier shadowing member of this
  // element: the written name is free to be stored beside it.
  if (auto own = element.property_declarations.find(name);
      own != element.property_declarations.end() && own->second.written_name)
    return shadowing(element, name, std::nullopt);

  PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  if (!found.is_valid()) return {MemberDeclaration::New{}};
  if (found.is_local_to_component) return {MemberDeclaration::Existing{std::move(found.property_type), nullptr}};

  if (ComponentRc declaring = declaring_base_component(element, name)) {
    // A private member of a base never conflicts.
    if (found.property_visibility == PropertyVisibility::Private) return shadowing(element, name, std::nullopt);
    if (!found.shadowable) return {MemberDeclaration::Existing{std::move(found.property_type), std::move(declaring)}};
    return shadowing(element, name, shadowing_warning(name, "inherited", found.property_type));
  }
  if (!found.shadowable) return {MemberDeclaration::Existing{std::move(found.property_type), nullptr}};
  return shadowing(element, name, shadowing_warning(name, "builtin", found.property_type));
}

std::string unique_member_name(const Element& element, std::string_view base) {
  // Terminates: the element and its chain hold finitely many keys.
  for (std::size_t n = 1;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!element.lookup_property(candidate, PropertyLookupMode::ByKey).is_valid()) return candidate;
  }
}

std::string cannot_override_message(std::optional<std::string_view> kind, std::string_view name,
                                    const ComponentRc& declared_in) {
  const std::string prefix = kind ? fmt::format("{} ", *kind) : std::string();
  if (declared_in) return fmt::format("Cannot override {}'{}' declared in '{}'", prefix, name, declared_in->id);
  return fmt::format("Cannot override {}'{}'", prefix, name);
}

std::optional<std::string> member_deprecation(const std::optional<SyntaxNode>& node, BuildDiagnostics& diag) {
  if (!node) return std::nullopt;
  auto literal = node->child_token(SyntaxKind::StringLiteral);
  if (!literal) return std::nullopt;
  return unescape_string_reporting(literal, diag, node->to_source_location());
}

std::optional<SyntaxNode> testable_attribute(const std::optional<SyntaxNode>& node, std::uint32_t features,
                                             BuildDiagnostics& diag) {
  if (!node) return std::nullopt;
  if (enabled(features, ExperimentalFeature::Testable)) return node;
  diag.push_error(disabled_message("@testable", ExperimentalFeature::Testable), *node);
  return std::nullopt;
}

bool shadowable_attribute(const std::optional<SyntaxNode>& node, std::uint32_t features, BuildDiagnostics& diag) {
  if (!node) return false;
  if (enabled(features, ExperimentalFeature::Shadowable)) return true;
  diag.push_error(disabled_message("@shadowable", ExperimentalFeature::Shadowable), *node);
  return false;
}

void disallow_non_member_content(const SyntaxNode& body, MemberOnlyBodyKind kind, BuildDiagnostics& diag) {
  const bool is_global = kind == MemberOnlyBodyKind::Global;
  const std::string_view subject = is_global ? "A global component" : "An interface";

  for (const ContentPass& pass : kContentPasses) {
    if (!(is_global ? pass.in_global : pass.in_interface)) continue;
    for (const auto& child : body.children()) {
      if (child.kind() != pass.child_kind || !pass.matches(child)) continue;
      diag.push_error(fmt::format("{} cannot have {}", subject, pass.object), child);
      if (pass.first_only) break;
    }
  }

  const std::string_view implement_message =
      is_global ? "Globals cannot implement an interface"
                : "Interfaces cannot implement another interface, use 'inherits' instead";
  for (const auto& child : body.children())
    if (child.kind() == SyntaxKind::ImplementStatement) diag.push_error(std::string(implement_message), child);
}

bool implement_is_allowed(const std::optional<SyntaxNode>& node) {
  for (std::optional<SyntaxNode> current = node; current; current = current->parent()) {
    if (current->kind() != SyntaxKind::Component) continue;
    auto keyword = current->child_text(SyntaxKind::Identifier);
    if (!keyword) return true;
    return *keyword != "interface" && *keyword != "global";
  }
  return true;
}

std::string_view member_kind_word(const Type& type) {
  if (type.is(TypeKind::Callback) || type.is(TypeKind::InferredCallback)) return "callback";
  if (type.is(TypeKind::Function)) return "function";
  return "property";
}

}  // namespace i_tarno_compiler
