// `match` inside an element: the subject and the case values are resolved,
// the cases checked (literal, not duplicated, every value covered), and the
// match lowered: the subject becomes a property of the element and each case
// element a conditional element comparing that property with its value.
#include "compiler/passes/resolving/match_elements.h"

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/formatted_number.h"
#include "compiler/object_tree/match_element.h"
#include "compiler/passes/resolving/resolving.h"

namespace i_tarno_compiler::passes {

namespace {

// A fresh private property of `element` typed `type`, named from `base`.
NamedReference new_property(const ElementRc& element, std::string_view base, const Type& type) {
  std::string name(base);
  // The bare name is tried first, then numbered ones: with "match-subject" taken, a second match
  // on the same element gets "match-subject-1". The name must be free before `emplace`, which
  // leaves an existing entry untouched, so the reference would otherwise name a property declared
  // for something else.
  for (std::size_t i = 1; element->property_declarations.contains(name); ++i) name = fmt::format("{}-{}", base, i);
  PropertyDeclaration declaration;
  declaration.property_type = type;
  declaration.synthesized = true;
  element->property_declarations.emplace(name, std::move(declaration));
  return NamedReference::make(element, name);
}

// Where a case's messages go: its `MatchCase` node.
SyntaxNode case_node(const MatchCase& match_case) {
  // Dereferenced without a test, so this must be called while the case value is still uncompiled,
  // before `resolve_expression` replaces it.
  const SyntaxNode& value = match_case.value.as<Expression::Uncompiled>()->node;
  return value.parent().value_or(value);
}

// Expects the value as resolved against the subject's type, where a literal may already be wrapped
// in a cast. At most one error is reported per case, and the caller carries on either way.
void check_case_value(const Expression& value, const SyntaxNode& node, BuildDiagnostics& diag) {
  if (as_number_literal(value) || value.is<Expression::StringLiteral>() || value.is<Expression::BoolLiteral>() ||
      value.is<Expression::EnumerationValue>())
    return;
  const auto* cast = value.as<Expression::Cast>();
  if (!cast) {
    diag.push_error("Cases must be literal values", node);
    return;
  }
  auto number = as_number_literal(*cast->from);
  // For an 'int' subject, 2.5 truncates to 2 and is reported, while 2.0 equals its truncation and
  // goes on to be accepted below.
  if (cast->to.is(TypeKind::Int32) && number && number->first != std::trunc(number->first)) {
    diag.push_error(fmt::format("'{}' is not an integer, so it never matches an 'int' subject",
                                i_tarno_common::FormattedNumber{number->first}.to_string()),
                    node);
    return;
  }
  // A colour given for a brush subject arrives as two nested casts, the inner one to Color and the
  // outer one to Brush.
  bool colour_to_brush = cast->to.is(TypeKind::Brush) && cast->from->is<Expression::Cast>() &&
                         cast->from->as<Expression::Cast>()->to.is(TypeKind::Color);
  // A number under any other cast, such as one to a string, ends in the conversion error.
  if (number && (cast->to.is(TypeKind::Int32) || cast->to.is(TypeKind::Color))) return;
  if (colour_to_brush) return;
  diag.push_error("Cannot perform type conversion", node);
}

std::string quoted_values(const std::vector<const CaseValue*>& values) {
  std::string out;
  for (const CaseValue* value : values) {
    if (!out.empty()) out += ", ";
    out += fmt::format("'{}'", value->to_string());
  }
  return out;
}

// `covered` holds only values that could be read, without repeats, so a case rejected for its
// value also shows up here as missing.
void check_exhaustive(const MatchSubjectDomain& domain, const std::vector<CaseValue>& covered, const Type& type,
                      const MatchElementInfo& info, const SyntaxNode& subject_node, BuildDiagnostics& diag) {
  // Take a domain of a and b. Cases for both plus '*' give the warning; a case for a alone without
  // '*' gives the error naming 'b'; a case for a with '*' gives nothing.
  if (const auto* finite = std::get_if<MatchSubjectDomain::Finite>(&domain.value)) {
    auto missing = missing_case_values(finite->values, covered);
    if (info.wildcard && missing.empty()) {
      auto wildcard = info.node.child_node(SyntaxKind::WildcardMatchCase);
      auto star = wildcard ? wildcard->child_token(SyntaxKind::Star) : std::nullopt;
      std::string message =
          fmt::format("The '*' case is never hit because every '{}' value has a case. Remove it", type.to_string());
      if (star)
        diag.push_warning(std::move(message), *star);
      else
        diag.push_warning(std::move(message), info.node);
    } else if (!info.wildcard && !missing.empty()) {
      diag.push_error(fmt::format("Non-exhaustive match on {}: missing {}", type.to_string(), quoted_values(missing)),
                      subject_node);
    }
    return;
  }
  // A domain without a finite list can't be covered case by case, so only a '*' case completes it.
  if (std::holds_alternative<MatchSubjectDomain::Unbounded>(domain.value) && !info.wildcard)
    diag.push_error(fmt::format("Non-exhaustive match on {}: a '*' case is required", type.to_string()), subject_node);
}

// A conditional element is stored as a repeated one whose model is the condition;
// `is_conditional_element` tells the two apart.
void make_conditional(const ElementRc& element, Expression condition) {
  element->repeated = RepeatedElementInfo{.model = std::move(condition),
                                          .model_location = std::nullopt,
                                          .model_data_id = {},
                                          .index_id = {},
                                          .listview = std::nullopt,
                                          .is_conditional_element = true};
}

// Both operands are copied, since the subject goes into every condition and a case value may be
// needed twice: in its own condition and in the wildcard's.
Expression compare(const Expression& subject, char32_t op, const Expression& value) {
  return Expression::BinaryExpression{Expression(subject), Expression(value), op, std::nullopt};
}

void lower_match_element(const ElementRc& element, MatchElementInfo& info, const Type& type,
                         const SyntaxNode& subject_node) {
  NamedReference property = new_property(element, "match-subject", type);
  // The subject moves into the property's binding, so the conditions below read the property
  // instead of each carrying the whole expression.
  BindingExpression binding(std::exchange(info.subject, Expression::Invalid{}));
  binding.span = subject_node.to_source_location();
  element->set_binding(std::string(property.name()), std::move(binding));
  Expression subject = Expression::PropertyReference{property};
  info.subject = subject;
  // A case without an element gets no condition here, yet its value still counts below, so '*'
  // does not apply to it.
  for (const MatchCase& match_case : info.cases)
    if (match_case.element) make_conditional(match_case.element, compare(subject, U'=', match_case.value));
  if (!info.wildcard || !info.wildcard->element) return;
  // The wildcard applies when the subject differs from every case. Values 1, 2 and 3 nest to the
  // left: ((s != 1) && (s != 2)) && (s != 3). With no cases the condition stays empty and becomes
  // `true`.
  std::optional<Expression> condition;
  for (const MatchCase& match_case : info.cases) {
    Expression differs = compare(subject, U'!', match_case.value);
    condition =
        condition
            ? Expression(Expression::BinaryExpression{std::move(*condition), std::move(differs), U'&', std::nullopt})
            : std::move(differs);
  }
  make_conditional(info.wildcard->element, condition ? std::move(*condition) : Expression::BoolLiteral{true});
}

}  // namespace

void resolve_match_elements(const ElementRc& element, const Scope& scope, const Document& document,
                            i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag) {
  // The list is emptied up front, so matches skipped below are gone from the element too.
  std::vector<MatchElementInfo> matches = std::exchange(element->match_infos, {});
  for (MatchElementInfo& info : matches) {
    if (info.cases.empty() && !info.wildcard) continue;
    const auto* uncompiled = info.subject.as<Expression::Uncompiled>();
    if (!uncompiled) continue;
    // Copied because resolving overwrites `info.subject`, which `uncompiled` points into.
    SyntaxNode subject_node = uncompiled->node;
    // The subject is resolved with no expected type; the type it turns out to have is then the one
    // expected of each case value.
    resolve_expression(element, info.subject, std::nullopt, Type(), scope, document, loader, diag);
    Type type = info.subject.ty();
    MatchSubjectDomain domain = MatchSubjectDomain::of(type);
    if (std::holds_alternative<MatchSubjectDomain::Unsupported>(domain.value)) {
      diag.push_error(fmt::format("Cannot match on '{}'. Match on a value with a literal syntax, such as an 'int', "
                                  "'string', 'color', or enum value",
                                  type.to_string()),
                      subject_node);
      // Leaves before lowering, so no property is made and the case elements get no condition.
      continue;
    }
    if (CaseValue::from_expression(info.subject))
      diag.push_warning("Match subject is a literal, so the same case always applies", subject_node);
    else if (is_literal_only(info.subject))
      diag.push_warning("Match subject is a constant expression, so the same case always applies", subject_node);

    std::vector<CaseValue> covered;
    // `seen` finds repeats, while `covered` keeps the distinct values for the exhaustiveness
    // check.
    std::unordered_set<CaseValue, CaseValueHash> seen;
    for (MatchCase& match_case : info.cases) {
      if (!match_case.value.is<Expression::Uncompiled>()) continue;
      // Taken before the value is resolved, as `case_node` needs the uncompiled form.
      SyntaxNode node = case_node(match_case);
      resolve_expression(element, match_case.value, std::nullopt, type, scope, document, loader, diag);
      check_case_value(match_case.value, node, diag);
      auto value = CaseValue::from_expression(match_case.value);
      if (!value) continue;
      if (!seen.insert(*value).second) {
        diag.push_error("Duplicate case value", node);
        continue;
      }
      covered.push_back(std::move(*value));
    }
    check_exhaustive(domain, covered, type, info, subject_node, diag);
    // Reached even when cases were reported, so errors in them do not stop the match from being
    // lowered.
    lower_match_element(element, info, type, subject_node);
  }
}

}  // namespace i_tarno_compiler::passes
