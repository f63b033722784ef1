// The walk of the resolving pass, the per-element order of work and the
// dispatch of one uncompiled expression on the syntax it was built from.
#include "compiler/passes/resolving/resolving.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"
#include "compiler/lookup/scopes.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/match_elements.h"
#include "compiler/passes/resolving/two_way_bindings.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

bool is_callable(const Type& type) { return type.is(TypeKind::Callback) || type.is(TypeKind::Function); }

// What a body is converted to: the return type of a callable, else the type.
Type result_type_of(const Type& declared) {
  if (is_callable(declared)) return declared.signature().return_type;
  return declared;
}

// The first child in source order whose kind is in `kinds` wins; the order inside `kinds` has no
// influence.
std::optional<SyntaxNode> first_child_of(const SyntaxNode& node, std::initializer_list<SyntaxKind> kinds) {
  // Kinds are read from the child places: a cursor is made only for the child found.
  for (const syntax_tree::NodePlace& place : node.cursor().child_places())
    for (SyntaxKind kind : kinds)
      if (place.kind == static_cast<syntax_tree::RawKind>(kind)) return SyntaxNode(node.cursor().child_at_place(place));
  return std::nullopt;
}

// Serves two shapes of node. With DeclaredIdentifier as `holder` the children are the declarations
// themselves; with another kind, such as ArgumentDeclaration, each matching child wraps one. Names
// come out normalized and in source order.
std::vector<std::string> declared_names(const SyntaxNode& node, SyntaxKind holder) {
  std::vector<std::string> names;
  for (const SyntaxNode& child : node.children()) {
    std::optional<SyntaxNode> declared = holder == SyntaxKind::DeclaredIdentifier
                                             ? std::optional(child)
                                             : child.child_node(SyntaxKind::DeclaredIdentifier);
    // In the first shape `declared` is set for a child of any kind, bodies included, so the kind
    // must be tested as well.
    if (child.kind() != holder || !declared) continue;
    if (auto name = declared->child_text(SyntaxKind::Identifier)) names.push_back(normalize_identifier(*name));
  }
  return names;
}

// The body of a function or a callback handler, converted to its result type.
Expression resolve_callable_body(const SyntaxNode& node, std::initializer_list<SyntaxKind> body_kinds,
                                 const Type& expected, LookupCtx& ctx) {
  std::optional<SyntaxNode> body = first_child_of(node, body_kinds);
  // A missing body yields Invalid without a report from here, and the conversion is skipped.
  if (!body) return Expression::Invalid{};
  Expression resolved =
      body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx) : from_expression_node(*body, ctx);
  return convert(std::move(resolved), result_type_of(expected), node, ctx);
}

constexpr std::array<std::string_view, 4> kPercentLengthProperties = {"width", "height", "preferred-width",
                                                                      "preferred-height"};

// An expression without a property name, such as a repeater model, takes no percentage.
bool takes_percentage(std::optional<std::string_view> property_name) {
  if (!property_name) return false;
  return std::find(kPercentLengthProperties.begin(), kPercentLengthProperties.end(), *property_name) !=
         kPercentLengthProperties.end();
}

Expression resolve_binding_expression(const SyntaxNode& node, const Type& expected, LookupCtx& ctx) {
  std::optional<SyntaxNode> body = first_child_of(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression});
  if (!body) return Expression::Invalid{};
  // Filled by from_expression_node when it knows the type. It stays empty for a code block, and
  // the type is then computed from the resolved expression where it is needed. Passing it on to
  // convert saves typing the expression again.
  std::optional<Type> known;
  Expression resolved = body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx)
                                                              : from_expression_node(*body, ctx, &known);
  // A handler written as a plain binding; element construction has said so.
  if (is_callable(expected)) return resolved;
  if (expected.is(TypeKind::LogicalLength)) {
    const Type type = known ? *known : resolved.ty();
    // This must come before the general conversion. `width: 50%` is returned unconverted, so a
    // binding to a length property can still hold a percentage after this pass. `x: 50%` is an
    // error and becomes Invalid, because `x` is not in the list.
    if (type.is(TypeKind::Percent)) {
      if (takes_percentage(ctx.property_name)) return resolved;
      ctx.diagnostics.push_error(
          fmt::format(
              "Automatic conversion from percentage to length is only possible for the following properties: {}",
              fmt::join(kPercentLengthProperties, ", ")),
          node);
      return Expression::Invalid{};
    }
    // A length already: the conversion would type it again to leave it as it is.
    if (type == expected) return resolved;
  }
  return convert(std::move(resolved), expected, node, ctx, known);
}

// Chooses the resolver by the kind of syntax node. For functions and callback handlers the
// argument names have to be in the context before the body is resolved, since the body may refer
// to them.
Expression resolve_node(const SyntaxNode& node, const Type& expected, LookupCtx& ctx) {
  switch (node.kind()) {
    case SyntaxKind::Function:
      ctx.argument_names = declared_names(node, SyntaxKind::ArgumentDeclaration);
      return resolve_callable_body(node, {SyntaxKind::CodeBlock}, expected, ctx);
    case SyntaxKind::CallbackConnection:
      ctx.argument_names = declared_names(node, SyntaxKind::DeclaredIdentifier);
      return resolve_callable_body(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression}, expected, ctx);
    // A change callback's value is not used, so its body is returned without a conversion to
    // `expected`, unlike the bodies above.
    case SyntaxKind::PropertyChangedCallback: {
      std::optional<SyntaxNode> body = first_child_of(node, {SyntaxKind::CodeBlock, SyntaxKind::Expression});
      if (!body) return Expression::Invalid{};
      return body->kind() == SyntaxKind::CodeBlock ? from_codeblock_node(*body, ctx) : from_expression_node(*body, ctx);
    }
    case SyntaxKind::BindingExpression: return resolve_binding_expression(node, expected, ctx);
    case SyntaxKind::Expression: return from_expression_node_as(node, expected, ctx);
    case SyntaxKind::AtKeys: return from_at_keys_node(node, ctx);
    default:
      // A two-way binding left here has been reported by the two-way step.
      return Expression::Invalid{};
  }
}

// Looks one level into a debug hook, matching what resolve_expression can replace, so a hooked
// binding is not passed over.
bool is_uncompiled(const Expression& expression) {
  if (const auto* hook = expression.as<Expression::DebugHook>()) return hook->expression->is<Expression::Uncompiled>();
  return expression.is<Expression::Uncompiled>();
}

// The order is model, match elements, two-way bindings, then the remaining expressions. `ids`
// refers to the walk's own pointer: an index replaced here also serves the elements visited later,
// and ids.get() is read at each use so that no call gets the old one.
void resolve_element(const ElementRc& element, const Scope& scope, const Document& document,
                     i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag, std::unique_ptr<IdIndex>& ids,
                     TypeNameIndex& type_names) {
  if (element->repeated) {
    // The element is not visible in its own model.
    std::span<const ElementRc> outer(scope.data(), scope.size() - 1);
    Type expected = Type::simple(element->repeated->is_conditional_element ? TypeKind::Bool : TypeKind::Model);
    // The model is taken out of the element while it is being resolved, leaving Invalid in its
    // place, and is put back below. The write-back is needed even if the model was resolved
    // before, since resolve_expression then returns it unchanged.
    Expression model = std::exchange(element->repeated->model, Expression::Invalid{});
    resolve_expression(element, model, std::nullopt, expected, outer, document, &loader, diag, ids.get(), &type_names);
    element->repeated->model = std::move(model);
  }
  if (!element->match_infos.empty()) {
    resolve_match_elements(element, scope, document, &loader, diag);
    // Lowering made case elements conditional, which hides their ids.
    ids = std::make_unique<IdIndex>();
  }
  // Links go before the other expressions: a two-way node still uncompiled when the visitor below
  // reaches it becomes Invalid in resolve_node.
  resolve_two_way_bindings(element, scope, document, &loader, diag);
  visit_element_expressions_excluding_repeater_model_dyn(
      element, [&](Expression& expression, std::optional<std::string_view> name, TypeCallable type) {
        // Only unresolved expressions need the type, whose lookup walks the base chain.
        if (!is_uncompiled(expression)) return;
        resolve_expression(element, expression, name, type(), scope, document, &loader, diag, ids.get(),
                           &type_names);
      });
}

}  // namespace

void resolve_expressions(const Document& document, const ComponentRc& component, i_tarno_compiler::TypeLoader& loader,
                         BuildDiagnostics& diag, TypeNameIndex& type_names) {
  Scope scope;
  // One index of the component's ids serves every name of its bindings.
  auto ids = std::make_unique<IdIndex>();
  // Parents are handled before their children, so what resolving a parent changes in the tree is
  // in place when its children are visited.
  recurse_elem_with_scope(component->root_element, scope, [&](const ElementRc& element, const Scope& current) {
    resolve_element(element, current, document, loader, diag, ids, type_names);
  });
}

// Each open element has one entry in `scope` and one frame in `stack`. For a root with children A
// and B the visits see [root], [root, A] and [root, B], because A is popped before B is entered.
void recurse_elem_with_scope(const ElementRc& element, Scope& scope,
                             i_tarno_common::FunctionRef<void(const ElementRc&, const Scope&)> visit) {
  struct Frame {
    ElementRc element;
    std::size_t next_child = 0;
  };
  std::size_t base = scope.size();
  std::vector<Frame> stack;
  auto enter = [&](const ElementRc& entered) {
    scope.push_back(entered);
    // The visit runs before the frame is pushed, and the child count is read afresh on each turn
    // of the loop, so children that a visit adds to its element are walked too.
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
    // Copied out of the frame because enter pushes onto `stack`, which may move the frames and
    // leave `top` dangling. `top` must not be used after that call.
    ElementRc child = top.element->children[top.next_child++];
    enter(child);
  }
  if (scope.size() != base) i_tarno_common::internal_error("the scope of the resolving walk is out of step");
}

void resolve_expression(const ElementRc& element, Expression& expression, std::optional<std::string_view> property_name,
                        const Type& expected, std::span<const ElementRc> scope, const Document& document,
                        i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag, IdIndex* ids,
                        TypeNameIndex* type_names) {
  Expression* target = &expression;
  // Only the expression inside the hook is replaced; the hook itself stays around the result.
  if (auto* hook = expression.as<Expression::DebugHook>()) target = &*hook->expression;
  const auto* uncompiled = target->as<Expression::Uncompiled>();
  if (!uncompiled) return;
  SyntaxNode node = uncompiled->node;
  // A type still to be inferred from a link is one the link step could not
  // find, and it has said so: nothing can be converted to it.
  const Type& declared =
      expected.is(TypeKind::InferredProperty) || expected.is(TypeKind::InferredCallback) ? Type() : expected;
  SymbolCountersRc counters = loader ? loader->forward_reference_counter : SymbolCounters::shared();
  // A fresh context for each expression keeps argument names and local variables from leaking into
  // the next one. For a callable, `property_type` keeps the callable type itself while
  // `expected_type` is its return type, which is what `return` values and the body have to match.
  LookupCtx ctx{
      .current_node = std::nullopt,
      .argument_names = {},
      .local_variable_scopes = {},
      .property_type = declared,
      .expected_type = result_type_of(declared),
      .expected_type_probe = std::nullopt,
      .element_scope = scope,
      .diagnostics = diag,
      .symbol_counters = std::move(counters),
      .type_register = *document.local_register,
      .property_name = property_name,
      .type_loader = loader,
      .id_index = ids,
      .type_names = type_names,
  };
  // The check reports through `diag`; the handler is resolved afterwards whatever it finds.
  if (node.kind() == SyntaxKind::CallbackConnection && property_name)
    check_callback_alias_validity(node, element, *property_name, diag);
  *target = resolve_node(node, declared, ctx);
}

void record_expected_type_probe(const SyntaxNode& node, LookupCtx& ctx) { ctx.update_expected_type_probe(node); }

// Elements whose base is not a component, or whose component pointer is null, are passed over, and
// the search goes on outwards.
bool is_declared_slot_in_scope(std::string_view name, std::span<const ElementRc> scope) {
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    const ElementRc& element = *it;
    if (!element->base_type.is(ElementTypeKind::Component)) continue;
    const ComponentRc& component = element->base_type.as_component();
    if (!component) continue;
    for (const DeclaredSlot& slot : component->declared_slots)
      if (slot.name == name) return true;
  }
  return false;
}

// Stricter than without_side_effects: arrays, structs, field accesses and code blocks are refused
// even when they hold nothing but literals. `true ? -1 : 2` passes, since the condition, the
// negated number and the other branch all end in literals.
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

// Each minus flips the sign, so `--5` gives 5 and `-5` gives -5, with the unit unchanged. Any
// other unary operator, or a cast around the number, gives no result.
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

}  // namespace i_tarno_compiler::passes
