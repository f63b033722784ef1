// Types: display texts, equality, conversions and unit products.
#include "compiler/types/langtype.h"

#include <gtest/gtest.h>

#include "compiler/tests/expression_util.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

using testing::user_struct;

Type t(TypeKind kind) { return Type::simple(kind); }

// Any wrapper other than Callback gives a function. The names may be fewer than the arguments or
// hold empty entries: such arguments show only their type, as in function(a: int, float).
Type signature(TypeKind wrapper, std::vector<Type> args, std::vector<std::string> names, Type ret) {
  auto f = std::make_shared<const Function>(Function{std::move(ret), std::move(args), std::move(names)});
  return wrapper == TypeKind::Callback ? Type::callback(f) : Type::function(f);
}

// No name is set, so the type displays its fields. The map sorts them by name, which is why b and
// a passed in that order read back as a, then b.
Type anonymous(std::map<std::string, Type> fields) {
  auto s = std::make_shared<Struct>();
  s->fields = std::move(fields);
  return Type::structure(s);
}

// Each call allocates a new Enumeration, so the two E types in the Equality test are equal by name
// and not by being one object. The node gives the type a place in a source; VisitDeclaredTypes
// expects it to be reported, unlike a built-in enumeration.
Type user_enum(std::string name, std::vector<std::string> values) {
  auto e = std::make_shared<Enumeration>();
  e->name = std::move(name);
  e->values = std::move(values);
  e->node = SourceLocation{};
  return Type::enumeration(e);
}

Type product(UnitProductList units) { return Type::unit_product(std::move(units)); }

TEST(LangType, DisplayTexts) {
  struct Case {
    Type type;
    std::string text;
  };
  // The rows pin the text exactly, down to the comma after each struct field. A void return type
  // is left out. Exponents are written as superscripts with 1 omitted, and -128, the lowest value
  // 8 bits hold, must keep all its digits although its negation does not fit.
  const Case cases[] = {
      {t(TypeKind::Invalid), "<error>"},
      {t(TypeKind::InferredProperty), "?"},
      {t(TypeKind::LogicalLength), "length"},
      {t(TypeKind::Rem), "relative-font-size"},
      {t(TypeKind::ElementReference), "element ref"},
      {t(TypeKind::ArrayOfCoord), "[coord]"},
      {t(TypeKind::MouseCursor), "MouseCursor"},
      {signature(TypeKind::Callback, {}, {}, Type::void_type()), "callback()"},
      {signature(TypeKind::Function, {}, {}, Type::void_type()), "function()"},
      {signature(TypeKind::Callback, {t(TypeKind::Int32), t(TypeKind::String)}, {"", "name"}, t(TypeKind::Bool)),
       "callback(int, name: string) -> bool"},
      {signature(TypeKind::Function, {t(TypeKind::Int32), t(TypeKind::Float32)}, {"a"}, t(TypeKind::Int32)),
       "function(a: int, float) -> int"},
      {Type::array(Type::array(t(TypeKind::Int32))), "[[int]]"},
      {anonymous({{"b", t(TypeKind::String)}, {"a", t(TypeKind::Int32)}}), "{ a: int,b: string,}"},
      {anonymous({}), "{ }"},
      {user_struct("Foo", {{"a", t(TypeKind::Int32)}}), "Foo"},
      {Type::structure(get(BuiltinStruct::LogicalPosition)), "Point"},
      {Type::structure(get(BuiltinStruct::ColorRgba)), "{ alpha: int,blue: int,green: int,red: int,}"},
      {product({{Unit::Px, 2}, {Unit::Ms, -1}}), "(px²×ms⁻¹)"},
      {product({{Unit::Px, 1}}), "(px)"},
      {product({{Unit::Phx, 12}}), "(phx¹²)"},
      {product({{Unit::Deg, -128}}), "(deg⁻¹²⁸)"},
      {product({{Unit::None, 3}}), "(³)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.type.to_string(), c.text);
  }
}

// Enumerations compare by name, so E equals E whatever its values, and structs with the same
// fields differ if their names do. Field defaults play no part, while a signature's argument names
// do.
TEST(LangType, Equality) {
  EXPECT_EQ(user_enum("E", {"a"}), user_enum("E", {"b", "c"}));
  EXPECT_NE(user_struct("A", {{"x", t(TypeKind::Int32)}}), user_struct("B", {{"x", t(TypeKind::Int32)}}));
  auto with_default = std::make_shared<Struct>();
  with_default->fields = {{"x", t(TypeKind::Int32)}};
  with_default->field_defaults.emplace("x", ConstantExpression{ConstantExpression::BoolLiteral{true}});
  EXPECT_EQ(Type::structure(with_default), anonymous({{"x", t(TypeKind::Int32)}}));
  EXPECT_NE(product({{Unit::Px, 1}}), product({{Unit::Px, 2}}));
  EXPECT_EQ(product({}), product({}));
  EXPECT_NE(t(TypeKind::Int32), t(TypeKind::Float32));
  // Both take no arguments; the list of names alone tells them apart.
  EXPECT_NE(signature(TypeKind::Callback, {}, {"a"}, Type::void_type()),
            signature(TypeKind::Callback, {}, {}, Type::void_type()));
}

TEST(LangType, StructNames) {
  EXPECT_EQ(StructName{BuiltinStruct::Edges}.tarno_name(), "Edges");
  EXPECT_EQ(StructName{BuiltinStruct::LogicalSize}.tarno_name(), "Size");
  // This built-in has no name to show, which fits DisplayTexts expecting its fields instead.
  EXPECT_EQ(StructName{BuiltinStruct::ColorRgba}.tarno_name(), std::nullopt);
  EXPECT_EQ(StructName{}.tarno_name(), std::nullopt);
}

TEST(LangType, EnumerationValueFromString) {
  auto e = user_enum("E", {"first", "Second"}).shared_enumeration();
  ASSERT_TRUE(try_value_from_string(e, "Second"));
  // The value is the index in the declared list. Lookup respects case, so "second" finds nothing.
  EXPECT_EQ(try_value_from_string(e, "Second")->value, 1u);
  EXPECT_EQ(try_value_from_string(e, "second"), std::nullopt);
  EXPECT_EQ(try_value_from_string(e, "first")->to_string(), "first");
}

TEST(LangType, VisitDeclaredTypes) {
  Type inner = user_enum("Mode", {"a"});
  Type record = user_struct("S", {{"mode", inner}, {"n", t(TypeKind::Int32)}});
  Type callback = signature(TypeKind::Callback, {}, {}, record);
  std::vector<std::string> seen;
  // The walk goes through the array to the callback, its return type S and then S's field types: S
  // is reported before the Mode it contains. The int field is not a declared type and is left out.
  visit_declared_types(Type::array(callback), [&](const Type& found) { seen.push_back(found.to_string()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"S", "Mode"}));
  seen.clear();
  // A built-in enumeration does not count as declared, so the list, cleared above, stays empty.
  visit_declared_types(Type::enumeration(builtin_types().enumeration(BuiltinEnum::ImageFit)),
                       [&](const Type& found) { seen.push_back(found.to_string()); });
  EXPECT_TRUE(seen.empty());
}

TEST(LangType, KeysDisplay) {
  struct Case {
    Keys keys;
    // A view: with a second string here GCC 12's optimiser takes the keys'
    // strings for uninitialised when the table is destroyed.
    std::string_view text;
  };
  // Without a key the text is empty, whatever the modifiers. A question mark follows Shift or Alt
  // when the matching trailing flag is set, the first of the two being for Shift. Control
  // characters are escaped by code point, not by byte: the UTF-8 pair c2 85 becomes a single
  // escape, while é stays as it is.
  const Case cases[] = {
      {{"", {true, true, true, true}, false, false}, ""},
      {{"a", {true, false, false, false}, false, true}, "Alt?+\"a\""},
      {{"a", {false, true, true, true}, true, false}, "Meta+Control+Shift?+\"a\""},
      {{"\n\x7f", {}, false, false}, "\"\\u{a}\\u{7f}\""},
      {{"\xc2\x85"
        "é",
        {false, false, false, true},
        false,
        false},
       "Shift+\"\\u{85}é\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.keys.to_string(), c.text);
  }
}

TEST(LangType, CanConvertMatrix) {
  using K = TypeKind;
  struct Case {
    Type from;
    Type to;
    bool expected;
  };
  const Type point_struct = anonymous({{"a", t(K::Int32)}});
  // Conversion has a direction: a percent becomes a float but not the reverse. In these rows
  // structs convert when one side's fields include the other's and the shared ones convert, so {a,
  // c} to {a, b} fails. A product may convert through its length units: phx over px comes down to
  // a bare number, but px to the power -1 leaves a unit over.
  const Case cases[] = {
      {t(K::Int32), t(K::Float32), true},
      {t(K::Float32), t(K::Int32), true},
      {t(K::Percent), t(K::Float32), true},
      {t(K::Float32), t(K::Percent), false},
      {t(K::Float32), t(K::String), true},
      {t(K::Int32), t(K::String), true},
      {t(K::String), t(K::Float32), false},
      {t(K::String), t(K::Int32), false},
      {t(K::Color), t(K::Brush), true},
      {t(K::Brush), t(K::Color), true},
      {t(K::Brush), t(K::Float32), false},
      {t(K::PhysicalLength), t(K::LogicalLength), true},
      {t(K::LogicalLength), t(K::PhysicalLength), true},
      {t(K::Rem), t(K::LogicalLength), true},
      {t(K::LogicalLength), t(K::Rem), true},
      {t(K::Rem), t(K::PhysicalLength), true},
      {t(K::PhysicalLength), t(K::Rem), true},
      {t(K::Duration), t(K::Float32), false},
      {t(K::Duration), t(K::Int32), false},
      {t(K::Duration), t(K::String), false},
      {t(K::Angle), t(K::Float32), false},
      {t(K::LogicalLength), t(K::Float32), false},
      {t(K::Image), t(K::Invalid), true},
      {t(K::Image), t(K::Void), true},
      {t(K::Int32), t(K::Model), true},
      {Type::array(point_struct), t(K::Model), true},
      {Type::array(t(K::ArrayOfCoord)), t(K::Model), false},
      {Type::array(Type::array(t(K::Int32))), t(K::Model), true},
      {anonymous({{"a", t(K::Int32)}, {"b", t(K::Int32)}}), anonymous({{"a", t(K::Float32)}}), true},
      {anonymous({{"a", t(K::Int32)}}), anonymous({{"a", t(K::Int32)}, {"b", t(K::Int32)}}), true},
      {anonymous({{"a", t(K::Int32)}, {"c", t(K::Int32)}}), anonymous({{"a", t(K::Int32)}, {"b", t(K::Int32)}}), false},
      {anonymous({{"a", t(K::Image)}}), anonymous({{"a", t(K::Int32)}}), false},
      {anonymous({{"z", t(K::Image)}}), anonymous({}), true},
      {anonymous({}), anonymous({{"a", t(K::Int32)}}), true},
      {product({{Unit::Phx, 1}, {Unit::Px, -1}}), t(K::Float32), true},
      {product({{Unit::Px, -1}}), t(K::Float32), false},
      {product({{Unit::Ms, 1}, {Unit::Px, -1}}), product({{Unit::Deg, 1}, {Unit::Ms, 1}, {Unit::Phx, -1}}), false},
      {product({{Unit::Px, 1}}), t(K::LogicalLength), true},
      {t(K::Duration), product({{Unit::Ms, 1}}), true},
      {product({{Unit::Px, 1}}), t(K::String), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.to_string() + " -> " + c.to.to_string());
    EXPECT_EQ(c.from.can_convert(c.to), c.expected);
  }
}

TEST(LangType, LengthConversionCounts) {
  using Counts = std::optional<std::pair<std::int8_t, std::int8_t>>;
  struct Case {
    UnitProductList from;
    UnitProductList to;
    Counts counts;
  };
  // In the rows with counts, the first is the target's rem exponent minus the source's, the second
  // the source's phx exponent minus the target's. From rem to phx that is 0 - 1 = -1 and 0 - 1 =
  // -1. The lengths' exponents must add up to the same total on both sides, so px to the power -1
  // against an empty list has no counts.
  const Case cases[] = {
      {{{Unit::Px, 1}}, {{Unit::Phx, 1}}, Counts{{0, -1}}},
      {{{Unit::Phx, 1}}, {{Unit::Px, 1}}, Counts{{0, 1}}},
      {{{Unit::Rem, 1}}, {{Unit::Px, 1}}, Counts{{-1, 0}}},
      {{{Unit::Px, 1}}, {{Unit::Rem, 1}}, Counts{{1, 0}}},
      {{{Unit::Rem, 1}}, {{Unit::Phx, 1}}, Counts{{-1, -1}}},
      {{{Unit::Phx, 1}}, {{Unit::Rem, 1}}, Counts{{1, 1}}},
      {{{Unit::Phx, 1}, {Unit::Px, -1}}, {}, Counts{{0, 1}}},
      {{{Unit::Px, 2}, {Unit::Ms, -1}}, {{Unit::Px, 2}, {Unit::Ms, -1}}, Counts{{0, 0}}},
      {{}, {}, Counts{{0, 0}}},
      {{{Unit::Px, -1}}, {}, std::nullopt},
      // At 8 bits 127 - (-128) wraps to -1 and these would look convertible.
      {{{Unit::Px, 127}}, {{Unit::Phx, -128}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(product(c.from).to_string() + " -> " + product(c.to).to_string());
    EXPECT_EQ(unit_product_length_conversion(c.from, c.to), c.counts);
  }
}

TEST(LangType, CombineUnitProducts) {
  struct Case {
    UnitProductList lhs;
    UnitProductList rhs;
    UnitOperation op;
    std::string result;  // display text, or "error"
  };
  // Multiplying adds exponents and dividing subtracts them; a unit that reaches 0 is dropped. The
  // result must fit -128 to 127: 100 + 100 = 200 and 127 - (-1) = 128 are errors, while -127 - 1 =
  // -128 is just in range. Units are put in a fixed order, so ms times phx reads phx first.
  const Case cases[] = {
      {{{Unit::Px, 1}}, {{Unit::Px, 1}}, UnitOperation::Multiply, "(px²)"},
      {{{Unit::Px, 2}}, {{Unit::Ms, 1}}, UnitOperation::Divide, "(px²×ms⁻¹)"},
      {{{Unit::Px, 1}}, {{Unit::Px, 1}}, UnitOperation::Divide, "()"},
      {{{Unit::Ms, 1}}, {{Unit::Phx, 1}}, UnitOperation::Multiply, "(phx×ms)"},
      {{{Unit::Px, 100}}, {{Unit::Px, 100}}, UnitOperation::Multiply, "error"},
      {{{Unit::Px, -100}}, {{Unit::Px, 100}}, UnitOperation::Divide, "error"},
      {{{Unit::Px, 127}}, {{Unit::Px, -1}}, UnitOperation::Divide, "error"},
      {{{Unit::Px, -127}}, {{Unit::Px, 1}}, UnitOperation::Divide, "(px⁻¹²⁸)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto combined = combine_unit_products(c.lhs, c.rhs, c.op);
    // A failed combination has no value, which differs from the empty product that px divided by
    // px leaves.
    EXPECT_EQ(combined ? product(*combined).to_string() : "error", c.result);
  }
}

TEST(LangType, DefaultUnitsAndProducts) {
  EXPECT_EQ(t(TypeKind::Duration).default_unit(), Unit::Ms);
  EXPECT_EQ(t(TypeKind::Percent).default_unit(), std::nullopt);
  // A percent has no default unit yet counts as a product without units, while a string is no
  // product at all: an empty list and no value mean different things.
  EXPECT_EQ(t(TypeKind::Percent).as_unit_product(), UnitProductList{});
  EXPECT_EQ(t(TypeKind::Angle).as_unit_product(), (UnitProductList{{Unit::Deg, 1}}));
  EXPECT_EQ(t(TypeKind::String).as_unit_product(), std::nullopt);
}

// Exactly the kinds with a unit of their own: a percent, a product or a bare number is none.
TEST(LangType, IsUnit) {
  for (TypeKind kind :
       {TypeKind::Duration, TypeKind::PhysicalLength, TypeKind::LogicalLength, TypeKind::Rem, TypeKind::Angle})
    EXPECT_TRUE(t(kind).is_unit()) << t(kind).to_string();
  for (TypeKind kind : {TypeKind::Percent, TypeKind::Float32, TypeKind::Int32, TypeKind::String, TypeKind::Invalid})
    EXPECT_FALSE(t(kind).is_unit()) << t(kind).to_string();
  EXPECT_FALSE(Type::unit_product({{Unit::Px, 2}}).is_unit());
}

}  // namespace
}  // namespace i_tarno_compiler
