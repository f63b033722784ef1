// Links of two-way bindings and callback aliases, with their type and
// visibility checks.
#include "compiler/passes/resolving/two_way_bindings.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/qualified_names.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

using V = PropertyVisibility;

constexpr std::string_view kNotAReference = "The expression in a two way binding must be a property reference";

// Still to be inferred, or unknown: no type to compare with.
bool is_open(const Type& type) {
  return type.is(TypeKind::Invalid) || type.is(TypeKind::InferredProperty) || type.is(TypeKind::InferredCallback);
}

// std::get throws on any alternative other than ModelData, so a further kind of link needs its own
// branch here.
std::vector<std::string>& field_path(TwoWayBinding& binding) {
  if (auto* property = std::get_if<TwoWayBinding::Property>(&binding.value)) return property->field_access;
  return std::get<TwoWayBinding::ModelData>(binding.value).field_access;
}

// Every field of the path names a field of the type reached before it. A
// type not known yet (model data before its model is resolved) is not checked.
bool check_field_path(const TwoWayBinding& binding, const SyntaxNode& node, LookupCtx& ctx) {
  // Works on a copy with its path emptied, so that ty() is asked for the property or model data
  // itself, before any field access. The walk below then applies the fields one by one, and the
  // caller's binding keeps its path.
  TwoWayBinding base = binding;
  std::vector<std::string> path = std::exchange(field_path(base), {});
  Type type = base.ty();
  for (const std::string& field : path) {
    // The remaining fields are accepted unseen: for a path {a, b}, an open type behind `a` means
    // that `b` is never looked up.
    if (is_open(type)) return true;
    const Type* next = nullptr;
    // Only a struct has fields to find. For any other type `next` stays null and the error below
    // is reported, with the type reached so far.
    if (type.is(TypeKind::Struct)) {
      const auto& fields = type.struct_record().fields;
      if (auto found = fields.find(field); found != fields.end()) next = &found->second;
    }
    if (!next) {
      ctx.diagnostics.push_error(fmt::format("Cannot access the field '{}' of {}", field, type.to_string()), node);
      return false;
    }
    // Copied first: the field lives in the record that `type` holds.
    Type field_type = *next;
    type = std::move(field_type);
  }
  return true;
}

// A bad target or field path gives no link. A type mismatch is reported too, but the link is still
// returned, so the caller records it and goes on to the visibility check.
std::optional<TwoWayBinding> link_to_value(const Expression& expression, const SyntaxNode& node, LookupCtx& ctx) {
  auto binding = unwrap_fields(expression);
  if (!binding) {
    // These two get a narrower message: the expression does reach into a value, but not through
    // fields of a property or of model data. An index ends up here whatever its base is.
    bool field = expression.is<Expression::StructFieldAccess>() || expression.is<Expression::ArrayIndex>();
    ctx.diagnostics.push_error(
        std::string(field ? "Two-way bindings can only target property references" : kNotAReference), node);
    return std::nullopt;
  }
  if (!check_field_path(*binding, node, ctx)) return std::nullopt;
  Type bound = binding->ty();
  // The types must be equal, as no conversion is tried. An open left side has nothing to compare;
  // if it is an InferredProperty, resolve_two_way_bindings later gives it the link's type.
  if (!is_open(ctx.property_type) && ctx.property_type != bound) {
    ctx.diagnostics.push_error(
        fmt::format("The property '{}' does not have the same type as the bound expression: {} != {}",
                    ctx.property_name.value_or(""), ctx.property_type.to_string(), bound.to_string()),
        node);
  }
  return binding;
}

// A callback is linked in the same form as a property, with an empty field path. Functions and
// other callables never yield a link.
std::optional<TwoWayBinding> link_to_callable(const LookupResultCallable& callable, const SyntaxNode& node,
                                              LookupCtx& ctx) {
  const auto* plain = std::get_if<LookupResultCallable::Callable>(&callable.value);
  const auto* callback = plain ? std::get_if<Callable::Callback>(&plain->callable.value) : nullptr;
  if (callback) {
    // A callback alias whose own type is still open takes any callback; otherwise the two types
    // must be equal.
    if (is_open(ctx.property_type) || ctx.property_type == callback->reference.ty())
      return TwoWayBinding{TwoWayBinding::Property{callback->reference, {}}};
    ctx.diagnostics.push_error("Cannot bind to a callback", node);
    return std::nullopt;
  }
  if (!is_open(ctx.property_type)) ctx.diagnostics.push_error("Cannot bind to a function", node);
  return std::nullopt;
}

// Private and output properties are writable only where they are local, input properties only
// where they are not. Any other visibility passes: an input property gives false for its own
// component and true for a user of it.
bool is_assignable(V visibility, bool local) {
  return !((visibility == V::Private && !local) || (visibility == V::Input && local) ||
           (visibility == V::Output && !local));
}

// An empty scope counts as the current syntax, so the checks below then report errors instead of
// deprecation warnings.
bool legacy_component(const LookupCtx& ctx) {
  return !ctx.element_scope.empty() && ctx.element_scope.front()->is_legacy_syntax;
}

// Who may write either side of a property link.
void check_link_visibility(const ElementRc& element, std::string_view name, const PropertyLookupResult& left,
                           const NamedReference& target, const SyntaxNode& node, LookupCtx& ctx) {
  const V lv = left.property_visibility;
  const bool left_local = left.is_local_to_component;
  // Writing such a property is refused where it is bound; that was reported.
  if ((lv == V::Private || lv == V::Output) && !left_local) return;
  ElementRc linked = target.element();
  auto right = linked->lookup_property(target.name(), PropertyLookupMode::ByKey);
  if (!right.is_valid()) return;
  const V rv = right.property_visibility;
  // Both conditions are needed: a property can be local to its own component while its element
  // lies outside the context being resolved, and then it must be judged as seen from outside.
  const bool right_local = right.is_local_to_component && ctx.is_local_element(linked);
  auto& diag = ctx.diagnostics;
  // First case: the right side may not be written from here. Depending on the left side, the link
  // is kept as read-only, warned about in a legacy component, or refused.
  if (!is_assignable(rv, right_local)) {
    // These are the pairs where the left side is not written from here in a way that needs the
    // target. An output property linked to a local input one is accepted and marked; an in-out
    // property linked to the same target is not.
    bool read_only = ((lv == V::Private || lv == V::Output) && (rv == V::Input || rv == V::Output)) ||
                     (lv == V::Input && rv == V::Input && !left_local) ||
                     (lv == V::Input && rv == V::Output && !left_local);
    if (read_only) {
      marked_linked_read_only(element, name);
    } else if (legacy_component(ctx)) {
      diag.push_warning(fmt::format("Link to an '{}' property is deprecated", visibility_text(rv)), node);
    } else {
      diag.push_error(fmt::format("Cannot link to an '{}' property", visibility_text(rv)), node);
    }
    return;
  }
  // Second case: the right side is writable. If the left is too, nothing is left to check. Past
  // this line the left can only be a local input property, since non-local private and output ones
  // returned at the top.
  if (is_assignable(lv, left_local)) return;
  if (right_local && rv == V::InOut) {
    if (!legacy_component(ctx))
      diag.push_error(fmt::format("Cannot link '{}' property", visibility_text(V::Input)), node);
    return;
  }
  if (!right_local && rv == V::InOut)
    diag.push_warning(fmt::format("Linking '{}' properties to '{}' properties is deprecated", visibility_text(V::Input),
                                  visibility_text(V::InOut)),
                      node);
  // Here the mark goes on the target, not on the left: the target is the writable side, and it is
  // now tied to an input that this component may not write.
  marked_linked_read_only(linked, target.name());
}

// The `TwoWayBinding` node of a binding written with `<=>`, or the `<=>` of a
// callback declared as an alias.
std::optional<SyntaxNode> link_node(const Element& element, std::string_view name, const BindingExpression& binding) {
  const Expression* expression = &binding.expression;
  // A debug hook wraps the real expression, so one such layer is taken off before looking for the
  // uncompiled node.
  if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
  if (const auto* uncompiled = expression->as<Expression::Uncompiled>();
      uncompiled && uncompiled->node.kind() == SyntaxKind::TwoWayBinding)
    return uncompiled->node;
  return element.callback_alias_declaration_node(name);
}

}  // namespace

std::optional<TwoWayBinding> unwrap_fields(const Expression& expression) {
  using E = Expression;
  std::vector<std::string> path;
  const E* current = &expression;
  while (const auto* field = current->as<E::StructFieldAccess>()) {
    // The walk meets the last field first, so each name goes to the front to restore source order.
    // For `a.b.c` with property `a` it sees `c`, then `b`, and the path ends as {b, c}.
    path.insert(path.begin(), field->name);
    current = &*field->base;
  }
  if (const auto* property = current->as<E::PropertyReference>())
    return TwoWayBinding{TwoWayBinding::Property{property->reference, std::move(path)}};
  if (const auto* model = current->as<E::RepeaterModelReference>())
    return TwoWayBinding{TwoWayBinding::ModelData{model->element, std::move(path)}};
  return std::nullopt;
}

std::optional<TwoWayBinding> resolve_two_way_binding(const SyntaxNode& node, LookupCtx& ctx) {
  auto expression = node.child_node(SyntaxKind::Expression);
  auto form = expression ? form_child(*expression) : std::nullopt;
  const SyntaxNode* name = form ? form->as_node() : nullptr;
  // Only a plain qualified name can be a target. Any other form is reported at the expression, or
  // at the whole node when there is no expression.
  if (!name || name->kind() != SyntaxKind::QualifiedName) {
    if (expression)
      ctx.diagnostics.push_error(std::string(kNotAReference), *expression);
    else
      ctx.diagnostics.push_error(std::string(kNotAReference), node);
    return std::nullopt;
  }
  auto result = lookup_qualified_name_node(*name, ctx, true);
  if (!result) return std::nullopt;
  if (const auto* value = result->as<LookupResult::Expression>()) return link_to_value(value->expression, node, ctx);
  if (const auto* callable = result->as<LookupResult::Callable>())
    return link_to_callable(callable->callable, node, ctx);
  ctx.diagnostics.push_error(std::string(kNotAReference), node);
  return std::nullopt;
}

void marked_linked_read_only(const ElementRc& element, std::string_view name) {
  // The index operator creates the analysis entry when the property has none yet.
  element->property_analysis[std::string(name)].is_linked_to_read_only = true;
}

void resolve_two_way_bindings(const ElementRc& element, std::span<const ElementRc> scope, const Document& document,
                              i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag) {
  // Inferred types are collected here and written after the loop, so that no link's check depends
  // on which binding of the element was visited earlier.
  std::vector<std::pair<std::string, Type>> inferred;
  for (auto& [name, binding] : element->bindings) {
    auto node = link_node(*element, name, binding);
    if (!node) continue;
    auto left = element->lookup_property(name, PropertyLookupMode::Local);
    if (!left.is_valid()) continue;
    LookupCtx ctx{
        .current_node = std::nullopt,
        .argument_names = {},
        .local_variable_scopes = {},
        .property_type = left.property_type,
        .expected_type = left.property_type,
        .expected_type_probe = std::nullopt,
        .element_scope = scope,
        .diagnostics = diag,
        .symbol_counters = loader ? loader->forward_reference_counter : SymbolCounters::shared(),
        .type_register = *document.local_register,
        .property_name = name,
        .type_loader = loader,
    };
    // The link lives in the binding's list of links only.
    if (node->kind() == SyntaxKind::TwoWayBinding) binding.expression = Expression::Invalid{};
    // `node` is a copy made by link_node, so it stays usable although the expression that held it
    // was just overwritten.
    auto link = resolve_two_way_binding(*node, ctx);
    if (!link) continue;
    // Only InferredProperty is collected; a callback alias with an InferredCallback type gets no
    // type from this function.
    if (left.property_type.is(TypeKind::InferredProperty)) inferred.emplace_back(name, link->ty());
    binding.two_way_bindings.push_back(*link);
    // Links to model data have no target property, so they are neither marked nor checked for
    // visibility.
    if (const auto* property = std::get_if<TwoWayBinding::Property>(&link->value)) {
      property->property.element()->property_analysis[property->property.name()].is_linked = true;
      check_link_visibility(element, name, left, property->property, *node, ctx);
    }
  }
  for (auto& [name, type] : inferred) {
    auto declaration = element->property_declarations.find(name);
    if (declaration == element->property_declarations.end()) continue;
    // A type that cannot be a property's type leaves the declaration as it was, and the error is
    // placed at its type node.
    if (type.is_property_type()) {
      declaration->second.property_type = std::move(type);
      continue;
    }
    diag.push_error(fmt::format("Could not infer type of property '{}'", name),
                    to_source_location(declaration->second.type_node()));
  }
}

void check_callback_alias_validity(const SyntaxNode& connection, const ElementRc& element, std::string_view name,
                                   BuildDiagnostics& diag) {
  auto declaration = element->property_declarations.find(name);
  if (declaration == element->property_declarations.end()) return;
  const auto* binding = element->binding(name);
  if (!binding || binding->two_way_bindings.empty()) return;
  // Only the first link is examined.
  const auto* target = std::get_if<TwoWayBinding::Property>(&binding->two_way_bindings.front().value);
  if (!target) return;
  auto identifier = connection.child_token(SyntaxKind::Identifier);
  if (!identifier) return;
  // An element counts as global by its kind, or as a builtin whose native class is flagged global.
  auto is_global = [](const ElementType& type) {
    return type.is(ElementTypeKind::Global) ||
           (type.is(ElementTypeKind::Builtin) && type.as_builtin() && type.as_builtin()->is_global);
  };
  if (is_global(target->property.element()->base_type) && !is_global(element->base_type))
    diag.push_error("Can't assign a local callback handler to an alias to a global callback", *identifier);
  const Type& declared = declaration->second.property_type;
  std::size_t parameters = 0;
  for (const SyntaxNode& child : connection.children())
    if (child.kind() == SyntaxKind::DeclaredIdentifier) ++parameters;
  // Fewer parameters are fine: a callback with two arguments accepts a handler naming none, one or
  // two, and three is an error. This runs even after the error above, so one handler can get both.
  if (declared.is(TypeKind::Callback) && declared.signature().args.size() < parameters)
    diag.push_error(fmt::format("'{}' only has {} arguments, but {} were provided", name,
                                declared.signature().args.size(), parameters),
                    *identifier);
}

}  // namespace i_tarno_compiler::passes
