// Element bodies: base type, property declarations, implement statements,
// bindings and two-way bindings, then the callback steps of
// element_body_callbacks.cpp, in one pass over the element under construction.
#include "compiler/object_tree/element_body.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element_body_steps.h"
#include "compiler/object_tree/members/functions.h"
#include "compiler/object_tree/members/members.h"
#include "compiler/object_tree/property_suggestions.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// A declaration written with a value or a two-way binding, bound once all
// declarations and implement statements are read.
struct PendingBinding {
  // The key that `register_member` returned, under which the declaration is stored. It may differ
  // from the name as written, so messages take their place from `name_node`.
  std::string key;
  SyntaxNode binding_node;
  SyntaxNode name_node;
};

// Kept as two lists because `bind_pending` settles a clash differently for each. Each list is in
// source order.
struct PendingBindings {
  std::vector<PendingBinding> defaults;
  std::vector<PendingBinding> two_way;
};

// Tells an interface by the base type of its root element. A null component, or one without a root
// element yet, counts as no interface.
bool is_interface_definition(const ComponentRc& component) {
  return component && component->root_element && component->root_element->base_type.is(ElementTypeKind::Interface);
}

// The base of an interface's root: another interface or nothing.
ElementType interface_root_base(const SyntaxNode& node, const ElementType& parent_type, BuildDiagnostics& diag,
                                const TypeRegister& tr) {
  // Runs before the base name is looked at, so misplaced content is reported even when the name is
  // wrong or absent.
  disallow_non_member_content(node, MemberOnlyBodyKind::Interface, diag);
  auto name_node = child_node_of(node, SyntaxKind::QualifiedName);
  // No base written is valid here: the null component stands for an interface that inherits
  // nothing.
  if (!name_node) return ElementType::interface(nullptr);
  auto found = parent_type.lookup_type_for_child_element(QualifiedTypeName::text_of(*name_node), tr);
  if (!found) {
    diag.push_error(std::move(found.error()), *name_node);
    // The fallback stays an interface type rather than the error type, so the later steps still
    // apply the interface rules to the body.
    return ElementType::interface(nullptr);
  }
  if (found->is(ElementTypeKind::Component) && is_interface_definition(found->as_component()))
    return ElementType::interface(found->as_component());
  diag.push_error("An interface can only inherit another interface", *name_node);
  return ElementType::interface(nullptr);
}

// Resolves a type name written in front of a body. A failure gives the error type, on which later
// steps keep quiet about unknown properties and callbacks, so one bad name does not cause a
// message for each item inside.
ElementType named_base(const SyntaxNode& node, const SyntaxNode& name_node, bool is_root,
                       const ElementType& parent_type, BuildDiagnostics& diag, const TypeRegister& tr) {
  auto found = parent_type.lookup_type_for_child_element(QualifiedTypeName::text_of(name_node), tr);
  if (!found) {
    diag.push_error(std::move(found.error()), name_node);
    return ElementType::error();
  }
  // The checks below concern components alone; other types, such as builtin elements, pass as
  // found.
  if (!found->is(ElementTypeKind::Component)) return std::move(*found);
  const ComponentRc& component = found->as_component();
  if (component->is_global()) {
    diag.push_error("Cannot create an instance of a global component", name_node);
    return ElementType::error();
  }
  if (is_interface_definition(component)) {
    // The message depends on the place: a root would inherit the interface, an element where
    // `implement` may stand gets the statement to write instead. Elsewhere nothing is reported
    // here, but the result is the error type all the same.
    if (is_root)
      diag.push_error("Components cannot inherit from interfaces", name_node);
    else if (implement_is_allowed(node.parent()))
      diag.push_error(fmt::format("Cannot create an instance of an interface; write 'implement {} <=> self;' to "
                                  "implement it",
                                  component->id),
                      name_node);
    return ElementType::error();
  }
  return std::move(*found);
}

// Step 1. None for an element without type name inside another element.
std::optional<ElementType> base_type_of(const SyntaxNode& node, const ElementType& parent_type, BuildDiagnostics& diag,
                                        const TypeRegister& tr, ComponentRc instantiated_component) {
  // Comes before any lookup, so a type name on the node is neither resolved nor reported.
  if (instantiated_component) return ElementType::component(std::move(instantiated_component));
  const bool is_root = is_component_root(node.parent());
  // Must precede the general name lookup: `named_base` rejects an interface as base, while for the
  // root of an interface it is the only kind of base accepted.
  if (is_root && parent_type.is(ElementTypeKind::Interface)) return interface_root_base(node, parent_type, diag, tr);
  if (auto name_node = child_node_of(node, SyntaxKind::QualifiedName))
    return named_base(node, *name_node, is_root, parent_type, diag, tr);
  // Without a type name the parent type decides. For a root it encodes the kind of component, so
  // `Error` here means an ordinary component, which starts from the empty element, and not a
  // failure.
  switch (parent_type.kind()) {
    case ElementTypeKind::Error: return tr.get_empty_type();
    case ElementTypeKind::Global:
      disallow_non_member_content(node, MemberOnlyBodyKind::Global, diag);
      return ElementType::global();
    case ElementTypeKind::Component:
    case ElementTypeKind::Builtin:
    case ElementTypeKind::Interface:
      // An interface root has returned above, so what arrives here is a nameless element inside
      // another one. That is possible only after a syntax error; with no error recorded, the
      // parser and this step disagree, and that is an internal error.
      if (!diag.has_errors()) i_tarno_common::internal_error("an element without type name, and no syntax error");
      return std::nullopt;
  }
  return std::nullopt;
}

// The type name the debug entry keeps: empty for the empty element and the
// kinds without a name of their own.
std::string debug_type_name(const ElementType& base, const TypeRegister& tr) {
  switch (base.kind()) {
    case ElementTypeKind::Component: return base.as_component()->id;
    // The empty element is itself a builtin, so it has to be told apart by comparison with the
    // register's empty type.
    case ElementTypeKind::Builtin: return base == tr.get_empty_type() ? std::string() : base.as_builtin()->name;
    case ElementTypeKind::Error:
    case ElementTypeKind::Global:
    case ElementTypeKind::Interface: return {};
  }
  return {};
}

// Words the clash by the kind of the member that is already there. A clash with neither a callback
// nor a function gets the general override message, which also uses the place of the earlier
// declaration.
std::string cannot_declare_property_message(const MemberDeclaration::Existing& existing, std::string_view name) {
  if (existing.member_type.is(TypeKind::Callback))
    return fmt::format("Cannot declare property '{}' when a callback with the same name exists", name);
  if (existing.member_type.is(TypeKind::Function))
    return fmt::format("Cannot declare property '{}' when a function with the same name exists", name);
  return cannot_override_message("property", name, existing.declared_in);
}

// The first visibility keyword wins; the others are reported.
PropertyVisibility declared_visibility(const SyntaxNode& declaration, bool is_legacy_syntax, BuildDiagnostics& diag) {
  // Stays empty until a keyword is seen, which tells "nothing written" from an explicit `private`.
  std::optional<PropertyVisibility> visibility;
  // The keywords are bare identifier tokens directly under the declaration. The declared name sits
  // inside its own `DeclaredIdentifier` node, so a property that is called `in` is not taken for a
  // keyword.
  for (const auto& child : declaration.children_with_tokens()) {
    const auto* token = child.as_token();
    if (!token || token->kind() != SyntaxKind::Identifier) continue;
    const std::string_view text = token->text();
    PropertyVisibility written;
    std::string_view keyword;
    if (text == "in") {
      written = PropertyVisibility::Input;
      keyword = "in";
    } else if (text == "out") {
      written = PropertyVisibility::Output;
      keyword = "out";
    } else if (text == "in-out" || text == "in_out") {
      // Both spellings are accepted, but a message shows `in-out` for either.
      written = PropertyVisibility::InOut;
      keyword = "in-out";
    } else if (text == "private") {
      written = PropertyVisibility::Private;
      keyword = "private";
    } else {
      continue;
    }
    // For `in out`, the first token sets Input; the second finds a value present, is reported as
    // "Extra 'out' keyword" and changes nothing. The check does not compare the two, so writing
    // `in in` is reported too.
    if (visibility)
      diag.push_error(fmt::format("Extra '{}' keyword", keyword), *token);
    else
      visibility = written;
  }
  if (visibility) return *visibility;
  // With no keyword the default depends on the syntax: open in both directions in legacy files,
  // private otherwise.
  return is_legacy_syntax ? PropertyVisibility::InOut : PropertyVisibility::Private;
}

// Step 3, one declaration.
void declare_property(Element& element, const SyntaxNode& declaration, bool is_legacy_syntax, PendingBindings& pending,
                      BuildDiagnostics& diag, const TypeRegister& tr) {
  auto type_node = child_node_of(declaration, SyntaxKind::Type);
  // A declaration may leave out its type; the property is then marked for later inference. The
  // type is read before the name is checked, so errors in it are reported even when the
  // declaration is dropped for lack of a name.
  Type type = type_node ? type_from_node(*type_node, diag, tr) : Type::simple(TypeKind::InferredProperty);
  auto name_node = child_node_of(declaration, SyntaxKind::DeclaredIdentifier);
  if (!name_node) return;
  auto name_token = name_node->child_token(SyntaxKind::Identifier);
  if (!name_token) return;
  const std::string name = normalize_identifier(name_token->text());

  // The verdict either names the member in the way or permits the declaration. It must be asked
  // before `register_member`, which consumes it.
  MemberDeclaration verdict = member_declaration(element, name);
  if (const auto* existing = verdict.existing()) {
    diag.push_error(cannot_declare_property_message(*existing, name), *name_token);
    // The whole declaration is dropped, value included: nothing has been added to `pending` yet,
    // so the earlier member keeps its own binding.
    return;
  }
  std::string key = std::move(verdict).register_member(element, name, *name_node, diag);

  PropertyDeclaration record;
  record.property_type = std::move(type);
  // The written name is recorded only when the storage key differs from it; an unset
  // `written_name` means that both are the same.
  if (key != name) record.written_name = name;
  record.node = declaration;
  record.visibility = declared_visibility(declaration, is_legacy_syntax, diag);

  auto value = child_node_of(declaration, SyntaxKind::BindingExpression);
  auto two_way = child_node_of(declaration, SyntaxKind::TwoWayBinding);
  const bool in_interface = element.base_type.is(ElementTypeKind::Interface);
  // These errors do not stop the declaration. The property is still stored and its value still
  // queued, so uses of it elsewhere do not fail as unknown names.
  if (in_interface) {
    if (value) diag.push_error("Interface properties cannot have default values", *value);
    if (two_way) diag.push_error("Interface properties cannot have default bindings", *two_way);
    if (record.visibility == PropertyVisibility::Private)
      diag.push_error("'private' properties are inaccessible in an interface", declaration);
  }

  const std::uint32_t features = tr.experimental_features;
  record.deprecated = member_deprecation(child_node_of(declaration, SyntaxKind::PropertyDeprecation), diag);
  if (auto testable = testable_attribute(child_node_of(declaration, SyntaxKind::TestableAttribute), features, diag)) {
    // Set before the check on the kind of component, so the mark stays on the record even when the
    // attribute is reported as unsupported.
    record.testable = true;
    if (element.base_type.is(ElementTypeKind::Global) || in_interface)
      diag.push_error(
          fmt::format("'@testable' is not supported on {} properties", in_interface ? "interface" : "global"),
          *testable);
  }
  record.shadowable = shadowable_attribute(child_node_of(declaration, SyntaxKind::ShadowableAttribute), features, diag);

  // The key is copied into the lists here because the last statement moves it away; these lines
  // cannot go below it.
  if (value) pending.defaults.push_back({key, *value, *name_node});
  if (two_way) pending.two_way.push_back({key, *two_way, *name_node});
  element.property_declarations.insert_or_assign(std::move(key), std::move(record));
}

// Step 4.
ImplementedInterfaces read_implement_statements(const Element& element, const SyntaxNode& node, ChildNodes children,
                                                BuildDiagnostics& diag, const TypeRegister& tr) {
  // Globals and interfaces had their content checked in step 1 and have no implement statements to
  // resolve.
  if (element.base_type.is(ElementTypeKind::Global) || element.base_type.is(ElementTypeKind::Interface)) return {};
  // The root is recognised by its id, so a caller that builds a component root has to pass "root"
  // as `id` for its implement statements to be resolved.
  if (element.id == "root") return get_implemented_interfaces(node, tr, diag);
  for (const auto& statement : children) {
    if (statement.kind() != SyntaxKind::ImplementStatement) continue;
    // Below the root the statement is an error either way. The disabled feature is named first,
    // since moving the statement to the root would not help while the feature is off.
    if (!tr.feature_enabled(ExperimentalFeature::Interfaces))
      diag.push_error(disabled_message("implement", ExperimentalFeature::Interfaces), statement);
    else
      diag.push_error("'implement' is only allowed in the root element", statement);
  }
  return {};
}

// Step 5: a declaration's value loses to a binding already there, its
// two-way binding wins over anything.
void bind_pending(Element& element, PendingBindings& pending, BuildDiagnostics& diag) {
  // Values go first and two-way bindings second. A declaration that carries both thus has its
  // value bound, then replaced by the second loop, with one duplicate error.
  for (auto& entry : pending.defaults) {
    if (element.bindings.contains(entry.key)) {
      diag.push_error("Duplicated property binding", entry.name_node);
      continue;
    }
    // The key may be moved out here because the duplicate check above was its last use.
    element.bindings.emplace(std::move(entry.key), BindingExpression::new_uncompiled(entry.binding_node));
  }
  for (auto& entry : pending.two_way) {
    // Assigns over an entry that is already there; `inserted` is then false, which is what reveals
    // the clash. The error does not undo the replacement.
    auto [it, inserted] =
        element.bindings.insert_or_assign(std::move(entry.key), BindingExpression::new_uncompiled(entry.binding_node));
    if (!inserted) diag.push_error("Duplicated property binding", entry.name_node);
  }
}

// Steps 6 and 7, one item.
void bind_item(Element& element, const SyntaxNode& item, const SyntaxNode& expression_node, BuildDiagnostics& diag) {
  // `item` supplies the name and `expression_node` the value. For a two-way binding the caller
  // passes the same node as both.
  auto name_token = item.child_token(SyntaxKind::Identifier);
  if (!name_token) return;
  const std::string name = normalize_identifier(name_token->text());
  const PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  const SourceLocation at = name_token->to_source_location();
  // Reports but does not stop the binding: even a wrong target gets its entry, so a later pass can
  // still look at the expression, and a second binding of that name is reported as a duplicate.
  check_binding_target(element, name, found, element.is_legacy_syntax, at, diag);
  warn_member_deprecation(name, found, at, diag);
  std::string key = binding_key(found);
  // The first binding wins here, whatever its kind. A value or two-way binding given in the
  // declaration was stored earlier, so it also beats a separate binding of the same property. The
  // key comes from the lookup, so an alias and the name it resolves to count as one property.
  if (element.bindings.contains(key)) {
    diag.push_error("Duplicated property binding", *name_token);
    return;
  }
  element.bindings.emplace(std::move(key), BindingExpression::new_uncompiled(expression_node));
}

std::string unknown_property_message(const Element& element, std::string_view name) {
  // A hint for a name known from CSS replaces the whole message, including the spelling
  // suggestion.
  if (auto advice = css_property_suggestion(name, element.base_type)) return std::move(*advice);
  // Appended directly after the text in both formats, so the suffix has to bring its own spacing
  // and punctuation.
  const std::string suffix = element.did_you_mean_property(name);
  const std::string type_text = element.base_type.to_string();
  // The empty element is not a type the user wrote, so its name is kept out of the message.
  if (type_text == "Empty") return fmt::format("Unknown property {}{}", name, suffix);
  return fmt::format("Unknown property {} in {}{}", name, type_text, suffix);
}

}  // namespace

// Plain bindings, callback connections, animations and change callbacks all take their map key
// from here. That is what lets different spellings of one member meet in one entry and be seen as
// duplicates.
std::string binding_key(const PropertyLookupResult& found) {
  return found.declaration_name ? *found.declaration_name : std::string(found.resolved_name);
}

void check_binding_target(const Element& element, std::string_view name, const PropertyLookupResult& found,
                          bool output_is_deprecated, const SourceLocation& at, BuildDiagnostics& diag) {
  const Type& type = found.property_type;
  if (type.is_property_type()) {
    // A component may write the members it declares itself, whatever their visibility; the rules
    // below guard members that come from a base.
    if (found.is_local_to_component) return;
    const PropertyVisibility visibility = found.property_visibility;
    // An output property is an error in the current syntax and, with `output_is_deprecated`, falls
    // to the warning in the next branch. Input and in-out match neither branch and pass silently.
    if (visibility == PropertyVisibility::Private ||
        (visibility == PropertyVisibility::Output && !output_is_deprecated)) {
      diag.push_error_with_span(fmt::format("Cannot assign to '{}' property '{}'", visibility_text(visibility), name),
                                at);
    } else if (visibility == PropertyVisibility::Output) {
      diag.push_warning(fmt::format("Assigning to '{}' property '{}' is deprecated", visibility_text(visibility), name),
                        at);
    }
    return;
  }
  if (type.is(TypeKind::Invalid)) {
    // With the error type as base the members are unknown because the base is, and that was
    // reported when it was resolved.
    if (!element.base_type.is(ElementTypeKind::Error))
      diag.push_error_with_span(unknown_property_message(element, name), at);
    return;
  }
  if (type.is(TypeKind::Callback)) {
    diag.push_error_with_span(fmt::format("'{}' is a callback. Use `=>` to connect", name), at);
    return;
  }
  // What is left is a member that exists but is neither a property nor a plain callback, a
  // function for example.
  diag.push_error_with_span(fmt::format("Cannot assign to {} in {} because it does not have a valid property type",
                                        name, element.base_type.to_string()),
                            at);
}

void warn_member_deprecation(std::string_view name, const PropertyLookupResult& found, const SourceLocation& at,
                             BuildDiagnostics& diag) {
  // A resolved name that differs from the one written means an alias was used. The early return
  // keeps it to one warning even if the member behind the alias is deprecated as well.
  if (found.resolved_name != name) {
    diag.push_member_deprecation_warning("property", name, fmt::format("Please use '{}' instead", found.resolved_name),
                                         at);
    return;
  }
  // Use of a deprecated member inside the component that declares it gives no warning.
  if (found.deprecation_message && !found.is_local_to_component) {
    diag.push_member_deprecation_warning(member_kind_word(found.property_type), name, *found.deprecation_message, at);
  }
}

void apply_default_type_properties(Element& element) {
  const auto& builtin = element.base_type.as_builtin();
  if (!element.base_type.is(ElementTypeKind::Builtin) || !builtin) return;
  // Only these defaults give a value without the element; most members have
  // none, and the builtin lists those that do.
  for_each_value_default(*builtin, [&](const std::string& name, const BuiltinPropertyInfo& info) {
    // A declared property of the same name takes the builtin one's place, and a written binding is
    // the user's own value; neither may be covered by a default.
    if (element.property_declarations.contains(name) || element.bindings.contains(name)) return;
    auto value = Expression::from_builtin_default(info.default_value, std::nullopt);
    if (!value) return;
    BindingExpression binding(std::move(*value));
    // A greater number means a weaker binding, so the maximum lets any other priority win over the
    // default.
    binding.priority = BindingExpression::kMaxPriority;
    element.bindings.emplace(name, std::move(binding));
  });
}

std::optional<ElementBody> element_without_children(const SyntaxNode& node, std::string id, ElementType parent_type,
                                                    bool is_legacy_syntax, BuildDiagnostics& diag,
                                                    const TypeRegister& tr, ComponentRc instantiated_component) {
  // The child nodes are read once here, and all the passes below share that list.
  return element_without_children(node, child_nodes(node), std::move(id), std::move(parent_type), is_legacy_syntax,
                                  diag, tr, std::move(instantiated_component));
}

std::optional<ElementBody> element_without_children(const SyntaxNode& node, ChildNodes children, std::string id,
                                                    ElementType parent_type, bool is_legacy_syntax,
                                                    BuildDiagnostics& diag, const TypeRegister& tr,
                                                    ComponentRc instantiated_component) {
  // The base type comes first because every later step asks it, for lookups as well as for the
  // rules of globals and interfaces.
  std::optional<ElementType> base = base_type_of(node, parent_type, diag, tr, std::move(instantiated_component));
  if (!base) return std::nullopt;
  if (const ComponentRc& component = base->as_component()) component->used = true;

  // Built in its shared handle: moving an element costs as much as building it.
  ElementRc rc = std::make_shared<Element>();
  Element& element = *rc;
  element.id = std::move(id);
  element.base_type = std::move(*base);
  element.is_legacy_syntax = is_legacy_syntax;
  // Reads the id and the base type, so both must be set before it. An empty id is stored as no id
  // at all.
  element.debug.push_back(ElementDebugInfo{element.id.empty() ? std::nullopt : std::optional(element.id),
                                           debug_type_name(element.base_type, tr), node, std::nullopt, 0, false});

  PendingBindings pending;
  // All declarations are read before any binding, so a binding may stand above the declaration of
  // its property in the source and still find it.
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::PropertyDeclaration)
      declare_property(element, child, is_legacy_syntax, pending, diag, tr);
  ImplementedInterfaces implemented = read_implement_statements(element, node, children, diag, tr);
  bind_pending(element, pending, diag);
  // A binding node without an expression is passed over without a message here.
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::Binding)
      if (auto expression = child_node_of(child, SyntaxKind::BindingExpression))
        bind_item(element, child, *expression, diag);
  // A two-way binding is stored as its own node, whose kind later tells it from a plain value.
  // This pass comes second, so if both forms bind one property the plain one stays, even when it
  // is written further down.
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::TwoWayBinding) bind_item(element, child, child, diag);
  // Has to follow all property declarations and bindings, since it fills only what they left open.
  // It precedes the animations, so an animated property with a builtin default keeps that value
  // and gets the animation added to it.
  apply_default_type_properties(element);

  // The order of these steps matters: connections look up the callbacks declared just before, and
  // animations may add entries without a value to `bindings`, which an earlier place would turn
  // into false duplicates.
  i_tarno_compiler::declare_callbacks(element, children, diag, tr);
  declare_functions(element, children, diag, tr);
  i_tarno_compiler::connect_callbacks(element, children, diag);
  i_tarno_compiler::attach_animations(element, children, diag, tr);
  i_tarno_compiler::register_change_callbacks(element, children, diag);

  return ElementBody{Element::make_rc(std::move(rc)), std::move(implemented)};
}

}  // namespace i_tarno_compiler
