// Members after a dot: of values by their type, of builtin namespaces and
// enumerations, and the did-you-mean suggestions drawn from the same walks.
#include <gtest/gtest.h>

#include "compiler/lookup/did_you_mean.h"
#include "compiler/lookup/expression_members.h"
#include "compiler/lookup/keys_lookup.h"
#include "compiler/lookup/result_members.h"
#include "compiler/lookup/scopes.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/lookup_fixture.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler {
namespace {

using testing::describe;
using testing::entry_names;
using testing::simple;

// A reference to parameter 0 can carry any type without a document behind it. It prints as _arg_0,
// which is the receiver seen in the expected texts below.
Expression value_of(Type type) { return Expression::FunctionParameterReference{0, std::move(type)}; }

// A fresh register and diagnostics per test, so that a feature switched on in one does not change
// the members seen in another.
class Members : public ::testing::Test {
 protected:
  LookupCtx context() { return LookupCtx::empty_context(tr, diag, Type()); }

  TypeRegister tr;
  BuildDiagnostics diag;
};

// Names are compared in the order the walk offers them. Percent has the same list as a number, and
// an angle has the members of a length plus sin, cos and tan. Types without members give an empty
// text, not an error.
TEST_F(Members, ValuesOfferTheMembersOfTheirType) {
  auto point = std::make_shared<Struct>();
  // The fields are given as y, X but listed as X, y: byte order puts uppercase (X is 0x58) before
  // lowercase (y is 0x79).
  point->fields = {{"y", simple(TypeKind::Int32)}, {"X", simple(TypeKind::Int32)}};
  struct Case {
    std::string_view what;
    Type type;
    std::string_view names;
  };
  const Case cases[] = {
      {"number", simple(TypeKind::Float32),
       "round ceil floor sqrt asin acos atan log ln pow exp sign to-fixed to-precision to-string-unlocalized mod "
       "clamp abs max min"},
      {"percentage", simple(TypeKind::Percent),
       "round ceil floor sqrt asin acos atan log ln pow exp sign to-fixed to-precision to-string-unlocalized mod "
       "clamp abs max min"},
      {"angle", simple(TypeKind::Angle), "mod clamp abs max min sin cos tan"},
      {"length", simple(TypeKind::LogicalLength), "mod clamp abs max min"},
      {"duration", simple(TypeKind::Duration), "mod clamp abs max min"},
      {"string", simple(TypeKind::String),
       "is-float to-float is-empty character-count to-lowercase to-uppercase starts-with ends-with replace-all"},
      {"brush", simple(TypeKind::Brush),
       "red green blue alpha to-hsv to-oklch brighter darker transparentize with-alpha mix"},
      {"image", simple(TypeKind::Image), "width height"},
      {"array", Type::array(simple(TypeKind::Int32)), "length push remove insert"},
      {"keys", simple(TypeKind::Keys), "to-string"},
      {"struct in byte order", Type::structure(point), "X y"},
      {"model", simple(TypeKind::Model), ""},
      {"bool", simple(TypeKind::Bool), ""},
      {"easing", simple(TypeKind::Easing), ""},
  };
  auto ctx = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Expression receiver = value_of(c.type);
    EXPECT_EQ(entry_names(ExpressionLookup(receiver), ctx), c.names);
  }
  // The feature is switched on after the context was made and still takes effect, so the walk
  // reads it from the register each time. It adds the four members that take a closure.
  tr.experimental_features = i_tarno_compiler::feature_bit(ExperimentalFeature::Closures);
  Expression array = value_of(Type::array(simple(TypeKind::Int32)));
  EXPECT_EQ(entry_names(ExpressionLookup(array), ctx), "length push remove insert index-of any all find-index");
}

// A member comes in one of three shapes. Properties such as is-empty or width are complete
// expressions, already applied to the receiver. Methods are a builtin or macro together with the
// receiver, to be called later. Names must match exactly, so is_empty with an underscore finds
// nothing at this level. For a brush, red and to-hsv convert it to a colour first, while brighter
// works on the brush itself.
TEST_F(Members, MembersAreFunctionsMacrosOrValues) {
  struct Case {
    Type type;
    std::string_view name, result;
  };
  const Case cases[] = {
      {simple(TypeKind::String), "is-empty", "StringIsEmpty(_arg_0, )"},
      {simple(TypeKind::String), "is-float", "builtin StringIsFloat on _arg_0"},
      {simple(TypeKind::String), "length", "<none>"},
      {simple(TypeKind::String), "is_empty", "<none>"},
      {simple(TypeKind::String), "to-string", "<none>"},
      {simple(TypeKind::Int32), "floor", "builtin Floor on _arg_0"},
      {simple(TypeKind::Angle), "sin", "builtin Sin on _arg_0"},
      {simple(TypeKind::LogicalLength), "sin", "<none>"},
      {simple(TypeKind::LogicalLength), "round", "<none>"},
      {simple(TypeKind::Duration), "max", "macro Max on _arg_0"},
      {simple(TypeKind::Brush), "red", "ColorRgbaStruct((_arg_0/* as color */), ).red"},
      {simple(TypeKind::Brush), "to-hsv", "builtin ColorHsvaStruct on (_arg_0/* as color */)"},
      {simple(TypeKind::Brush), "brighter", "builtin ColorBrighter on _arg_0"},
      {simple(TypeKind::Color), "red", "ColorRgbaStruct(_arg_0, ).red"},
      {simple(TypeKind::Image), "height", "ImageSize(_arg_0, ).height"},
      {simple(TypeKind::Image), "size", "<none>"},
      {Type::array(simple(TypeKind::Int32)), "length", "ArrayLength(_arg_0, )"},
      {Type::array(simple(TypeKind::Int32)), "any", "<none>"},
      {simple(TypeKind::Model), "length", "<none>"},
      {simple(TypeKind::Keys), "to-string", "builtin KeysToString on _arg_0"},
      {Type::structure(get(BuiltinStruct::Size)), "width", "_arg_0.width"},
      {Type::structure(get(BuiltinStruct::Size)), "depth", "<none>"},
  };
  auto ctx = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {}", c.name, c.type.to_string()));
    Expression receiver = value_of(c.type);
    EXPECT_EQ(describe(ExpressionLookup(receiver).lookup(ctx, c.name)), c.result);
  }
}

// The inner block holds the only strong reference to the element, so it is destroyed at the brace
// while the expression keeps a weak one. Lookup and walk must then find nothing instead of
// touching the dead element.
TEST_F(Members, AnElementThatIsGoneOffersNoMembers) {
  Expression reference = Expression::ElementReference{};
  {
    auto element = Element::make_rc(Element());
    reference = Expression::ElementReference{element};
  }
  auto ctx = context();
  EXPECT_EQ(describe(ExpressionLookup(reference).lookup(ctx, "width")), "<none>");
  EXPECT_EQ(entry_names(ExpressionLookup(reference), ctx), "");
}

// Each namespace has a fixed table, and the order is part of what is checked. Colors lists its
// colour functions after the named colours.
TEST_F(Members, NamespacesListTheirTables) {
  auto ctx = context();
  auto names = [&](BuiltinNamespace ns) { return entry_names(NamespaceLookup(ns), ctx); };
  EXPECT_EQ(names(BuiltinNamespace::Math),
            "mod round ceil floor clamp abs sqrt max min sin cos tan asin acos atan atan2 log ln pow exp sign");
  EXPECT_EQ(names(BuiltinNamespace::FontWeight),
            "thin extra-light light normal medium semi-bold bold extra-bold black");
  EXPECT_EQ(names(BuiltinNamespace::TarnoInternal),
            "color-scheme accent-color use-24-hour-format month-day-count month-offset format-date date-now "
            "valid-date parse-date");
  EXPECT_TRUE(names(BuiltinNamespace::Colors).ends_with(" yellowgreen rgb rgba hsv oklch"));
  std::string keys = names(BuiltinNamespace::Key);
  EXPECT_TRUE(keys.starts_with("Backspace Tab Return ")) << keys;
  EXPECT_TRUE(keys.ends_with(" CloseBracket Quote")) << keys;
  // Names are joined by single blanks, so 122 blanks mean 123 key names.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ' '), 122);
}

TEST_F(Members, NamespaceMembersResolveOneDotAtATime) {
  struct Case {
    BuiltinNamespace ns;
    std::string_view name, result;
  };
  const Case cases[] = {
      {BuiltinNamespace::Math, "mod", "macro Mod"},
      {BuiltinNamespace::Math, "round", "builtin Round"},
      {BuiltinNamespace::Colors, "rgba", "macro Rgb"},
      {BuiltinNamespace::Colors, "red", "(4294901760/* as color */)"},
      {BuiltinNamespace::FontWeight, "black", "900"},
      {BuiltinNamespace::FontWeight, "Bold", "<none>"},
      {BuiltinNamespace::Key, "A", "\"a\""},
      {BuiltinNamespace::Key, "a", "<none>"},
      {BuiltinNamespace::Key, "Enter", "<none>"},
      {BuiltinNamespace::TarnoInternal, "color-scheme", "ColorScheme()"},
      {BuiltinNamespace::TarnoInternal, "accent-color", "AccentColor()"},
      {BuiltinNamespace::Easing, "ease", "CubicBezier(0.25, 0.1, 0.25, 1)"},
      {BuiltinNamespace::MouseCursor, "nwse-resize", "BuiltIn(EnumerationValue(BuiltInMouseCursor.nwse-resize))"},
  };
  auto ctx = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}.{}", display_text(c.ns), c.name));
    LookupResult ns = LookupResult::builtin_namespace(c.ns);
    EXPECT_EQ(describe(ResultLookup(ns).lookup(ctx, c.name)), c.result);
  }
  // A callable has no members.
  LookupResult max = LookupResult::macro(BuiltinMacroFunction::Max);
  EXPECT_EQ(describe(ResultLookup(max).lookup(ctx, "x")), "<none>");
  EXPECT_EQ(entry_names(ResultLookup(max), ctx), "");
}

// A key name stands for a string literal with the character that the key produces; function keys
// use code points from the private use area.
TEST_F(Members, KeyNamesCarryTheirCharacters) {
  auto ctx = context();
  KeysLookup keys;
  auto text = [&](std::string_view name) {
    auto found = keys.lookup(ctx, name);
    return found->as<LookupResult::Expression>()->expression.as<Expression::StringLiteral>()->value;
  };
  EXPECT_EQ(text("Return"), "\n");
  EXPECT_EQ(text("Quote"), "'");
  EXPECT_EQ(text("F16"), "\xEF\x9C\x93");  // U+F713
}

// An entry is proposed only if the name itself is unknown: sqr leads to sqrt, but sqrt gives an
// empty text.
TEST_F(Members, SuggestionsComeFromTheWalkWithoutDeprecatedNames) {
  auto ctx = context();
  Expression length = value_of(simple(TypeKind::LogicalLength));
  EXPECT_EQ(did_you_mean_entry(ctx, ExpressionLookup(length), "maxx"), ". Did you mean 'max'?");
  LookupResult math = LookupResult::builtin_namespace(BuiltinNamespace::Math);
  EXPECT_EQ(did_you_mean_entry(ctx, ResultLookup(math), "sqr"), ". Did you mean 'sqrt'?");
  EXPECT_EQ(did_you_mean_entry(ctx, ResultLookup(math), "sqrt"), "");

  // A deprecated name is never proposed, however close.
  struct Scope final : LookupObject {
    bool for_each_entry(const LookupCtx&, EntryVisitor visitor) const override {
      return offer(visitor, "opacity", [] { return LookupResult::expression(Expression::BoolLiteral{}, "old"); }) ||
             offer(visitor, "opacity-x", [] { return LookupResult::expression(Expression::BoolLiteral{}); });
    }
  } scope;
  EXPECT_EQ(did_you_mean_entry(ctx, scope, "opacityy"), ". Did you mean 'opacity-x'?");

  // Nobody reads what a query of the language server reports: no search is made.
  BuildDiagnostics discarded = BuildDiagnostics::discarded();
  auto query = LookupCtx::empty_context(tr, discarded, Type());
  EXPECT_EQ(did_you_mean_entry(query, ResultLookup(math), "sqr"), "");
}

// A bare name can be both a colour and a value of a declared enum. Both are suggested with their
// qualifier, the colour first.
TEST_F(Members, BareValuesGetTheirQualifiedForms) {
  testing::LookupDocument doc(R"tarno(
export enum Shade { red, dark_blue }
export component App { }
)tarno");
  // The scope is empty because these suggestions come from the register and need no surrounding
  // element.
  auto ctx = doc.context({});
  EXPECT_EQ(enum_or_color_suggestions(ctx, "red"), (std::vector<std::string>{"Colors.red", "Shade.red"}));
  // The underscore is normalised to a dash in the suggestion, although the source spells the value
  // dark_blue.
  EXPECT_EQ(enum_or_color_suggestions(ctx, "dark_blue"), (std::vector<std::string>{"Shade.dark-blue"}));
  // Uppercase Red matches neither the colour nor the enum value, so the list is empty.
  EXPECT_EQ(enum_or_color_suggestions(ctx, "Red"), std::vector<std::string>{});
  EXPECT_EQ(qualified_suggestion_text(enum_or_color_suggestions(ctx, "red")),
            ". Did you mean 'Colors.red' or 'Shade.red'?");
}

}  // namespace
}  // namespace i_tarno_compiler
