// The walk of the resolving pass, the per-element order of work and the
// dispatch of one uncompiled expression on the syntax it was built from.
#include "compiler/passes/resolving/resolving.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/names.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/typeloader.h"
#include "compiler/typeregister.h"

namespace i_tarno_compiler::passes::resolving {

using langtype::Type;
using langtype::TypeKind;
using object_tree::ElementRc;
using parser::SyntaxNode;

namespace {

bool is_callable(const Type& type) { return type.is(TypeKind::Callback) || type.is(TypeKind::Function); }

// What a body is converted to: the return type of a callable, else the type.
Type result_type_of(const Type& declared) {
  if (is_callable(declared)) return declared.signature().return_type;
  return declared;
}

std::optional<SyntaxNode> first_child_of(const SyntaxNode& node, std::initializer_list<SyntaxKind> kinds) {
  for (const SyntaxNode& child : node.children())
    for (SyntaxKind kind : kinds)
      if (child.kind() == kind) return child;
  return std::nullopt;
}

std::vector<std::string> declared_names(const SyntaxNode& node, SyntaxKind holder) {
  std::vector<std::string> names;
  for (const SyntaxNode& child : node.children()) {
    std::optional<SyntaxNode> declared =
        holder == SyntaxKind::DeclaredIdentifier ? std::optional(child) : child.child_node(SyntaxKind::DeclaredIdentifier);
    if (child.kind() != holder || !declared) continue;
    if (auto name = declared->child_text(SyntaxKind::Identifier)) names.push_back(names::normalize_identifier(*name));
  }
  return names;
}

// The body of a function or a callback handler, converted to its result type.
Expression resolve_callable_body(const SyntaxNode& node, std::initializer_list<SyntaxKind> body_kinds,
                                 const Type& expected, lookup::LookupCtx& ctx) {
  std::optional<SyntaxNode> body = first_child_of(node, body_kinds);
  if (!body) return Expression::Invalid{};
  Expression resolved = body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx)
                                                               : from_expression_node(*body, ctx);
  return convert(std::move(resolved), result_type_of(expected), node, ctx);
}

constexpr std::array<std::string_view, 4> kPercentLengthProperties = {"width", "height", "preferred-width",
                                                                      "preferred-height"};

bool takes_percentage(std::optional<std::string_view> property_name) {
  if (!property_name) return false;
  return std::find(kPercentLengthProperties.begin(), kPercentLengthProperties.end(), *property_name) !=
         kPercentLengthProperties.end();
}

Expression resolve_binding_expression(const SyntaxNode& node, const Type& expected, lookup::LookupCtx& ctx) {
  std::optional<SyntaxNode> body = first_child_of(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression});
  if (!body) return Expression::Invalid{};
  Expression resolved = body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx)
                                                               : from_expression_node(*body, ctx);
  // A handler written as a plain binding; element construction has said so.
  if (is_callable(expected)) return resolved;
  if (expected.is(TypeKind::LogicalLength) && resolved.ty().is(TypeKind::Percent)) {
    if (takes_percentage(ctx.property_name)) return resolved;
    ctx.diagnostics.push_error(
        fmt::format("Automatic conversion from percentage to length is only possible for the following properties: {}",
                    fmt::join(kPercentLengthProperties, ", ")),
        node);
    return Expression::Invalid{};
  }
  return convert(std::move(resolved), expected, node, ctx);
}

Expression resolve_node(const SyntaxNode& node, const Type& expected, lookup::LookupCtx& ctx) {
  switch (node.kind()) {
    case SyntaxKind::Function:
      ctx.argument_names = declared_names(node, SyntaxKind::ArgumentDeclaration);
      return resolve_callable_body(node, {SyntaxKind::CodeBlock}, expected, ctx);
    case SyntaxKind::CallbackConnection:
      ctx.argument_names = declared_names(node, SyntaxKind::DeclaredIdentifier);
      return resolve_callable_body(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression}, expected, ctx);
    case SyntaxKind::PropertyChangedCallback: {
      std::optional<SyntaxNode> body = first_child_of(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression});
      if (!body) return Expression::Invalid{};
      return body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx) : from_expression_node(*body, ctx);
    }
    case SyntaxKind::BindingExpression:
      return resolve_binding_expression(node, expected, ctx);
    case SyntaxKind::Expression:
      return from_expression_node_as(node, expected, ctx);
    case SyntaxKind::AtKeys:
      return from_at_keys_node(node, ctx);
    default:
      // A two-way binding left here has been reported by the two-way step.
      return Expression::Invalid{};
  }
}

// Every expression of one element but its repeater model, each with the
// property name it belongs to and the type it is declared with.
void visit_element_expressions(const ElementRc& element,
                               FunctionRef<void(Expression&, std::optional<std::string_view>, const Type&)> visit);

void visit_binding(const ElementRc& element, const std::string& name, expression_tree::BindingExpression& binding,
                   FunctionRef<void(Expression&, std::optional<std::string_view>, const Type&)> visit) {
  visit(binding.expression, name,
        element->lookup_property(name, object_tree::PropertyLookupMode::Local).property_type);
  if (!binding.animation) return;
  if (auto* single = std::get_if<expression_tree::PropertyAnimation::Static>(&binding.animation->value)) {
    visit_element_expressions(single->animation, visit);
    return;
  }
  auto& transition = std::get<expression_tree::PropertyAnimation::Transition>(binding.animation->value);
  visit(transition.state_ref, std::nullopt, Type::simple(TypeKind::Int32));
  for (auto& animation : transition.animations) visit_element_expressions(animation.animation, visit);
}

void visit_element_expressions(const ElementRc& element,
                               FunctionRef<void(Expression&, std::optional<std::string_view>, const Type&)> visit) {
  for (auto& [name, binding] : element->bindings) visit_binding(element, name, binding, visit);
  for (auto& [name, callbacks] : element->change_callbacks)
    for (Expression& callback : callbacks) visit(callback, "$change callback$", Type::void_type());
  std::vector<object_tree::states::State> states = std::exchange(element->states, {});
  for (auto& state : states) {
    if (state.condition) visit(*state.condition, std::nullopt, Type::simple(TypeKind::Bool));
    for (auto& change : state.property_changes)
      visit(change.value, change.property.name(), change.property.ty());
  }
  element->states = std::move(states);
  std::vector<object_tree::states::Transition> transitions = std::exchange(element->transitions, {});
  for (auto& transition : transitions) {
    for (auto& animated : transition.property_animations) visit_element_expressions(animated.animation, visit);
    if (transition.catch_all_property_animation)
      visit_element_expressions(transition.catch_all_property_animation->animation, visit);
  }
  element->transitions = std::move(transitions);
  auto component = element->enclosing_component.lock();
  if (!component || component->root_element != element) return;
  auto& init = component->init_code;
  for (Expression& code : init.font_registration_code) visit(code, std::nullopt, Type::void_type());
  for (Expression& code : init.focus_setting_code) visit(code, std::nullopt, Type::void_type());
  for (auto& entry : init.constructor_code) visit(entry.code, std::nullopt, Type::void_type());
  for (auto& [index, entries] : init.inlined_init_code)
    for (auto& entry : entries) visit(entry.code, std::nullopt, Type::void_type());
}

void resolve_element(const ElementRc& element, const Scope& scope, const object_tree::Document& document,
                     typeloader::TypeLoader& loader, diagnostics::BuildDiagnostics& diag) {
  if (element->repeated) {
    // The element is not visible in its own model.
    std::span<const ElementRc> outer(scope.data(), scope.size() - 1);
    Type expected = Type::simple(element->repeated->is_conditional_element ? TypeKind::Bool : TypeKind::Model);
    Expression model = std::exchange(element->repeated->model, Expression::Invalid{});
    resolve_expression(element, model, std::nullopt, expected, outer, document, &loader, diag);
    element->repeated->model = std::move(model);
  }
  visit_element_expressions(element, [&](Expression& expression, std::optional<std::string_view> name,
                                         const Type& type) {
    resolve_expression(element, expression, name, type, scope, document, &loader, diag);
  });
}

}  // namespace

void resolve_expressions(const object_tree::Document& document, const object_tree::ComponentRc& component,
                         typeloader::TypeLoader& loader, diagnostics::BuildDiagnostics& diag) {
  Scope scope;
  recurse_elem_with_scope(component->root_element, scope, [&](const ElementRc& element, const Scope& current) {
    resolve_element(element, current, document, loader, diag);
  });
}

void recurse_elem_with_scope(const ElementRc& element, Scope& scope,
                             FunctionRef<void(const ElementRc&, const Scope&)> visit) {
  struct Frame {
    ElementRc element;
    std::size_t next_child = 0;
  };
  std::size_t base = scope.size();
  std::vector<Frame> stack;
  auto enter = [&](const ElementRc& entered) {
    scope.push_back(entered);
    visit(entered, scope);
    stack.push_back({entered, 0});
  };
  enter(element);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child == top.element->children.size()) {
      stack.pop_back();
      scope.pop_back();
      continue;
    }
    ElementRc child = top.element->children[top.next_child++];
    enter(child);
  }
  if (scope.size() != base) i_tarno_common::internal_error("the scope of the resolving walk is out of step");
}

void resolve_expression(const ElementRc&, Expression& expression, std::optional<std::string_view> property_name,
                        const Type& expected, std::span<const ElementRc> scope, const object_tree::Document& document,
                        typeloader::TypeLoader* loader, diagnostics::BuildDiagnostics& diag) {
  Expression* target = &expression;
  if (auto* hook = expression.as<Expression::DebugHook>()) target = &*hook->expression;
  const auto* uncompiled = target->as<Expression::Uncompiled>();
  if (!uncompiled) return;
  SyntaxNode node = uncompiled->node;
  // A type still to be inferred from a link is one the link step could not
  // find, and it has said so: nothing can be converted to it.
  const Type& declared =
      expected.is(TypeKind::InferredProperty) || expected.is(TypeKind::InferredCallback) ? Type() : expected;
  object_tree::SymbolCountersRc counters =
      loader ? loader->forward_reference_counter : object_tree::SymbolCounters::shared();
  lookup::LookupCtx ctx(declared, result_type_of(declared), scope, diag, std::move(counters), *document.local_register,
                        property_name);
  ctx.type_loader = loader;
  *target = resolve_node(node, declared, ctx);
}

void record_expected_type_probe(const SyntaxNode& node, lookup::LookupCtx& ctx) {
  if (!ctx.expected_type_probe) return;
  std::size_t start = node.text_range().start;
  std::size_t end = node.text_range().end;
  // Blanks and comments before the node belong to it, so a cursor placed
  // before an expression still finds the type expected there.
  if (auto token = node.first_token()) {
    for (auto previous = token->prev_token(); previous; previous = previous->prev_token()) {
      if (previous->kind() != SyntaxKind::Whitespace && previous->kind() != SyntaxKind::Comment) break;
      start = previous->text_range().start;
    }
  }
  std::uint32_t offset = ctx.expected_type_probe->first;
  if (start <= offset && offset <= end) ctx.expected_type_probe->second = ctx.expected_type;
}

bool is_declared_slot_in_scope(std::string_view name, std::span<const ElementRc> scope) {
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    const ElementRc& element = *it;
    if (!element->base_type.is(element_type::ElementTypeKind::Component)) continue;
    const object_tree::ComponentRc& component = element->base_type.as_component();
    if (!component) continue;
    for (const object_tree::DeclaredSlot& slot : component->declared_slots)
      if (slot.name == name) return true;
  }
  return false;
}

bool is_literal_only(const Expression& expression) {
  std::vector<const Expression*> pending{&expression};
  while (!pending.empty()) {
    const Expression* current = pending.back();
    pending.pop_back();
    if (current->is<Expression::StringLiteral>() || current->is<Expression::NumberLiteral>() ||
        current->is<Expression::BoolLiteral>() || current->is<Expression::EnumerationValue>())
      continue;
    if (auto* cast = current->as<Expression::Cast>()) {
      pending.push_back(&*cast->from);
    } else if (auto* unary = current->as<Expression::UnaryOp>()) {
      pending.push_back(&*unary->sub);
    } else if (auto* binary = current->as<Expression::BinaryExpression>()) {
      pending.push_back(&*binary->lhs);
      pending.push_back(&*binary->rhs);
    } else if (auto* condition = current->as<Expression::Condition>()) {
      pending.push_back(&*condition->condition);
      pending.push_back(&*condition->true_expr);
      pending.push_back(&*condition->false_expr);
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::pair<double, Unit>> as_number_literal(const Expression& expression) {
  bool negated = false;
  const Expression* current = &expression;
  while (auto* unary = current->as<Expression::UnaryOp>()) {
    if (unary->op != U'-') return std::nullopt;
    negated = !negated;
    current = &*unary->sub;
  }
  const auto* number = current->as<Expression::NumberLiteral>();
  if (!number) return std::nullopt;
  return std::pair(negated ? -number->value : number->value, number->unit);
}

}  // namespace i_tarno_compiler::passes::resolving
