// Struct field defaults: which resolved defaults become constants, the reason
// given for those that do not, and what is stored or reported.
#include "compiler/object_tree/struct_field_defaults.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/tests/compile_driver.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_call;
using testing::make_element;
using testing::number;

// A compact text of a constant, so that the cases read as data.
std::string show(const ConstantExpression& c) {
  using C = ConstantExpression;
  const auto& v = c.value;
  // The constant is a variant holding one alternative at a time, so at most one of these tests
  // matches and their order does not change the text.
  if (const auto* s = std::get_if<C::StringLiteral>(&v)) return "\"" + s->value + "\"";
  if (const auto* n = std::get_if<C::NumberLiteral>(&v)) return fmt::format("{}{}", n->value, unit_text(n->unit));
  if (const auto* b = std::get_if<C::BoolLiteral>(&v)) return b->value ? "true" : "false";
  if (const auto* e = std::get_if<EnumerationValue>(&v)) return std::string(e->to_string());
  if (const auto* cast = std::get_if<C::Cast>(&v))
    return "cast(" + show(*cast->from) + " to " + cast->to.to_string() + ")";
  // The operator is stored as a character code, so the cast to char prints the sign itself: U'-'
  // over 3 reads "op-(3)".
  if (const auto* u = std::get_if<C::UnaryOp>(&v))
    return fmt::format("op{}({})", static_cast<char>(u->op), show(*u->sub));
  if (const auto* a = std::get_if<C::ArrayValue>(&v)) {
    std::string out = "[";
    // The separator follows every element, the last one included, which is why the expected text
    // for 1 and 2 is "[1;2;]".
    for (const auto& value : a->values) out += show(value) + ";";
    return out + "]";
  }
  // std::get instead of get_if: an alternative that none of the branches above handles throws
  // std::bad_variant_access here, so a new kind of constant fails the test loudly until it gets a
  // branch.
  const auto& s = std::get<C::StructValue>(v);
  std::string out = "{";
  // Fields come out in the container's own order, not in the order they were inserted.
  for (const auto& [name, value] : s.values) out += name + "=" + show(value) + ";";
  return out + "}";
}

// Multiplies two operands in the shape the unit conversion cases need: a number times a builtin
// that reads the scale factor or the default font size. Neither product folds to a constant, and
// the builtin decides which reason is given.
Expression times(Expression lhs, Expression rhs) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), U'*', std::nullopt};
}

// One resolved default and the two answers expected for it. At most one of the two texts is filled
// in a case; both are empty where the expression is no constant and nothing more specific can be
// said, as for an addition or a condition.
struct FieldDefaultCase {
  const char* what;
  Expression expression;
  std::string constant;  // empty: none
  std::string reason;    // empty: none
};

TEST(StructFieldDefaults, ConstantsAndReasons) {
  // All references in the table point into this one element; their names come back in the expected
  // reasons, such as "it calls the callback 'changed'".
  auto element = make_element({}, "root");
  auto width = NamedReference::make(element, "width");
  auto compute = NamedReference::make(element, "compute");
  auto changed = NamedReference::make(element, "changed");
  auto enumeration = std::make_shared<Enumeration>();
  enumeration->name = "E";
  // The enumeration case refers to its value by index, so index 1 has to print as "b".
  enumeration->values = {"a", "b"};
  Expression::Struct point{nullptr, {}};
  // y goes in before x on purpose: the expected "{x=op-(1);y=2;}" then shows that the constant
  // lists its fields by key and not by insertion.
  point.values.emplace("y", number(2));
  point.values.emplace("x", Expression::UnaryOp{number(1), U'-'});
  Expression::Struct with_property{nullptr, {}};
  // One constant field next to one that is not: a single property reference inside is enough to
  // make the whole struct non-constant, and the reason names that property.
  with_property.values.emplace("x", number(1));
  with_property.values.emplace("y", Expression::PropertyReference{width});
  const Type length = Type::simple(TypeKind::LogicalLength);
  const Type string = Type::simple(TypeKind::String);
  const Type integer = Type::simple(TypeKind::Int32);

  const FieldDefaultCase cases[] = {
      {"string", Expression::StringLiteral{"hi"}, "\"hi\"", ""},
      {"length", Expression::NumberLiteral{5, Unit::Px}, "5px", ""},
      {"bool", Expression::BoolLiteral{true}, "true", ""},
      {"enumeration", Expression::EnumerationValue{{1, enumeration}}, "b", ""},
      {"negated number", Expression::UnaryOp{number(3), U'-'}, "op-(3)", ""},
      {"number to length", Expression::Cast{number(3), length}, "cast(3 to length)", ""},
      {"number to string", Expression::Cast{number(3), string}, "",
       "the conversion from a number to a string depends on the locale"},
      {"array of literals", Expression::Array{integer, {number(1), number(2)}}, "[1;2;]", ""},
      {"struct of literals in key order", Expression(point), "{x=op-(1);y=2;}", ""},
      {"array with a property",
       Expression::Array{length, {Expression::NumberLiteral{1, Unit::Px}, Expression::PropertyReference{width}}}, "",
       "it references the property 'width'"},
      {"struct with a property", Expression(with_property), "", "it references the property 'width'"},
      {"pixels by scale factor", times(number(2), builtin_call(BuiltinFunctionKind::GetWindowScaleFactor)), "",
       "the conversion to logical pixels depends on the window's scale factor"},
      {"rem by font size", times(number(2), builtin_call(BuiltinFunctionKind::GetWindowDefaultFontSize)), "",
       "the conversion from 'rem' depends on the window's default font size"},
      {"translation", builtin_call(BuiltinFunctionKind::Translate), "", "the translation is selected at run-time"},
      {"other builtin", builtin_call(BuiltinFunctionKind::Round, {number(1.5)}), "",
       "functions are not evaluated at compile time"},
      {"user function", Expression::FunctionCall{Callable{Callable::Function{compute}}, {}, std::nullopt}, "",
       "it calls the function 'compute'"},
      {"callback", Expression::FunctionCall{Callable{Callable::Callback{changed}}, {}, std::nullopt}, "",
       "it calls the callback 'changed'"},
      {"outer call before inner property",
       Expression::FunctionCall{
           Callable{Callable::Function{compute}}, {Expression::PropertyReference{width}}, std::nullopt},
       "", "it calls the function 'compute'"},
      {"left operand before right",
       Expression::BinaryExpression{Expression::PropertyReference{width}, builtin_call(BuiltinFunctionKind::Translate),
                                    U'+', std::nullopt},
       "", "it references the property 'width'"},
      {"addition has no reason of its own", Expression::BinaryExpression{number(1), number(2), U'+', std::nullopt}, "",
       ""},
      {"condition", Expression::Condition{Expression::BoolLiteral{true}, number(1), number(2), std::nullopt}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto constant = constant_from_expression(c.expression);
    // A missing constant is compared as the empty text, matching the convention of the table.
    EXPECT_EQ(constant ? show(*constant) : "", c.constant);
    // The reason is asked separately, on the same expression. It comes from the first obstacle
    // met: an outer call wins over a property in its arguments, and a left operand over a right
    // one.
    EXPECT_EQ(non_constant_expression_reason(c.expression).value_or(""), c.reason);
  }
}

// A struct that may carry defaults because it has a user-given name. Only x is declared; the test
// below also offers a default for y, which goes through the same check for being constant.
Struct named_struct() {
  Struct record;
  record.fields.emplace("x", Type::simple(TypeKind::LogicalLength));
  record.name.value = StructName::User{"Point", {}, {}, {"x"}};
  return record;
}

TEST(StructFieldDefaults, StoresOrReports) {
  BuildDiagnostics diag;
  const SourceLocation at;
  auto record = named_struct();

  // A permitted struct gives true and leaves the diagnostics untouched, so the counts further down
  // start from zero.
  EXPECT_TRUE(field_default_allowed(record, at, diag));
  EXPECT_TRUE(diag.empty());

  EXPECT_TRUE(store_field_default(record, "x", Expression::NumberLiteral{1, Unit::Px}, at, diag));
  // Storing again for the same field replaces the value: one entry remains, and it reads 4px
  // rather than 1px.
  EXPECT_TRUE(store_field_default(record, "x", Expression::NumberLiteral{4, Unit::Px}, at, diag));
  ASSERT_EQ(record.field_defaults.size(), 1u);
  EXPECT_EQ(show(record.field_defaults.at("x")), "4px");
  EXPECT_TRUE(diag.empty());

  // A default that failed to resolve was reported by resolution already.
  Expression broken = Expression::Cast{Expression::Invalid{}, Type::simple(TypeKind::LogicalLength)};
  // The refusal shows only in the return value. No second message is added, and the 4px stored
  // earlier stays.
  EXPECT_FALSE(store_field_default(record, "x", broken, at, diag));
  EXPECT_TRUE(diag.empty());
  EXPECT_EQ(show(record.field_defaults.at("x")), "4px");

  auto element = make_element({}, "root");
  Expression property = Expression::PropertyReference{NamedReference::make(element, "width")};
  // Both refusals for y report an error and store nothing. The property has a known reason, which
  // follows a colon in the message; the addition has none, so its message ends after "constant
  // expression".
  EXPECT_FALSE(store_field_default(record, "y", property, at, diag));
  Expression sum = Expression::BinaryExpression{number(1), number(2), U'+', std::nullopt};
  EXPECT_FALSE(store_field_default(record, "y", sum, at, diag));
  ASSERT_EQ(diag.size(), 2u);
  EXPECT_EQ(diag.diagnostics()[0].message,
            "The default value of a struct field must be a constant expression: it references the property 'width'");
  EXPECT_EQ(diag.diagnostics()[1].message, "The default value of a struct field must be a constant expression");
  EXPECT_EQ(record.field_defaults.count("y"), 0u);

  // A default-constructed struct has no declared name, so it is refused with one more message, the
  // third in total.
  Struct anonymous;
  EXPECT_FALSE(field_default_allowed(anonymous, at, diag));
  ASSERT_EQ(diag.size(), 3u);
  EXPECT_EQ(diag.diagnostics()[2].message, "Field default values are only supported in named struct declarations");
}

// The search goes through nested expressions: in the last case the invalid part sits inside a
// negation that is itself the second element of an array.
TEST(StructFieldDefaults, InvalidAnywhereInside) {
  EXPECT_FALSE(contains_invalid(number(1)));
  EXPECT_TRUE(contains_invalid(Expression::Invalid{}));
  EXPECT_TRUE(contains_invalid(
      Expression::Array{Type::simple(TypeKind::Int32), {number(1), Expression::UnaryOp{Expression::Invalid{}, U'-'}}}));
}

// Declarations loaded through the type loader: the diagnostics, then each
// declared struct's stored defaults ("S: a=1 b=\"x\"").
std::string loaded_defaults(const std::string& source) {
  testing::CompiledSource compiled = testing::compile_source(source);
  // Diagnostics come first, so one comparison covers both what was reported and what was kept.
  std::string out = testing::describe_diagnostics(compiled);
  const i_tarno_compiler::Document* document = compiled.document();
  if (!document) return out + "no document\n";
  for (const Type& type : document->types) {
    // The document's types can include other kinds, and the struct record is read below only for
    // structs.
    if (!type.is(TypeKind::Struct)) continue;
    out += type.to_string() + ":";
    // A struct without stored defaults prints just its name and colon, so a rejected default shows
    // as "S:" after its error. Fields without a default, like d in the first case, do not appear.
    for (const auto& [field, value] : type.struct_record().field_defaults) out += " " + field + "=" + show(value);
    out += "\n";
  }
  return out;
}

TEST(StructFieldDefaults, DeclaredDefaultsResolveThroughTheLoader) {
  struct FieldDefaultCase {
    std::string source;
    std::string expected;
  };
  // The expected texts show the conversions made while resolving: 1 for an int field is wrapped in
  // a cast, while 1 for a float field stays a plain number. Error positions are line and one-based
  // column: in the first error case the default's text starts at column 28.
  const FieldDefaultCase cases[] = {
      {"export struct S { a: int = 1, b: string = \"x\", c: length = 2px, d: bool, e: TextWrap = TextWrap.no-wrap }",
       "S: a=cast(1 to int) b=\"x\" c=2px e=no-wrap\n"},
      // Converted to the field's type.
      {"export struct S { f: float = 1, p: percent = 50% }", "S: f=1 p=50%\n"},
      // A default of another type is reported once and not kept.
      {"export struct S { a: int = \"no\" }", "1:28: error: Cannot convert string to int\nS:\n"},
      {"export struct S { a: int = nothing }", "1:28: error: Unknown unqualified identifier 'nothing'\nS:\n"},
      {"export struct S { a: float = Math.sqrt(4) }",
       "1:30: error: The default value of a struct field must be a constant expression: functions are not "
       "evaluated at compile time\nS:\n"},
      // An object literal missing a field takes its declared default.
      {"export struct S { a: int = 7, b: int }\n"
       "export component A { property <S> s: { b: 1 }; property <int> v: s.a; }",
       "S: a=cast(7 to int)\n"},
  };
  for (const FieldDefaultCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(loaded_defaults(c.source), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
