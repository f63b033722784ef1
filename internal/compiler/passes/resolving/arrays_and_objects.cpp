// Array literals, object literals and closures: values built from several
// resolved parts, typed by the parts or by what the context expects.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Holds only for length elements bound to `stroke-dash-array` on an element whose builtin type is
// `Path`; the last entry of element_scope is the element asked. The emptiness test has to stay
// before back().
bool is_path_dash_array(const Type& element_type, const LookupCtx& ctx) {
  if (!element_type.is(TypeKind::LogicalLength) || ctx.property_name != "stroke-dash-array") return false;
  if (ctx.element_scope.empty()) return false;
  auto builtin = ctx.element_scope.back()->builtin_type();
  return builtin && builtin->name == "Path";
}

// Judges the form of the expression, not its value: `4px` and `0px` pass, while `-4px` arrives as
// a UnaryOp around a literal and fails, as does a property reference or a sum.
bool is_dash_length_literal(const Expression& value) {
  const auto* number = value.as<Expression::NumberLiteral>();
  return number && number->unit == Unit::Px && number->value >= 0;
}

}  // namespace

Expression from_array_node(const SyntaxNode& node, LookupCtx& ctx) {
  Type expected_element = ctx.expected_type.is(TypeKind::Array) ? ctx.expected_type.element_type() : Type();
  if (ctx.expected_type_probe) {
    std::uint32_t offset = ctx.expected_type_probe->first;
    // Both ends of the range count as inside. Elements are resolved after this write, so a nested
    // array around the same offset replaces the answer with its own element type.
    if (node.text_range().start <= offset && offset <= node.text_range().end)
      ctx.expected_type_probe->second = expected_element;
  }
  std::vector<SyntaxNode> element_nodes;
  std::vector<Expression> values;
  for (const SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::Expression) continue;
    values.push_back(
        ctx.with_expected_type(expected_element, [&](LookupCtx& inner) { return from_expression_node(child, inner); }));
    element_nodes.push_back(child);
  }
  Type element_type = expected_element;
  // Without a usable hint the values decide: an empty literal becomes an array of void, otherwise
  // the common target type of the value types is taken.
  if (element_type.is(TypeKind::Invalid) || element_type.is(TypeKind::Void)) {
    if (values.empty()) {
      element_type = Type::void_type();
    } else {
      std::vector<Type> types;
      types.reserve(values.size());
      for (const Expression& value : values) types.push_back(value.ty());
      element_type = Expression::common_target_type_for_type_list(types);
      // Every element failed and said why; an array of nothing known would
      // only start conversion errors where it is used.
      if (element_type.is(TypeKind::Invalid)) return Expression::Invalid{};
    }
  }
  // Conversion waits until here because the element type may depend on the last value.
  // element_nodes runs parallel to values, so an error lands on the entry that caused it.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = convert(std::move(values[i]), element_type, element_nodes[i], ctx);

  if (is_path_dash_array(element_type, ctx)) {
    bool rejected = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // An entry that is not a length even after conversion is passed over. The loop goes on after
      // a rejection, so one run reports all offending entries.
      if (!values[i].ty().is(TypeKind::LogicalLength) || is_dash_length_literal(values[i])) continue;
      ctx.diagnostics.push_error("`stroke-dash-array` entries must be non-negative length literals", element_nodes[i]);
      rejected = true;
    }
    if (rejected) return Expression::Invalid{};
  }
  return Expression::Array{std::move(element_type), std::move(values)};
}

// Types the literal by its own values: an expected struct only steers how a member of the same
// name is resolved. Members are not converted to the expected field types here, and fields the
// literal leaves out are not added.
Expression from_object_literal_node(const SyntaxNode& node, LookupCtx& ctx) {
  std::map<std::string, Expression> values;
  for (const SyntaxNode& member : node.children()) {
    if (member.kind() != SyntaxKind::ObjectMember) continue;
    std::string name = normalize_identifier(member.child_text(SyntaxKind::Identifier).value_or(""));
    Type expected;
    if (ctx.expected_type.is(TypeKind::Struct)) {
      const auto& fields = ctx.expected_type.struct_record().fields;
      if (auto field = fields.find(name); field != fields.end()) expected = field->second;
    }
    SyntaxNode value_node = required_child(member, SyntaxKind::Expression);
    Expression value =
        ctx.with_expected_type(expected, [&](LookupCtx& inner) { return from_expression_node(value_node, inner); });
    // A repeated name keeps the last value: `{ a: 1, a: "x" }` ends with one field `a`, a string.
    values.insert_or_assign(std::move(name), std::move(value));
  }
  auto record = std::make_shared<Struct>();
  for (const auto& [name, value] : values) record->fields.emplace(name, value.ty());
  return Expression::Struct{std::move(record), std::move(values)};
}

Expression from_closure_node(const SyntaxNode& node, const std::optional<Type>& parameter_type, LookupCtx& ctx) {
  if (!ctx.type_register.feature_enabled(ExperimentalFeature::Closures)) {
    ctx.diagnostics.push_error(
        fmt::format(
            "'{0}' is experimental. Add '{0}' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or "
            "to 'experimental-features' in the project file",
            "closures"),
        node);
    return Expression::Invalid{};
  }
  SyntaxNode parameter = required_child(node, SyntaxKind::DeclaredIdentifier);
  SyntaxNode body_node = required_child(node, SyntaxKind::Expression);
  std::string stored = "local_" + std::string(parameter.child_text(SyntaxKind::Identifier).value_or(""));
  // The parameter gets a scope of its own for the body alone; the pop below has to match this
  // push, or the name would stay visible to whatever is resolved next.
  ctx.local_variable_scopes.push_back({LocalVariable{stored, parameter_type.value_or(Type())}});
  // A known parameter type also means that the body must be a bool. Without one the body is
  // resolved with no expectation and its type goes unchecked.
  Type body_expected = parameter_type ? Type::simple(TypeKind::Bool) : Type();
  Expression body =
      ctx.with_expected_type(body_expected, [&](LookupCtx& inner) { return from_expression_node(body_node, inner); });
  ctx.local_variable_scopes.pop_back();
  Type body_type = body.ty();
  // An invalid body passes without a second error.
  if (parameter_type && !body_type.is(TypeKind::Bool) && !body_type.is(TypeKind::Invalid)) {
    ctx.diagnostics.push_error(fmt::format("Closure body must be of type bool, but is {}", body_type.to_string()),
                               body_node);
    return Expression::Invalid{};
  }
  return Expression::Closure{std::move(stored), std::move(body)};
}

}  // namespace i_tarno_compiler::passes
