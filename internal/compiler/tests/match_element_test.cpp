// Match elements: the values of cases, the domains of subject types and the
// cases a match still misses.
#include "compiler/object_tree/match_element.h"

#include <cmath>

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::number;

// The unit is left out for plain numbers: number_case(1) is 1 and number_case(1, Unit::Px) is 1px,
// which are different cases.
CaseValue number_case(double value, Unit unit = Unit::None) { return CaseValue{CaseValue::NumberCase{value, unit}}; }
CaseValue string_case(std::string value) { return CaseValue{CaseValue::StringCase{std::move(value)}}; }
CaseValue boolean(bool value) { return CaseValue{CaseValue::BoolCase{value}}; }

// Each call makes a new object, so two calls give enumerations alike in name and values but at
// different addresses. Values are referred to by index: 0 is red, 1 green, 2 blue.
std::shared_ptr<Enumeration> colours() {
  auto enumeration = std::make_shared<Enumeration>();
  enumeration->name = "Colour";
  enumeration->values = {"red", "green", "blue"};
  return enumeration;
}

// The marker cannot be mistaken for a string case, since those print with their quotes.
std::string shown_case(const std::optional<CaseValue>& value) { return value ? value->to_string() : "<none>"; }

TEST(CaseValue, FromExpression) {
  auto enumeration = colours();
  struct Case {
    const char* what;
    Expression expression;
    std::string value;
  };
  // A minus is folded into the value only for numbers, also when a cast lies between: minus over
  // the cast 2 gives "-2". On a bool or a string it gives no case, and neither does a plus, even
  // on a number. Numbers are written out in full, so 1e21 prints as a 1 and twenty-one zeros.
  const Case cases[] = {
      {"number", Expression::NumberLiteral{10, Unit::Px}, "10px"},
      {"negated length", Expression::UnaryOp{Expression::NumberLiteral{5, Unit::Px}, U'-'}, "-5px"},
      {"negated through a cast",
       Expression::UnaryOp{Expression::Cast{number(2), Type::simple(TypeKind::Float32)}, U'-'}, "-2"},
      {"plus is not a case", Expression::UnaryOp{number(2), U'+'}, "<none>"},
      {"negated bool", Expression::UnaryOp{Expression::BoolLiteral{true}, U'-'}, "<none>"},
      {"negated string", Expression::UnaryOp{Expression::StringLiteral{"a"}, U'-'}, "<none>"},
      {"not of bool", Expression::UnaryOp{Expression::BoolLiteral{true}, U'!'}, "<none>"},
      {"cast of a string", Expression::Cast{Expression::StringLiteral{"a\"b"}, Type::simple(TypeKind::String)},
       R"("a\"b")"},
      {"bool", Expression::BoolLiteral{false}, "false"},
      {"enumeration", Expression::EnumerationValue{{2, enumeration}}, "blue"},
      {"fraction", number(1.5), "1.5"},
      {"large number never in exponent form", number(1e21), "1000000000000000000000"},
      {"small number never in exponent form", number(0.0001), "0.0001"},
      {"a reference is not a case", Expression::ReadLocalVariable{"x", Type::simple(TypeKind::Int32)}, "<none>"},
      {"an operation is not a case", Expression::BinaryExpression{number(1), number(2), U'+', std::nullopt}, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_case(CaseValue::from_expression(c.expression)), c.value);
  }
}

TEST(CaseValue, EqualityAndHash) {
  auto enumeration = colours();
  // A second object with the same content, to show that enumeration cases do not compare by the
  // address of their enumeration.
  auto same_name = colours();
  struct Case {
    CaseValue a, b;
    bool equal;
  };
  // Zero and minus zero are equal although their bits differ, so the hash has to treat them alike
  // too. NaN differs even from itself, as in ordinary floating-point comparison.
  const Case cases[] = {
      {number_case(1, Unit::Px), number_case(1), false},
      {number_case(0.5, Unit::Px), number_case(0.5, Unit::Px), true},
      {number_case(0), number_case(-0.0), true},
      {number_case(std::nan("")), number_case(std::nan("")), false},
      {number_case(1), boolean(true), false},
      {string_case("a"), string_case("a"), true},
      {string_case("a"), string_case("b"), false},
      {boolean(true), boolean(true), true},
      {CaseValue{CaseValue::EnumerationCase{{1, enumeration}}}, CaseValue{CaseValue::EnumerationCase{{1, enumeration}}},
       true},
      {CaseValue{CaseValue::EnumerationCase{{1, enumeration}}}, CaseValue{CaseValue::EnumerationCase{{2, enumeration}}},
       false},
      {CaseValue{CaseValue::EnumerationCase{{1, enumeration}}}, CaseValue{CaseValue::EnumerationCase{{1, same_name}}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.to_string() + " vs " + c.b.to_string());
    EXPECT_EQ(c.a == c.b, c.equal);
    // The hash is checked for equal pairs only: different values may share a hash, but equal ones
    // must never have two.
    if (c.equal) {
      EXPECT_EQ(CaseValueHash()(c.a), CaseValueHash()(c.b));
    }
  }
}

std::vector<std::string> domain_texts(const MatchSubjectDomain& domain) {
  std::vector<std::string> texts;
  // std::get throws when the domain is not finite, so a wrong kind of domain fails the test
  // instead of passing as an empty list.
  for (const auto& value : std::get<MatchSubjectDomain::Finite>(domain.value).values)
    texts.push_back(value.to_string());
  return texts;
}

TEST(MatchSubjectDomain, ByType) {
  EXPECT_TRUE(std::holds_alternative<MatchSubjectDomain::InvalidType>(MatchSubjectDomain::of(Type::invalid()).value));
  // The order counts, not just the content: cases still missing are listed in domain order, so
  // true comes before false.
  EXPECT_EQ(domain_texts(MatchSubjectDomain::of(Type::simple(TypeKind::Bool))),
            (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(domain_texts(MatchSubjectDomain::of(Type::enumeration(colours()))),
            (std::vector<std::string>{"red", "green", "blue"}));
  // These types can be matched, but their values cannot be listed, unlike the group below, which
  // is not supported at all.
  for (auto kind : {TypeKind::Float32, TypeKind::Int32, TypeKind::String, TypeKind::Color, TypeKind::Brush,
                    TypeKind::Duration, TypeKind::LogicalLength, TypeKind::Percent, TypeKind::Angle}) {
    SCOPED_TRACE(Type::simple(kind).to_string());
    EXPECT_TRUE(
        std::holds_alternative<MatchSubjectDomain::Unbounded>(MatchSubjectDomain::of(Type::simple(kind)).value));
  }
  auto record = std::make_shared<Struct>();
  for (const auto& type : {Type::simple(TypeKind::Image), Type::structure(record),
                           Type::array(Type::simple(TypeKind::Int32)), Type::simple(TypeKind::Void)}) {
    SCOPED_TRACE(type.to_string());
    EXPECT_TRUE(std::holds_alternative<MatchSubjectDomain::Unsupported>(MatchSubjectDomain::of(type).value));
  }
}

std::vector<std::string> missing(const std::vector<CaseValue>& domain, const std::vector<CaseValue>& covered) {
  std::vector<std::string> texts;
  // The results are pointers, so they are turned into text here, while both vectors are still
  // alive.
  for (const auto* value : missing_case_values(domain, covered)) texts.push_back(value->to_string());
  return texts;
}

TEST(MissingCaseValues, InDomainOrder) {
  // `auto` makes a vector of its own; a reference would point into the temporary domain, which is
  // gone after this statement.
  auto bools = std::get<MatchSubjectDomain::Finite>(MatchSubjectDomain::of(Type::simple(TypeKind::Bool)).value).values;
  auto enumeration = colours();
  auto colour_domain =
      std::get<MatchSubjectDomain::Finite>(MatchSubjectDomain::of(Type::enumeration(enumeration)).value).values;
  CaseValue green{CaseValue::EnumerationCase{{1, enumeration}}};
  EXPECT_EQ(missing(bools, {boolean(true)}), (std::vector<std::string>{"false"}));
  EXPECT_EQ(missing(bools, {boolean(false), boolean(true)}), (std::vector<std::string>{}));
  // Two covered values against a domain of two still leave one missing, as they are the same:
  // duplicates do not count twice.
  EXPECT_EQ(missing(bools, {boolean(true), boolean(true)}), (std::vector<std::string>{"false"}));
  EXPECT_EQ(missing(bools, {}), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(missing({}, {boolean(true)}), (std::vector<std::string>{}));
  // The number 1 is not in the domain and is ignored, although green has index 1; only green
  // itself is taken off the list.
  EXPECT_EQ(missing(colour_domain, {green, number_case(1)}), (std::vector<std::string>{"red", "blue"}));
}

}  // namespace
}  // namespace i_tarno_compiler
