// Names and member accesses in expressions, and what is reported when a name
// resolves nowhere: the failure cases are tried in the order that gives the
// most helpful message first.
#include "compiler/passes/resolving/qualified_names.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/lookup/did_you_mean.h"
#include "compiler/lookup/expression_members.h"
#include "compiler/lookup/result_members.h"
#include "compiler/lookup/scopes.h"
#include "compiler/lookup/type_specific_lookup.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler::passes {

namespace {

// Names are short: most have one or two parts.
using Identifiers = boost::container::small_vector<SyntaxToken, 4>;

// Keeps the identifier tokens in source order and skips dots, spaces and comments, so `a.b.c`
// gives three tokens. A node without identifiers gives an empty list, which callers must check
// before taking the front.
Identifiers identifiers(const SyntaxNode& node) {
  // Kinds are read from the green tree: a cursor is made only for each identifier.
  const syntax_tree::Node& cursor = node.cursor();
  // The same index i is used on the green node and on the cursor below, so both must count
  // children alike, tokens included.
  const syntax_tree::GreenNode& green = cursor.green();
  Identifiers tokens;
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (child.is_token() && child.token_kind() == static_cast<syntax_tree::RawKind>(SyntaxKind::Identifier))
      tokens.emplace_back(*cursor.child_or_token(i)->as_token());
  }
  return tokens;
}

// The normalised text before the first '-' of a raw name, when it has one.
std::optional<std::string> before_dash(std::string_view raw) {
  // Only the first dash counts: `width-2` gives `width`, and `a-b-c` gives `a`. Dashes are legal
  // inside a name, so a subtraction written without spaces arrives here as one identifier.
  auto dash = raw.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return normalize_identifier(raw.substr(0, dash));
}

// Guards the places that return a failure without a message of their own. It checks that some
// error exists, not that it concerns the name at hand.
void assert_reported(const LookupCtx& ctx) {
  if (!ctx.diagnostics.has_errors()) i_tarno_common::internal_error("assertion failed: ctx.diag.has_errors()");
}

// Reports exactly one error for a member that `current` lacks. The dash check comes first because
// it applies to whatever kind of result `current` is; after that, each kind has its own wording.
void report_member_miss(const LookupResult& current, const SyntaxToken& token, const std::string& name,
                        LookupCtx& ctx) {
  const std::string_view raw = token.text();
  ResultLookup members(current);
  // With `pos.x-1`, the token is `x-1` and the prefix `x`. The subtraction hint is given only if
  // `x` really is a member of the value before the dot.
  if (auto prefix = before_dash(raw); prefix && members.lookup(ctx, *prefix)) {
    ctx.diagnostics.push_error(
        fmt::format("Cannot access the field '{}'. Use space before the '-' if you meant a subtraction", raw), token);
    return;
  }
  if (const auto* callable = current.as<LookupResult::Callable>()) {
    // Only a plain callable can hold a callback. Macros and member functions leave `plain` null
    // and get the function wording.
    const auto* plain = std::get_if<LookupResultCallable::Callable>(&callable->callable.value);
    bool callback = plain && std::holds_alternative<Callable::Callback>(plain->callable.value);
    ctx.diagnostics.push_error(callback ? "Cannot access fields of callback" : "Cannot access fields of a function",
                               token);
    return;
  }
  // Computed after the callable case has returned, since that message carries no suggestion.
  std::string suggestion = did_you_mean_entry(ctx, members, name);
  if (const auto* enumeration = current.as<LookupResult::Enumeration>()) {
    ctx.diagnostics.push_error(
        fmt::format("'{}' is not a member of the enum {}{}", raw, enumeration->enumeration->name, suggestion), token);
    return;
  }
  if (const auto* ns = current.as<LookupResult::Namespace>()) {
    ctx.diagnostics.push_error(fmt::format("'{}' is not a member of the namespace {}{}", raw,
                                           i_tarno_compiler::display_text(ns->ns), suggestion),
                               token);
    return;
  }
  // Callables, enumerations and namespaces have returned by now, so an expression is the kind left
  // and the pointer is used without a check. A new kind of result needs its own branch above this
  // line.
  const Expression& value = current.as<LookupResult::Expression>()->expression;
  Type type = value.ty();
  std::string tail;
  const auto* number = value.as<Expression::NumberLiteral>();
  // All four conditions are needed: a float type, a literal, no unit, and a model expected. A
  // float literal elsewhere, or one with a unit, gets the ordinary message with its type name.
  if (type.is(TypeKind::Float32) && number && number->unit == Unit::None && ctx.property_type.is(TypeKind::Model)) {
    tail = fmt::format(
        " of float. Range expressions are not supported in Tarno, but you can use an integer as a model to repeat "
        "something multiple time. Eg: `for i in {}`",
        raw);
  } else if (type.is(TypeKind::Struct)) {
    tail = suggestion;
  } else {
    tail = fmt::format(" of {}{}", type.to_string(), suggestion);
  }
  ctx.diagnostics.push_error(fmt::format("Cannot access the field '{}'{}", raw, tail), token);
}

// Resolves the tokens one after another, each among the members of the result before it. For
// `a.b.c` with `a` already resolved, it finds `b` in `a`, then `c` in that. With no tokens,
// `current` comes back unchanged; the first miss is reported and ends the walk.
std::optional<LookupResult> member_walk(LookupResult current, std::span<const SyntaxToken> tokens, LookupCtx& ctx) {
  for (const SyntaxToken& token : tokens) {
    ctx.current_node = token;
    std::string name = normalize_identifier(token.text());
    // The lookup object is a temporary and is gone at the end of this statement, so `current` can
    // be replaced below without leaving it a stale view.
    auto next = ResultLookup(current).lookup(ctx, name);
    if (!next) {
      // `current` is still the last result that resolved, which is what the message has to
      // describe.
      report_member_miss(current, token, name, ctx);
      return std::nullopt;
    }
    current = std::move(*next);
  }
  return current;
}

// The elements assigned to the named slot `name` in the innermost enclosing
// element that has any.
struct SlotAssignments {
  // The element whose children fill the slot. The caller needs it to tell whether the assignment
  // sits in a repeated element.
  ElementRc holder;
  std::vector<ElementRc> elements;
};

// Walks from the back of the scope, the innermost element, to the front. The first element with a
// matching child wins, so an assignment further out is not seen, and a returned `elements` is
// never empty.
std::optional<SlotAssignments> slot_assignments(std::string_view name, std::span<const ElementRc> scope) {
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    SlotAssignments found{*it, {}};
    for (const auto& child : (*it)->children)
      if (child->slot_name == name) found.elements.push_back(child);
    if (!found.elements.empty()) return found;
  }
  return std::nullopt;
}

// Whether `element` has a member `name` the user may have meant to qualify.
bool has_member(const ElementRc& element, const std::string& name, const LookupCtx& ctx) {
  return element && ElementLookup(element).lookup(ctx, name).has_value();
}

// Runs once the default lookup has failed. It is not purely a reporter: a slot with one assigned
// element resolves here to that element. Every other path reports at least one error before
// returning nothing.
std::optional<LookupResult> unknown_first_identifier(const SyntaxNode& node, std::span<const SyntaxToken> tokens,
                                                     const std::string& name, LookupCtx& ctx) {
  const std::string_view raw = tokens.front().text();
  auto& diag = ctx.diagnostics;
  const auto scope = ctx.element_scope;
  if (name == "children") {
    diag.push_error("The default slot '@children' cannot be referenced in expressions", node);
    return std::nullopt;
  }
  // Slots go before the general hints, since a name that is a slot deserves a message about the
  // slot rather than a spelling suggestion.
  if (auto slot = slot_assignments(name, scope)) {
    if (slot->elements.size() > 1) {
      diag.push_error(fmt::format("Duplicate assignment to slot '{}'", name), node);
    } else if (slot->holder->repeated) {
      diag.push_error(fmt::format("Slot '{}' cannot be referenced inside repeated or conditional elements", name),
                      node);
    } else {
      // The single assigned element is used as if the name were its id, so the remaining tokens
      // are looked up in it.
      return continue_lookup_within_element(slot->elements.front(), tokens.subspan(1), node, ctx);
    }
    // A declared slot needs no more than the error just pushed. For an undeclared name the later
    // checks still run and add their own message.
    if (is_declared_slot_in_scope(name, scope)) return std::nullopt;
  } else if (is_declared_slot_in_scope(name, scope)) {
    diag.push_error(fmt::format("Slot '{}' is not assigned in this instance", name), node);
    return std::nullopt;
  }

  // For `count-1`, the hint appears only if `count` resolves by itself.
  if (auto prefix = before_dash(raw); prefix && default_lookup().lookup(ctx, *prefix)) {
    diag.push_error(
        fmt::format("Unknown unqualified identifier '{}'. Use space before the '-' if you meant a subtraction", raw),
        node);
    return std::nullopt;
  }
  if (!scope.empty()) {
    // `self` is tried before `root`, so when both have the member, or the scope holds a single
    // element, the hint names `self`.
    for (auto [element, qualifier] : {std::pair(scope.back(), "self"), std::pair(scope.front(), "root")}) {
      if (!has_member(element, name, ctx)) continue;
      diag.push_error(fmt::format("Unknown unqualified identifier '{}'. Did you mean '{}.{}'?", raw, qualifier, raw),
                      node);
      return std::nullopt;
    }
  }
  // With a dot after it, the unknown first name is reported as an id. Spelling and enum
  // suggestions are left to names that stand alone.
  if (tokens.size() > 1) {
    diag.push_error(fmt::format("Cannot access id '{}'", raw), node);
    return std::nullopt;
  }
  std::string suggestion;
  // Enum and color suggestions are gathered only if messages are kept. The error itself is pushed
  // either way.
  if (!diag.discards_messages()) suggestion = qualified_suggestion_text(enum_or_color_suggestions(ctx, raw));
  // A similar name from the default lookup is the fallback, used when no enum value or color was
  // suggested.
  if (suggestion.empty()) suggestion = did_you_mean_entry(ctx, default_lookup(), name);
  diag.push_error(fmt::format("Unknown unqualified identifier '{}'{}", raw, suggestion), node);
  return std::nullopt;
}

// How the owner of a property is named in a hint: its id, or its place in the scope.
std::optional<std::string> owner_name(const ElementRc& owner, std::span<const ElementRc> scope) {
  // The order decides between names that fit the same element. In a scope of A, B, C without ids,
  // C is `self`, A is `root` and B is `parent`; in a scope of A, B, A is `root`, never `parent`.
  if (!owner->id.empty()) return owner->id;
  if (!scope.empty() && owner == scope.back()) return "self";
  if (!scope.empty() && owner == scope.front()) return "root";
  // The size check must come first: on a shorter scope, size() - 2 would wrap around to a huge
  // index.
  if (scope.size() >= 2 && owner == scope[scope.size() - 2]) return "parent";
  return std::nullopt;
}

// What else the id of an element used as a value could have meant.
std::string element_value_hint(const ElementRc& element, const LookupCtx& ctx) {
  // Looks for a property that shares the element's id. If the id `label` names both, the hint can
  // be to write `root.label` for the property.
  auto in_scope = InScopeLookup().lookup(ctx, element->id);
  const auto* value = in_scope ? in_scope->as<LookupResult::Expression>() : nullptr;
  if (const auto* property = value ? value->expression.as<Expression::PropertyReference>() : nullptr) {
    // Once such a property is found the search ends, even if its owner has no name to offer; the
    // hint is then empty and no enum value is tried.
    if (auto owner = owner_name(property->reference.element(), ctx.element_scope))
      return fmt::format(". Use '{}.{}' to access the property with the same name", *owner, property->reference.name());
    return {};
  }
  if (auto qualified = TypeSpecificLookup::qualified_name(ctx, element->id))
    return fmt::format(". Did you mean '{}'?", *qualified);
  return {};
}

std::string element_subject(const Element& element) {
  // Only components and builtin elements have a type name that is shown. Other elements are
  // described by the component around them, or by an empty name if that component is gone.
  const auto& base = element.base_type;
  if (base.is(ElementTypeKind::Component) || base.is(ElementTypeKind::Builtin))
    return fmt::format("Element '{}'", base.to_string());
  auto component = element.enclosing_component.lock();
  return fmt::format("'{}'", component ? component->id : std::string());
}

void report_deprecated(std::string_view kind, const std::string& name, const std::optional<std::string>& message,
                       const SyntaxToken& token, LookupCtx& ctx) {
  // Callers pass their optional message straight through; without one, nothing is reported.
  if (message) ctx.diagnostics.push_member_deprecation_warning(kind, name, *message, token);
}

}  // namespace

std::optional<LookupResult> continue_lookup_within_element(const ElementRc& element, std::span<const SyntaxToken> rest,
                                                           const SyntaxNode& node, LookupCtx& ctx) {
  // With no member after it, the name stands for the element itself, which is a value only where
  // an element reference is expected.
  if (rest.empty()) {
    if (ctx.property_type.is(TypeKind::ElementReference))
      return LookupResult::expression(Expression::ElementReference{element});
    ctx.diagnostics.push_error(fmt::format("Cannot take reference of an element{}", element_value_hint(element, ctx)),
                               node);
    return std::nullopt;
  }
  const SyntaxToken& member = rest.front();
  ctx.current_node = member;
  const std::string_view raw = member.text();
  const std::string name = normalize_identifier(raw);
  const auto property = element->lookup_property(name, PropertyLookupMode::Local);
  const Type& type = property.property_type;
  // True when the element is local in this context and the property is local to its component. It
  // lifts the private and protected checks and silences a member's own deprecation message, but
  // not the refusal of a Fake property or the notice about a renamed one.
  const bool reachable_privately = ctx.is_local_element(element) && property.is_local_to_component;
  const std::string_view key = property.declaration_name ? *property.declaration_name : property.resolved_name;
  // A lambda, so the reference is made only in the branches that return one. Refused properties
  // and builtin functions do without it.
  auto reference = [&] { return NamedReference::make(element, key); };
  auto& diag = ctx.diagnostics;

  if (type.is_property_type()) {
    // Refusals come before the deprecation check, so a property that can't be used gives one error
    // and no warning besides.
    if (!reachable_privately && property.property_visibility == PropertyVisibility::Private) {
      diag.push_error(fmt::format("The property '{}' is private. Annotate it with 'in', 'out' or 'in-out' to make it "
                                  "accessible from other components",
                                  raw),
                      member);
      return std::nullopt;
    }
    if (property.property_visibility == PropertyVisibility::Fake) {
      diag.push_error("This special property can only be used to make a binding and cannot be accessed", member);
      return std::nullopt;
    }
    // At most one notice is given, and a renamed property comes first: if `name` is `a` and it
    // resolves to `b`, the advice is to use `b`, whatever other message the property has.
    std::optional<std::string> deprecated;
    if (property.resolved_name != name)
      deprecated = fmt::format("Please use '{}' instead", property.resolved_name);
    else if (property.deprecation_message && !reachable_privately)
      deprecated = property.deprecation_message;
    else
      deprecated = check_extra_deprecated(*element, ctx, name);
    report_deprecated("property", name, deprecated, member, ctx);
    // `rest` starts with the member itself, so it is dropped here. For `root.pos.x`, `pos` becomes
    // the reference and `x` is walked as a field of its value.
    return member_walk(LookupResult::expression(Expression::PropertyReference{reference()}), rest.subspan(1), ctx);
  }

  if (type.is(TypeKind::Callback) || type.is(TypeKind::InferredCallback)) {
    if (!reachable_privately) report_deprecated("callback", name, property.deprecation_message, member, ctx);
    // The error doesn't end the lookup: the callback is still returned, without the extra field,
    // so the caller has a result to go on with.
    if (rest.size() > 1) diag.push_error("Cannot access fields of callback", rest[1]);
    return LookupResult::callable({LookupResultCallable::Callable{{Callable::Callback{reference()}}}});
  }

  if (type.is(TypeKind::Function)) {
    using V = PropertyVisibility;
    // Neither visibility error returns, so the function still resolves. A protected function is
    // open to local access, and also when it comes from the direct base and is reached through the
    // front element of the scope, the root.
    if (property.property_visibility == V::Private && !reachable_privately) {
      std::string note = property.is_local_to_component ? ". Note: this used to be allowed in previous version, but "
                                                          "this should be considered an error"
                                                        : "";
      diag.push_error(fmt::format("The function '{}' is private. Annotate it with 'public' to make it accessible from "
                                  "other components{}",
                                  raw, note),
                      member);
    } else if (property.property_visibility == V::Protected && !reachable_privately &&
               !(property.is_in_direct_base && !ctx.element_scope.empty() && element == ctx.element_scope.front())) {
      diag.push_error(fmt::format("The function '{}' is protected", raw), member);
    }
    if (!reachable_privately) report_deprecated("function", name, property.deprecation_message, member, ctx);
    if (rest.size() > 1) diag.push_error("Cannot access fields of a function", rest[1]);
    // A builtin function is identified by its own value, others by a reference to the element and
    // the name.
    LookupResultCallable callable =
        property.builtin_function
            ? LookupResultCallable{LookupResultCallable::Callable{{Callable::Builtin{*property.builtin_function}}}}
            : LookupResultCallable{LookupResultCallable::Callable{{Callable::Function{reference()}}}};
    const auto& parameters = type.signature().args;
    // A first parameter of element type marks a function that works on the element it is reached
    // through. The result then carries that element and the node along with the callable.
    if (parameters.empty() || !parameters.front().is(TypeKind::ElementReference))
      return LookupResult::callable(std::move(callable));
    return LookupResult::callable(
        {LookupResultCallable::MemberFunction{std::move(callable), Expression::ElementReference{element}, node}});
  }

  // An element whose base type is the error type may lack members because of an earlier mistake,
  // so nothing is added about this one.
  if (element->base_type.is(ElementTypeKind::Error)) {
    assert_reported(ctx);
    return std::nullopt;
  }
  std::string tail;
  // For `root.width-2`, the hint applies only if `width` is a valid property of this element;
  // otherwise a similar member name is offered.
  if (auto prefix = before_dash(raw); prefix && element->lookup_property(*prefix, PropertyLookupMode::Local).is_valid())
    tail = ". Use space before the '-' if you meant a subtraction";
  else
    tail = did_you_mean_entry(ctx, ElementLookup(element), name);
  diag.push_error(fmt::format("{} does not have a property '{}'{}", element_subject(*element), raw, tail), member);
  return std::nullopt;
}

namespace {

// `id.member` where the id names an element (`root.count`): the member is
// that element's whatever binding of the component asks, so each is resolved
// once. Only a property reached with nothing reported is kept: a use that
// reports does so again each time. None when the id is not what the name
// stands for.
std::optional<std::optional<LookupResult>> lookup_id_member(std::span<const SyntaxToken> tokens,
                                                            const std::string& name, const SyntaxNode& node,
                                                            LookupCtx& ctx) {
  // The two levels of optional differ: an empty outer one sends the caller on to the ordinary
  // lookup, while an empty inner one means the id was found but its member failed, which must not
  // be looked up again. Longer names such as `root.pos.x` take the ordinary way.
  if (tokens.size() != 2 || !ctx.id_index || !reaches_ids(ctx, name)) return std::nullopt;
  const ElementRc* element = IdLookup::find(ctx, name);
  if (!element) return std::nullopt;
  const SyntaxToken& member = tokens[1];
  const std::string member_name = normalize_identifier(member.text());
  if (const Expression* known = ctx.id_index->known_member(**element, member_name)) {
    // Set here because the stored answer skips continue_lookup_within_element, which would have
    // set it.
    ctx.current_node = member;
    return LookupResult::expression(*known);
  }
  // The count before the lookup shows afterwards whether anything was pushed, warnings included.
  // Storing a result that came with a warning would silence it at later uses.
  const std::size_t reported = ctx.diagnostics.size();
  std::optional<LookupResult> result = continue_lookup_within_element(*element, tokens.subspan(1), node, ctx);
  const auto* value = result ? result->as<LookupResult::Expression>() : nullptr;
  // Callbacks, functions and failed lookups are not stored and are resolved anew each time.
  if (value && !value->deprecated && ctx.diagnostics.size() == reported &&
      value->expression.is<Expression::PropertyReference>())
    ctx.id_index->remember_member(*element, member_name, value->expression);
  return result;
}

}  // namespace

// Tries an id with one member, then the default lookup, then the slot and error cases. What the
// first name turned out to be decides how the rest is resolved: within an element, as raw model
// fields, or by a member walk.
std::optional<LookupResult> lookup_qualified_name_node(const SyntaxNode& node, LookupCtx& ctx, bool two_way) {
  Identifiers tokens = identifiers(node);
  // Returns without a message. from_lookup_result then insists that an error was already reported.
  if (tokens.empty()) return std::nullopt;
  const SyntaxToken& first = tokens.front();
  ctx.current_node = first;
  const std::string name = normalize_identifier(first.text());
  if (auto id_member = lookup_id_member(tokens, name, node, ctx)) return std::move(*id_member);
  auto hit = default_lookup().lookup(ctx, name);
  if (!hit) return unknown_first_identifier(node, tokens, name, ctx);
  // A view into `tokens`, which must outlive the calls below.
  std::span<const SyntaxToken> rest = std::span<const SyntaxToken>(tokens).subspan(1);

  auto* value = hit->as<LookupResult::Expression>();
  if (value && value->deprecated)
    ctx.diagnostics.push_member_deprecation_warning("property", name, *value->deprecated, first);
  // Elements are split off because their members carry visibility, deprecation and slot rules that
  // member_walk doesn't apply.
  if (const auto* reference = value ? value->expression.as<Expression::ElementReference>() : nullptr) {
    ElementRc element = reference->element.lock();
    if (!element) i_tarno_common::internal_error("a name resolved to an element that is gone");
    return continue_lookup_within_element(element, rest, node, ctx);
  }
  if (two_way && value && value->expression.is<Expression::RepeaterModelReference>()) {
    // The model's type is known only once it is resolved: fields are taken as written.
    Expression fields = std::move(value->expression);
    // Each turn wraps the expression so far: `item.a.b` becomes the access of `b` on the access of
    // `a` on the model reference. No field is checked here, so an unknown one is not reported at
    // this point.
    for (const SyntaxToken& token : rest)
      fields = Expression::StructFieldAccess{std::move(fields), normalize_identifier(token.text())};
    return LookupResult::expression(std::move(fields));
  }
  return member_walk(std::move(*hit), rest, ctx);
}

std::optional<LookupResult> maybe_lookup_object(LookupResult result, std::span<const SyntaxToken> tokens,
                                                LookupCtx& ctx) {
  return member_walk(std::move(result), tokens, ctx);
}

// Turns a lookup result into a value. Only expressions, and one macro, can stand as values; the
// rest give an error at `at` and an Invalid expression.
Expression from_lookup_result(std::optional<LookupResult> result, LookupCtx& ctx, const SourceLocation& at) {
  if (!result) {
    assert_reported(ctx);
    return Expression::Invalid{};
  }
  // Moves the expression out; `result` is a by-value parameter, so the caller must have handed it
  // over.
  if (auto* value = result->as<LookupResult::Expression>()) return std::move(value->expression);
  if (result->is<LookupResult::Enumeration>()) {
    ctx.diagnostics.push_error_with_span("Cannot take reference to an enum", at);
    return Expression::Invalid{};
  }
  if (result->is<LookupResult::Namespace>()) {
    ctx.diagnostics.push_error_with_span("Cannot take reference to a namespace", at);
    return Expression::Invalid{};
  }
  // The other three kinds have returned above, so this must be a callable and the pointer is not
  // checked.
  const LookupResultCallable& callable = result->as<LookupResult::Callable>()->callable;
  std::string_view subject = "Member function";
  if (const auto* macro = std::get_if<LookupResultCallable::Macro>(&callable.value)) {
    // `spring` without parentheses is a valid value: it becomes an easing curve with the parameter
    // 0. Other macros must be called.
    if (macro->macro == BuiltinMacroFunction::Spring)
      return Expression::EasingCurve{EasingCurve{EasingCurve::Spring{0}}};
    subject = "Builtin function";
  } else if (const auto* plain = std::get_if<LookupResultCallable::Callable>(&callable.value)) {
    const auto& target = plain->callable.value;
    // The default subject stays for member functions, which match neither test.
    subject = std::holds_alternative<Callable::Callback>(target)   ? "Callback"
              : std::holds_alternative<Callable::Function>(target) ? "Function"
                                                                   : "Builtin function";
  }
  ctx.diagnostics.push_error_with_span(fmt::format("{} must be called. Did you forgot the '()'?", subject), at);
  return Expression::Invalid{};
}

// Names read as values pass false for two_way, so fields of a repeater's model are checked by
// member_walk rather than taken as written.
Expression from_qualified_name_node(const SyntaxNode& node, LookupCtx& ctx) {
  return from_lookup_result(lookup_qualified_name_node(node, ctx, false), ctx, node.to_source_location());
}

Expression from_member_access_node(const SyntaxNode& node, LookupCtx& ctx) {
  Expression base = from_expression_node(required_child(node, SyntaxKind::Expression), ctx);
  // An invalid base passes straight through, so one mistake in `(expr).a.b` isn't reported again
  // at each access.
  if (base.is<Expression::Invalid>()) return base;
  auto member = node.child_token(SyntaxKind::Identifier);
  if (!member) {
    assert_reported(ctx);
    return Expression::Invalid{};
  }
  // Wraps the single token as a span of one, so the same walk and messages serve a member after an
  // arbitrary expression. Errors from the conversion below point at the member, not at the whole
  // access.
  auto result = maybe_lookup_object(LookupResult::expression(std::move(base)), std::span(&*member, 1), ctx);
  return from_lookup_result(std::move(result), ctx, member->to_source_location());
}

}  // namespace i_tarno_compiler::passes
