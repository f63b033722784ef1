// Constant values of struct field defaults.
#include "compiler/object_tree/struct_field_defaults.h"

#include <memory>

namespace i_tarno_compiler {

// Rebuilds the tree bottom-up as a constant tree without computing anything: `-5` held as a unary
// operation on the literal 5 stays a `UnaryOp` over a `NumberLiteral`, and a cast keeps its
// operand and its target type.
std::optional<ConstantExpression> constant_from_expression(const Expression& expression) {
  using C = ConstantExpression;
  const auto& v = expression.value;
  if (const auto* s = std::get_if<Expression::StringLiteral>(&v)) return C{C::StringLiteral{s->value}};
  if (const auto* n = std::get_if<Expression::NumberLiteral>(&v)) return C{C::NumberLiteral{n->value, n->unit}};
  if (const auto* b = std::get_if<Expression::BoolLiteral>(&v)) return C{C::BoolLiteral{b->value}};
  if (const auto* e = std::get_if<Expression::EnumerationValue>(&v)) return C{e->value};
  if (const auto* cast = std::get_if<Expression::Cast>(&v)) {
    // Decided before the operand is looked at, so even the literal 5 converted to a string is not
    // constant.
    if (cast->to.is(TypeKind::String)) return std::nullopt;
    auto from = constant_from_expression(*cast->from);
    if (!from) return std::nullopt;
    return C{C::Cast{std::make_shared<const C>(std::move(*from)), cast->to}};
  }
  if (const auto* unary = std::get_if<Expression::UnaryOp>(&v)) {
    auto sub = constant_from_expression(*unary->sub);
    if (!sub) return std::nullopt;
    return C{C::UnaryOp{std::make_shared<const C>(std::move(*sub)), unary->op}};
  }
  if (const auto* array = std::get_if<Expression::Array>(&v)) {
    C::ArrayValue result{array->element_ty, {}};
    result.values.reserve(array->values.size());
    for (const auto& value : array->values) {
      // One element without a constant drops the whole array: `[1, root.x, 3]` gives none, not two
      // values.
      auto constant = constant_from_expression(value);
      if (!constant) return std::nullopt;
      result.values.push_back(std::move(*constant));
    }
    return C{std::move(result)};
  }
  if (const auto* structure = std::get_if<Expression::Struct>(&v)) {
    C::StructValue result{structure->ty, {}};
    for (const auto& [name, value] : structure->values) {
      auto constant = constant_from_expression(value);
      if (!constant) return std::nullopt;
      // Entries are added in the order they are read, so the end is the likely place; the hint
      // affects only the speed, since the key decides where an entry goes.
      result.values.emplace_hint(result.values.end(), name, std::move(*constant));
    }
    return C{std::move(result)};
  }
  // Every other kind ends here, binary expressions included: `1 + 2` is accepted only if it was
  // simplified to the literal 3 before the call.
  return std::nullopt;
}

namespace {

// The cause that this node itself gives, whatever its children hold.
std::optional<std::string> own_reason(const Expression& expression) {
  if (const auto* property = expression.as<Expression::PropertyReference>())
    return "it references the property '" + property->reference.name() + "'";
  if (const auto* cast = expression.as<Expression::Cast>()) {
    if (cast->to.is(TypeKind::String))
      return std::string("the conversion from a number to a string depends on the locale");
    // Such a cast gives no cause itself; if its operand does, the traversal in
    // `non_constant_expression_reason` meets it later.
    return std::nullopt;
  }
  const auto* call = expression.as<Expression::FunctionCall>();
  if (!call) return std::nullopt;
  if (const auto* callback = std::get_if<Callable::Callback>(&call->function.value))
    return "it calls the callback '" + callback->reference.name() + "'";
  if (const auto* function = std::get_if<Callable::Function>(&call->function.value))
    return "it calls the function '" + function->reference.name() + "'";
  // The callee must be a builtin by now, as callbacks and functions have returned above;
  // `std::get` throws for any other alternative, so a new kind of callable needs its own branch
  // before this line.
  switch (std::get<Callable::Builtin>(call->function.value).function.kind) {
    case BuiltinFunctionKind::GetWindowScaleFactor:
      return std::string("the conversion to logical pixels depends on the window's scale factor");
    case BuiltinFunctionKind::GetWindowDefaultFontSize:
      return std::string("the conversion from 'rem' depends on the window's default font size");
    case BuiltinFunctionKind::Translate: return std::string("the translation is selected at run-time");
    default: return std::string("functions are not evaluated at compile time");
  }
}

}  // namespace

std::optional<std::string> non_constant_expression_reason(const Expression& expression) {
  std::optional<std::string> reason;
  // The predicate overwrites `reason` at each node it is given and ends the search at the first
  // cause, so afterwards `reason` holds that cause, or nothing if the last node examined had none.
  find_recursive(expression, [&](const Expression& node) {
    reason = own_reason(node);
    return reason.has_value();
  });
  return reason;
}

bool contains_invalid(const Expression& expression) {
  return find_recursive(expression, [](const Expression& node) { return node.is<Expression::Invalid>(); }) != nullptr;
}

bool field_default_allowed(const Struct& record, const SourceLocation& default_location, BuildDiagnostics& diag) {
  if (record.name.tarno_name()) return true;
  diag.push_error("Field default values are only supported in named struct declarations", default_location);
  return false;
}

bool store_field_default(Struct& record, std::string_view field, const Expression& resolved,
                         const SourceLocation& default_location, BuildDiagnostics& diag) {
  // Has to come before the conversion: an `Invalid` node has no constant either, so the error
  // below would be reported on top of the one already given for it.
  if (contains_invalid(resolved)) return false;
  auto constant = constant_from_expression(resolved);
  if (!constant) {
    std::string message = "The default value of a struct field must be a constant expression";
    // Without a known cause, as for a binary expression of two literals, the message ends at
    // "constant expression" with no colon.
    if (auto reason = non_constant_expression_reason(resolved)) message += ": " + *reason;
    diag.push_error(std::move(message), default_location);
    return false;
  }
  record.field_defaults.insert_or_assign(std::string(field), std::move(*constant));
  return true;
}

}  // namespace i_tarno_compiler
