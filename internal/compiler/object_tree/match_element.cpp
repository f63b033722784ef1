// Case values, subject domains and the missing cases of a match element.
#include "compiler/object_tree/match_element.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "compiler/syntax/debug_text.h"

namespace i_tarno_compiler {

std::optional<CaseValue> CaseValue::from_expression(const Expression& expression) {
  const Expression* e = &expression;
  while (const auto* cast = e->as<Expression::Cast>()) e = cast->from.get();
  if (const auto* string = e->as<Expression::StringLiteral>()) return CaseValue{StringCase{string->value}};
  if (const auto* number = e->as<Expression::NumberLiteral>())
    return CaseValue{NumberCase{number->value, number->unit}};
  if (const auto* boolean = e->as<Expression::BoolLiteral>()) return CaseValue{BoolCase{boolean->value}};
  if (const auto* enumeration = e->as<Expression::EnumerationValue>())
    return CaseValue{EnumerationCase{enumeration->value}};
  if (const auto* unary = e->as<Expression::UnaryOp>(); unary && unary->op == U'-') {
    auto operand = from_expression(*unary->sub);
    if (!operand) return std::nullopt;
    auto* number = std::get_if<NumberCase>(&operand->value);
    if (!number) return std::nullopt;
    number->value = -number->value;
    return operand;
  }
  return std::nullopt;
}

namespace {

bool same_enumeration_value(const EnumerationValue& a, const EnumerationValue& b) {
  if (a.value != b.value) return false;
  if (a.enumeration == b.enumeration) return true;
  return a.enumeration && b.enumeration && *a.enumeration == *b.enumeration;
}

}  // namespace

bool CaseValue::operator==(const CaseValue& other) const {
  if (value.index() != other.value.index()) return false;
  switch (value.index()) {
    case 0: {
      const auto& a = std::get<NumberCase>(value);
      const auto& b = std::get<NumberCase>(other.value);
      return a.value == b.value && a.unit == b.unit;
    }
    case 1: return std::get<StringCase>(value).value == std::get<StringCase>(other.value).value;
    case 2: return std::get<BoolCase>(value).value == std::get<BoolCase>(other.value).value;
    case 3:
      return same_enumeration_value(std::get<EnumerationCase>(value).value,
                                    std::get<EnumerationCase>(other.value).value);
  }
  return false;
}

std::size_t CaseValueHash::operator()(const CaseValue& case_value) const {
  auto mix = [](std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  };
  std::size_t seed = case_value.value.index();
  switch (case_value.value.index()) {
    case 0: {
      const auto& n = std::get<CaseValue::NumberCase>(case_value.value);
      // 0 and -0 are equal, so they must hash alike.
      const double value = n.value == 0 ? 0.0 : n.value;
      return mix(mix(seed, std::hash<double>()(value)), static_cast<std::size_t>(n.unit));
    }
    case 1: return mix(seed, std::hash<std::string>()(std::get<CaseValue::StringCase>(case_value.value).value));
    case 2: return mix(seed, std::get<CaseValue::BoolCase>(case_value.value).value ? 1 : 0);
    case 3: {
      const auto& e = std::get<CaseValue::EnumerationCase>(case_value.value).value;
      // Enumerations compare by name, so the name, not the object, is hashed.
      std::size_t name = e.enumeration ? std::hash<std::string>()(e.enumeration->name) : 0;
      return mix(mix(seed, name), e.value);
    }
  }
  return seed;
}

std::string CaseValue::to_string() const {
  switch (value.index()) {
    case 0: {
      const auto& n = std::get<NumberCase>(value);
      std::string text;
      if (std::isnan(n.value)) {
        text = "NaN";
      } else if (std::isinf(n.value)) {
        text = n.value < 0 ? "-inf" : "inf";
      } else {
        // Fixed notation without precision: the shortest round-tripping
        // digits, never an exponent; 400 bytes hold every double.
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, n.value, std::chars_format::fixed);
        text.assign(buffer, result.ptr);
      }
      text += unit_text(n.unit);
      return text;
    }
    case 1: return debug_quoted(std::get<StringCase>(value).value);
    case 2: return std::get<BoolCase>(value).value ? "true" : "false";
    case 3: {
      const auto& e = std::get<EnumerationCase>(value).value;
      if (!e.enumeration || e.value >= e.enumeration->values.size()) return std::to_string(e.value);
      return std::string(e.to_string());
    }
  }
  return {};
}

MatchSubjectDomain MatchSubjectDomain::of(const Type& subject_type) {
  switch (subject_type.kind()) {
    case TypeKind::Invalid: return {InvalidType{}};
    case TypeKind::Bool: return {Finite{{CaseValue{CaseValue::BoolCase{true}}, CaseValue{CaseValue::BoolCase{false}}}}};
    case TypeKind::Enumeration: {
      const auto& enumeration = subject_type.shared_enumeration();
      Finite finite;
      finite.values.reserve(enumeration->values.size());
      for (std::size_t i = 0; i < enumeration->values.size(); ++i)
        finite.values.push_back(CaseValue{CaseValue::EnumerationCase{{i, enumeration}}});
      return {std::move(finite)};
    }
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::String:
    case TypeKind::Color:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::Brush: return {Unbounded{}};
    case TypeKind::Void:
    case TypeKind::InferredProperty:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::ComponentFactory:
    case TypeKind::Image:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::Easing:
    case TypeKind::Array:
    case TypeKind::Struct:
    case TypeKind::Keys:
    case TypeKind::DataTransfer:
    case TypeKind::UnitProduct:
    case TypeKind::ElementReference:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::StyledText:
    case TypeKind::MouseCursor:
    case TypeKind::Closure: return {Unsupported{}};
  }
  return {Unsupported{}};
}

std::vector<const CaseValue*> missing_case_values(std::span<const CaseValue> domain,
                                                  std::span<const CaseValue> covered) {
  // The set holds pointers into `covered`, so no case value is copied.
  struct Hash {
    std::size_t operator()(const CaseValue* value) const { return CaseValueHash()(*value); }
  };
  struct Equal {
    bool operator()(const CaseValue* a, const CaseValue* b) const { return *a == *b; }
  };
  std::unordered_set<const CaseValue*, Hash, Equal> seen;
  seen.reserve(covered.size());
  for (const auto& value : covered) seen.insert(&value);
  std::vector<const CaseValue*> missing;
  for (const auto& value : domain)
    if (!seen.contains(&value)) missing.push_back(&value);
  return missing;
}

}  // namespace i_tarno_compiler
