// Implicit conversions: casts, unit scalings, structs rebuilt field by field,
// array literals converted element by element, and the errors with their
// hints when a value does not fit.
//
// The given expression is consumed and becomes the operand of the new node.
// Only the object-literal and condition paths copy sub-expressions first,
// since on failure they must give the expression back untouched.
#include "compiler/expression_tree/conversions.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/formatted_number.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/lookup/type_specific_lookup.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

struct Converter {
  const std::optional<SyntaxNode>& node;
  BuildDiagnostics& diag;
  SymbolCounters& counters;

  SourceLocation location() const { return i_tarno_compiler::to_source_location(node); }
  void error(std::string message) const { diag.push_error_with_span(std::move(message), location()); }
  void warning(std::string message) const {
    diag.push_diagnostic({std::move(message), location(), DiagnosticLevel::Warning});
  }

  Expression convert(Expression expression, const Type& target) const {
    return std::move(expression).maybe_convert_to(target, node, diag, counters);
  }

  Expression convertible(Expression expression, const Type& source, const Type& target) const;
  Expression scale_units(Expression expression, const Type& source, const Type& target) const;
  Expression convert_struct(Expression expression, const Type& source, const Type& target) const;
  Expression not_convertible(Expression expression, const Type& source, const Type& target) const;
  std::optional<Expression> object_literal(const Expression::Struct& literal, const Type& source,
                                           const Type& target) const;
  Expression filled_default(const i_tarno_compiler::Struct& record, const std::string& name) const;
  bool take_fields(std::size_t count) const;
  void tell_once(const BuildDiagnostics& nested) const;
};

// Each of the messages of `nested` once.
void Converter::tell_once(const BuildDiagnostics& nested) const {
  if (diag.discards_messages()) return;
  std::vector<const Diagnostic*> told;
  for (const Diagnostic& found : nested) {
    const bool again = std::any_of(told.begin(), told.end(), [&](const Diagnostic* earlier) {
      return earlier->level == found.level && earlier->message == found.message;
    });
    if (again) continue;
    told.push_back(&found);
    diag.push_diagnostic(found);
  }
}

// The fields of a value, counted down to the values that are no structure literal.
std::size_t value_fields(const Expression& value) {
  std::size_t count = 0;
  std::vector<const Expression*> pending{&value};
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (const auto* literal = node->as<Expression::Struct>()) {
      for (const auto& [name, field] : literal->values) pending.push_back(&field);
      continue;
    }
    ++count;
  }
  return count;
}

// Whether `count` more fields fit the document's budget of fields its conversions make:
// past it the conversion that passed it is an error, and every later one is invalid.
bool Converter::take_fields(std::size_t count) const {
  if (counters.converted_fields > kConvertedFieldBudget) return false;
  counters.converted_fields += count;
  if (counters.converted_fields <= kConvertedFieldBudget) return true;
  error(fmt::format("Converting the structure values of this file makes more than {} fields (those left to their "
                    "defaults and those rebuilt field by field), more than a file may make",
                    kConvertedFieldBudget));
  return false;
}

// A field's default, counted against the document's budget.
Expression Converter::filled_default(const i_tarno_compiler::Struct& record, const std::string& name) const {
  if (counters.converted_fields > kConvertedFieldBudget) return Expression::Invalid{};
  Expression value = Expression::default_value_for_field(record, name);
  if (!take_fields(value_fields(value))) return Expression::Invalid{};
  return value;
}

bool is_gradient(const Expression& expression) {
  return expression.is<Expression::LinearGradient>() || expression.is<Expression::RadialGradient>() ||
         expression.is<Expression::ConicGradient>();
}

// 'a', 'a' and 'b', or 'a', 'b' and 'c'.
std::string listed_names(const std::vector<std::string_view>& names) {
  std::string result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) result += i + 1 == names.size() ? " and " : ", ";
    result += fmt::format("'{}'", names[i]);
  }
  return result;
}

Expression window_value_call(BuiltinFunctionKind kind, const SourceLocation& location) {
  return Expression::FunctionCall{Callable{Callable::Builtin{kind}}, {}, location};
}

Expression Converter::convertible(Expression expression, const Type& source, const Type& target) const {
  if (source.is(TypeKind::Percent) && target.is(TypeKind::Float32)) {
    Expression scaled = Expression::BinaryExpression{std::move(expression), Expression::NumberLiteral{0.01, Unit::None},
                                                     U'*', std::nullopt};
    return Expression::Cast{std::move(scaled), target};
  }
  if (source.is(TypeKind::Brush) && target.is(TypeKind::Color)) {
    if (is_gradient(expression))
      warning(fmt::format(
          "Narrowing conversion from {0} to {1}. This can lead to unexpected behavior because the {0} is a gradient",
          source.to_string(), target.to_string()));
    return Expression::Cast{std::move(expression), target};
  }
  if (source.is(TypeKind::Struct) && target.is(TypeKind::Struct) &&
      source.struct_record().fields != target.struct_record().fields)
    return convert_struct(std::move(expression), source, target);
  return Expression::Cast{scale_units(std::move(expression), source, target), target};
}

// Lengths move between physical, logical and font-relative pixels through the
// window's scale factor and default font size, known only at run time.
Expression Converter::scale_units(Expression expression, const Type& source, const Type& target) const {
  auto from = source.as_unit_product();
  auto to = target.as_unit_product();
  if (!from || !to) return expression;
  auto steps = unit_product_length_conversion(*from, *to);
  if (!steps) return expression;
  const auto [font_size_steps, scale_steps] = *steps;
  const SourceLocation where = location();
  auto apply = [&](int count, BuiltinFunctionKind factor) {
    const char32_t op = count > 0 ? U'/' : U'*';
    for (int i = 0; i < (count < 0 ? -count : count); ++i)
      expression =
          Expression::BinaryExpression{std::move(expression), window_value_call(factor, where), op, std::nullopt};
  };
  apply(font_size_steps, BuiltinFunctionKind::GetWindowDefaultFontSize);
  apply(scale_steps, BuiltinFunctionKind::GetWindowScaleFactor);
  return expression;
}

Expression Converter::convert_struct(Expression expression, const Type& source, const Type& target) const {
  const auto& source_fields = source.struct_record().fields;
  const auto& target_record = target.shared_struct();
  const auto& target_fields = target_record->fields;

  std::vector<std::string_view> extra;
  for (const auto& [name, type] : source_fields)
    if (!target_fields.contains(name)) extra.push_back(name);
  if (!extra.empty())
    warning(fmt::format("Conversion to {} ignores the extra {} {}", target.to_string(),
                        extra.size() == 1 ? "field" : "fields", listed_names(extra)));

  // The fields are converted into a list of their own: a structure that holds another at
  // every level meets the same extra field at each of its leaves, told once here.
  BuildDiagnostics nested = diag.discards_messages() ? BuildDiagnostics::discarded() : BuildDiagnostics();
  const Converter inner{node, nested, counters};
  if (auto* literal = expression.as<Expression::Struct>()) {
    std::map<std::string, Expression> values;
    for (const auto& [name, type] : target_fields) {
      auto it = literal->values.find(name);
      if (it == literal->values.end())
        values.emplace(name, filled_default(*target_record, name));
      else
        values.emplace(name, inner.convert(std::move(it->second), type));
    }
    tell_once(nested);
    return Expression::Struct{target_record, std::move(values)};
  }

  // Anything else is evaluated once, into a temporary that each field reads. A structure
  // that holds another converted at every level is rebuilt down to its leaves: its fields
  // count against the budget.
  if (!take_fields(target_fields.size())) return Expression::Invalid{};
  std::string temporary = counters.generate_name("tmpobj_conv_");
  std::map<std::string, Expression> values;
  for (const auto& [name, type] : target_fields) {
    if (!source_fields.contains(name)) {
      values.emplace(name, filled_default(*target_record, name));
      continue;
    }
    Expression read = Expression::StructFieldAccess{Expression::ReadLocalVariable{temporary, source}, name};
    values.emplace(name, inner.convert(std::move(read), type));
  }
  tell_once(nested);
  std::vector<Expression> statements;
  statements.reserve(2);
  statements.emplace_back(Expression::StoreLocalVariable{std::move(temporary), std::move(expression)});
  statements.emplace_back(Expression::Struct{target_record, std::move(values)});
  return Expression::CodeBlock{std::move(statements)};
}

// None after the error about a field the target lacks; the literal is then
// given back unchanged by the caller.
std::optional<Expression> Converter::object_literal(const Expression::Struct& literal, const Type& source,
                                                    const Type& target) const {
  const auto& target_record = target.shared_struct();
  std::map<std::string, Type> remaining = target_record->fields;
  std::map<std::string, Expression> values;
  for (const auto& [name, value] : literal.values) {
    auto field = remaining.find(name);
    if (field == remaining.end()) {
      std::string available;
      if (target_record->name.tarno_name()) {
        available = ". Available fields: '";
        bool first = true;
        for (const auto& [field_name, type] : target_record->fields) {
          if (!first) available += "', '";
          available += field_name;
          first = false;
        }
        available += "'";
      }
      error(fmt::format("Cannot convert {} to {}: Field '{}' not found{}", source.to_string(), target.to_string(), name,
                        available));
      return std::nullopt;
    }
    Type field_type = std::move(field->second);
    remaining.erase(field);
    values.emplace(name, convert(value, field_type));
  }
  for (const auto& [name, type] : remaining)
    values.emplace(name, filled_default(*target_record, name));
  return Expression::Struct{target_record, std::move(values)};
}

Expression Converter::not_convertible(Expression expression, const Type& source, const Type& target) const {
  if (source.is(TypeKind::Array) && target.is(TypeKind::Array)) {
    if (auto* array = expression.as<Expression::Array>()) {
      const Type& element_type = target.element_type();
      std::vector<Expression> values;
      values.reserve(array->values.size());
      for (Expression& value : array->values) {
        Expression converted = convert(std::move(value), element_type);
        if (converted.is<Expression::Invalid>()) break;
        values.push_back(std::move(converted));
      }
      return Expression::Array{element_type, std::move(values)};
    }
  }
  if (target.is(TypeKind::Struct)) {
    if (const auto* literal = expression.as<Expression::Struct>()) {
      if (auto converted = object_literal(*literal, source, target)) return std::move(*converted);
      return expression;
    }
  }
  if (auto* condition = expression.as<Expression::Condition>()) {
    Expression true_branch = convert(*condition->true_expr, target);
    if (true_branch.ty() != target) return expression;
    Expression false_branch = convert(std::move(*condition->false_expr), target);
    return Expression::Condition{std::move(condition->condition), std::move(true_branch), std::move(false_branch),
                                 std::move(condition->source_location)};
  }

  std::string message = fmt::format("Cannot convert {} to {}", source.to_string(), target.to_string());
  const std::optional<Unit> source_unit = source.default_unit();
  const std::optional<Unit> target_unit = target.default_unit();
  const bool plain_number = source.is(TypeKind::Float32) || source.is(TypeKind::Int32);
  if (source_unit && (target.is(TypeKind::Float32) || target.is(TypeKind::Int32) || target.is(TypeKind::String))) {
    message = fmt::format("{}. Divide by 1{} to convert to a plain number", message, unit_text(*source_unit));
  } else if (!source_unit && target.is(TypeKind::StyledText) && source.can_convert(Type::simple(TypeKind::String))) {
    message += ". Wrap the expression in `@markdown(\"\\{...}\")` to convert it explicitly";
  } else if (!source_unit && target_unit && plain_number) {
    // A plain zero fits every unit.
    if (const auto* number = expression.as<Expression::NumberLiteral>();
        number && number->value == 0 && number->unit == Unit::None)
      return Expression::NumberLiteral{0, *target_unit};
    message =
        fmt::format("{}. Use an unit, or multiply by 1{} to convert explicitly", message, unit_text(*target_unit));
  }
  if (auto name = shadowed_value(target, node, diag)) message = fmt::format("{}. Did you mean '{}'?", message, *name);
  error(std::move(message));
  return expression;
}

bool is_skipped_token(SyntaxKind kind) {
  return kind == SyntaxKind::Whitespace || kind == SyntaxKind::Comment || kind == SyntaxKind::LBrace ||
         kind == SyntaxKind::RBrace || kind == SyntaxKind::Semicolon;
}

}  // namespace

Expression Expression::maybe_convert_to(Type target, const std::optional<SyntaxNode>& node, BuildDiagnostics& diag,
                                        SymbolCounters& counters) && {
  const Type source = ty();
  return maybe_convert_from(std::move(*this), source, target, node, diag, counters);
}

namespace {

bool converts_nothing(const Expression& expression, const Type& source, const Type& target) {
  return (expression.is<Expression::Condition>() && source.is(TypeKind::Void)) || source == target ||
         target.is(TypeKind::Void) || target.is(TypeKind::Invalid);
}

}  // namespace

Expression maybe_convert_from(Expression expression, const Type& source, const Type& target,
                              const std::optional<SyntaxNode>& node, BuildDiagnostics& diag, SymbolCounters& counters) {
  TypingResult typed{source, std::nullopt};
  if (source.is(TypeKind::Invalid) && !converts_nothing(expression, source, target))
    typed.unit_error = unit_power_error(expression);
  return maybe_convert_typed(std::move(expression), typed, target, node, diag, counters);
}

Expression maybe_convert_typed(Expression expression, const TypingResult& typed, const Type& target,
                               const std::optional<SyntaxNode>& node, BuildDiagnostics& diag, SymbolCounters& counters) {
  const Type& source = typed.type;
  if (converts_nothing(expression, source, target)) return expression;
  Converter converter{node, diag, counters};
  if (source.is(TypeKind::Invalid)) {
    // Typing stays silent about unit powers out of range; nothing else has
    // reported them, so they are reported where the value is used.
    if (typed.unit_error) converter.error(*typed.unit_error);
    return expression;
  }
  if (source.can_convert(target)) return converter.convertible(std::move(expression), source, target);
  return converter.not_convertible(std::move(expression), source, target);
}

std::optional<std::string> locale_independent_number_to_string(double value) {
  std::string text = i_tarno_common::FormattedNumber{value}.to_string();
  if (text.find('.') != std::string::npos) return std::nullopt;
  return text;
}

namespace {

// The one token of `node` that is neither blank nor a comment; none when it
// has none or several. The tokens nearest the top are looked at first: the
// first token of a chain of operators lies as deep as the chain is long,
// while its operators, near the top, show at once that it has several.
std::optional<SyntaxToken> sole_significant_token(const SyntaxNode& node) {
  std::optional<SyntaxToken> found;
  std::deque<SyntaxNode> pending{node};
  while (!pending.empty()) {
    const SyntaxNode current = std::move(pending.front());
    pending.pop_front();
    for (const NodeOrToken& child : current.children_with_tokens()) {
      if (const SyntaxNode* inner = child.as_node()) {
        pending.push_back(*inner);
        continue;
      }
      if (is_skipped_token(child.as_token()->kind())) continue;
      if (found) return std::nullopt;
      found = *child.as_token();
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> shadowed_value(const Type& target, const std::optional<SyntaxNode>& node,
                                          BuildDiagnostics& diag) {
  if (!node) return std::nullopt;
  const std::optional<SyntaxToken> identifier = sole_significant_token(*node);
  if (!identifier || identifier->kind() != SyntaxKind::Identifier) return std::nullopt;
  TypeRegister empty_register;
  auto ctx = LookupCtx::empty_context(empty_register, diag, target);
  return TypeSpecificLookup::qualified_name(ctx, normalize_identifier(identifier->text()));
}

}  // namespace i_tarno_compiler
