// The default chain of unqualified names: which scope wins, what each scope
// sees of the element tree, and that walks list what lookups find, in order.
#include <gtest/gtest.h>

#include "compiler/lookup/builtin_lookup.h"
#include "compiler/lookup/scopes.h"
#include "compiler/lookup/type_specific_lookup.h"
#include "compiler/tests/lookup_fixture.h"

namespace i_tarno_compiler {
namespace {

using i_tarno_compiler::default_lookup;
using testing::describe;
using testing::LookupDocument;

// Several names collide on purpose: `count` is both a property and an element id, and `shadowed`
// is a property that a later test covers with an argument and a local. `row` and `shown` are ids
// inside a repeated and a conditional element. The tests below expect these exact names, so
// renaming one here changes their results.
constexpr std::string_view kScopesSource = R"tarno(
export global Settings { in-out property <int> volume; }
component Card inherits Rectangle {
    in property <int> price;
    private property <int> secret;
}
export component App inherits Window {
    in property <int> count;
    in property <int> shadowed;
    property <bool> flag;
    callback clicked(int, string);
    function helper() -> int { return 1; }
    card := Card { }
    box := Rectangle {
        property <int> inner-value;
        target := Rectangle { }
    }
    for item[index] in [1, 2] : row := Rectangle {
        row-child := Rectangle { }
    }
    if true : shown := Rectangle { }
    count := Rectangle { }
}
)tarno";

// gtest builds a new fixture object for each test, so every test compiles its own document and
// none sees what another did to it.
class LookupScopes : public ::testing::Test {
 protected:
  LookupDocument doc{std::string(kScopesSource)};
};

TEST_F(LookupScopes, UnqualifiedNamesResolveThroughTheChainInOrder) {
  // `at` is the id of the element the lookup starts from; an empty `at` starts at the root of App,
  // which is why `self` gives `element root` there.
  struct Case {
    std::string_view at, name, result;
  };
  // Visibility runs outwards. From `target`, `inner-value` is found on the enclosing box and
  // `flag` one level further out on the root, and from `row-child` the id `card` is still visible.
  // The reverse fails: the root sees neither `row` nor `shown`. An empty name finds nothing.
  const Case cases[] = {
      {"", "self", "element root"},
      {"", "parent", "<none>"},
      {"target", "parent", "element box"},
      {"", "true", "true"},
      {"", "false", "false"},
      {"", "root", "element root"},
      {"", "card", "element card"},
      // An id wins over a property of the same name.
      {"", "count", "element count"},
      {"target", "inner-value", "box.inner-value"},
      {"target", "flag", "root.flag"},
      {"", "clicked", "callback clicked"},
      {"", "helper", "function helper"},
      // Current syntax: builtin properties are not in scope unqualified.
      {"", "width", "<none>"},
      // Ids inside a repeated element are seen only from inside it.
      {"", "row", "<none>"},
      {"", "row-child", "<none>"},
      {"row-child", "row", "element row"},
      {"row-child", "item", "row.@model"},
      {"row-child", "index", "index of row"},
      {"row-child", "card", "element card"},
      {"", "shown", "<none>"},
      {"shown", "shown", "element shown"},
      {"", "Settings", "element root"},
      {"", "TextWrap", "enum TextWrap"},
      {"", "Card", "<none>"},
      {"", "Rectangle", "<none>"},
      {"", "KeyEvent", "<none>"},
      {"", "Math", "namespace Math"},
      {"", "TarnoInternal", "<none>"},
      {"", "round", "builtin Round"},
      {"", "rgba", "macro Rgb"},
      {"", "animation-tick", "builtin AnimationTick"},
      {"", "Rgb", "<none>"},
      {"", "", "<none>"},
  };
  for (const auto& c : cases) {
    // The same name is looked up from several places, so the trace needs both parts to tell a
    // failing row apart.
    SCOPED_TRACE(fmt::format("{} at '{}'", c.name, c.at));
    auto scope = doc.scope("App", c.at);
    auto ctx = doc.context(scope);
    EXPECT_EQ(describe(default_lookup().lookup(ctx, c.name)), c.result);
  }
}

// One context is extended step by step: `shadowed` is a property of App, then also an argument,
// then also a local variable, and each newer layer takes over the answer.
TEST_F(LookupScopes, LocalsAndArgumentsShadowProperties) {
  auto scope = doc.scope("App");
  auto ctx = doc.context(scope);
  auto callback = std::make_shared<Function>();
  // Names and types pair up by position, so `shadowed` is argument 0 of type Int32 and `text` is
  // argument 1 of type String. `extra` would be argument 2, which has no type.
  callback->args = {Type::simple(TypeKind::Int32), Type::simple(TypeKind::String)};
  ctx.property_type = Type::callback(callback);
  // Three names for two parameters: the third resolves to nothing here.
  ctx.argument_names = {"shadowed", "text", "extra"};
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "shadowed")), "_arg_0");
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "text")), "_arg_1");
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "extra")), "<none>");

  // The outer list holds blocks from the outermost to the innermost. Locals are stored with the
  // prefix `local_` and looked up without it, so `local_x` in the second block hides the plain `x`
  // in the first.
  ctx.local_variable_scopes = {{{"local_shadowed", Type::simple(TypeKind::Bool)}, {"x", Type::simple(TypeKind::Int32)}},
                               {{"local_x", Type::simple(TypeKind::Float32)}}};
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "shadowed")), "local_shadowed");
  // The inner block wins; a name stored without prefix is used whole.
  auto inner = default_lookup().lookup(ctx, "x");
  // The next line dereferences the result, so a miss has to end the test here.
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->as<LookupResult::Expression>()->expression.ty(), Type::simple(TypeKind::Float32));
  // With the inner block gone, the same name falls back to the outer entry and its type changes
  // from Float32 to Int32.
  ctx.local_variable_scopes.pop_back();
  EXPECT_EQ(default_lookup().lookup(ctx, "x")->as<LookupResult::Expression>()->expression.ty(),
            Type::simple(TypeKind::Int32));
}

TEST_F(LookupScopes, AnEmptyScopeKnowsNoSelfOrParent) {
  auto ctx = doc.context({});
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "self")), "<none>");
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "parent")), "<none>");
  EXPECT_EQ(describe(default_lookup().lookup(ctx, "true")), "true");
  // Without a scope even an element of Card counts as local. From a scope in App the same element
  // does not, as a later test checks.
  EXPECT_TRUE(ctx.is_local_element(doc.scope("Card").front()));
}

TEST_F(LookupScopes, TheWalkListsScopesInChainOrder) {
  // Starting inside the repeated element puts its ids, its model names and the component's own
  // names into a single walk.
  auto scope = doc.scope("App", "row-child");
  auto ctx = doc.context(scope);
  ctx.local_variable_scopes = {{{"local_first", Type::simple(TypeKind::Int32)}}};
  std::vector<std::string> names;
  default_lookup().for_each_entry(ctx, [&](const LookupEntry& entry) {
    names.emplace_back(entry.name());
    // Returning false keeps the walk going, so the last name collected really is the end of the
    // chain.
    return false;
  });
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "first");
  EXPECT_EQ(names.back(), "animation-tick");
  // A name that is not listed gets the position `names.size()`, which the last check uses to show
  // that TarnoInternal is absent. A name listed twice counts at its first place.
  auto position = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(position("first"), position("self"));
  EXPECT_LT(position("false"), position("row"));
  // Ids of the repeated element come before those of the component.
  EXPECT_LT(position("row-child"), position("root"));
  // Ids come before properties: `root` is an id, `item` belongs to the inner repeated element and
  // `flag` to the outer root, so properties follow from the inside out.
  EXPECT_LT(position("root"), position("item"));
  EXPECT_LT(position("item"), position("flag"));
  EXPECT_LT(position("flag"), position("TextWrap"));
  EXPECT_LT(position("TextWrap"), position("Settings"));
  EXPECT_LT(position("Settings"), position("Colors"));
  EXPECT_LT(position("MouseCursor"), position("mod"));
  EXPECT_EQ(position("TarnoInternal"), static_cast<std::ptrdiff_t>(names.size()));
}

TEST_F(LookupScopes, TheIdIndexAnswersAsTheWalk) {
  // One index serves all four positions. What it gathered for `row-child` must therefore not make
  // `row` visible when `target` is asked later.
  IdIndex index;
  for (std::string_view at : {"", "row-child", "shown", "target"}) {
    auto scope = doc.scope("App", at);
    auto walked = doc.context(scope);
    auto indexed = doc.context(scope);
    indexed.id_index = &index;
    // The names are compared as one joined string, so their order must agree as well as their
    // presence.
    EXPECT_EQ(testing::entry_names(IdLookup(), indexed), testing::entry_names(IdLookup(), walked));
    for (std::string_view name : {"root", "card", "count", "row", "row-child", "shown", "target", "nothing"}) {
      SCOPED_TRACE(fmt::format("{} at '{}'", name, at));
      EXPECT_EQ(describe(IdLookup().lookup(indexed, name)), describe(IdLookup().lookup(walked, name)));
    }
  }
}

TEST_F(LookupScopes, ElementMembersHidePrivatesOfOtherComponents) {
  auto scope = doc.scope("App");
  auto ctx = doc.context(scope);
  // A scope runs from the root to the innermost element: `back()` is the card itself, `front()`
  // would be the root of App.
  auto card = doc.scope("App", "card").back();
  ElementLookup members(card);
  EXPECT_EQ(describe(members.lookup(ctx, "price")), "card.price");
  // `card` is an element of App, but `secret` is declared private in Card, so the lookup from App
  // must miss it.
  EXPECT_EQ(describe(members.lookup(ctx, "secret")), "<none>");
  // Builtin properties are reachable through an element although the unqualified `width` finds
  // nothing.
  EXPECT_EQ(describe(members.lookup(ctx, "width")), "card.width");
  EXPECT_EQ(describe(members.lookup(ctx, "rotation-origin-x")),
            "card.rotation-origin-x [Please use 'transform-origin.x' instead]");
  EXPECT_EQ(describe(members.lookup(ctx, "nothing")), "<none>");
  // The walk lists the base's properties without its privates, then the reserved ones.
  std::string names = testing::entry_names(members, ctx) + " ";
  // The spaces on both sides make the search match whole names only; the one appended to `names`
  // lets the last entry match too.
  EXPECT_NE(names.find(" price "), std::string::npos) << names;
  EXPECT_EQ(names.find(" secret "), std::string::npos) << names;
  EXPECT_TRUE(names.ends_with(" focus clear-focus ensure-visible ")) << names;
}

TEST_F(LookupScopes, ElementsOfAnotherOrAVanishedComponentAreNotLocal) {
  auto scope = doc.scope("App");
  auto ctx = doc.context(scope);
  EXPECT_TRUE(ctx.is_local_element(doc.scope("App", "box").back()));
  EXPECT_FALSE(ctx.is_local_element(doc.scope("Card").front()));
  // An element whose component is gone must not see privates: it fails closed.
  auto orphan = Element::make_rc(Element());
  EXPECT_FALSE(ctx.is_local_element(orphan));
  EXPECT_FALSE(ctx.is_local_element(nullptr));
}

TEST(LookupCtx, ExpectedTypeIsRestoredAfterNesting) {
  TypeRegister tr;
  BuildDiagnostics diag;
  // Color is the outer expected type. The nested call must see Int32 instead, and Color must be
  // back once it returns.
  auto ctx = LookupCtx::empty_context(tr, diag, Type::simple(TypeKind::Color));
  auto seen =
      ctx.with_expected_type(Type::simple(TypeKind::Int32), [](LookupCtx& inner) { return inner.expected_type; });
  EXPECT_EQ(seen, Type::simple(TypeKind::Int32));
  EXPECT_EQ(ctx.expected_type, Type::simple(TypeKind::Color));
  ctx.set_expected_type_probe(7);
  // The probe keeps the expected type in force when it is set, here the restored Color.
  EXPECT_EQ(ctx.expected_type_probe->second, Type::simple(TypeKind::Color));
}

TEST(ImpliedValues, ExpectedTypesChooseTheirValues) {
  TypeRegister tr;
  BuildDiagnostics diag;
  const auto& builtin = builtin_types();
  const auto cross_axis = builtin.enumeration(BuiltinEnum::CrossAxisAlignment);
  struct Case {
    Type expected;
    std::string_view name, result;
  };
  // Names are case-sensitive and tied to the expected type: `red` is a colour for Color, while
  // `Red` and a String expectation give nothing. 4294901760 is 0xFFFF0000, opaque red with alpha
  // in the top byte.
  const Case cases[] = {
      {Type::simple(TypeKind::Color), "red", "(4294901760/* as color */)"},
      {Type::simple(TypeKind::Brush), "transparent", "(0/* as color */)"},
      {Type::simple(TypeKind::Color), "Red", "<none>"},
      {Type::simple(TypeKind::String), "red", "<none>"},
      {Type::simple(TypeKind::Easing), "linear", "Linear"},
      {Type::simple(TypeKind::Easing), "cubic-bezier", "macro CubicBezier"},
      {Type::simple(TypeKind::Easing), "ease-in-cubic", "<none>"},
      {Type::simple(TypeKind::MouseCursor), "custom", "<none>"},
      {Type::enumeration(cross_axis), "auto", "CrossAxisAlignment.auto"},
      {Type::simple(TypeKind::Keys), "a", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + c.expected.to_string());
    auto ctx = LookupCtx::empty_context(tr, diag, c.expected);
    EXPECT_EQ(describe(TypeSpecificLookup().lookup(ctx, c.name)), c.result);
  }
  auto ctx = LookupCtx::empty_context(tr, diag, Type::simple(TypeKind::MouseCursor));
  auto pointer = MouseCursorSpecific().lookup(ctx, "pointer");
  const auto* cursor = pointer->as<LookupResult::Expression>()->expression.as<Expression::MouseCursor>();
  ASSERT_TRUE(cursor);
  const auto& inner = std::get<MouseCursorInner<Expression>::BuiltIn>(cursor->cursor.value);
  EXPECT_EQ(inner.value->as<Expression::EnumerationValue>()->value.value, 3u);
  // The context was built before this change and still sees it, because it reads the register when
  // asked. The loop above shares the register, so its `custom` row needs the feature still off.
  tr.experimental_features = i_tarno_compiler::feature_bit(ExperimentalFeature::CustomMouseCursor);
  EXPECT_EQ(describe(MouseCursorSpecific().lookup(ctx, "custom")), "macro CustomMouseCursor");
  EXPECT_TRUE(testing::entry_names(MouseCursorSpecific(), ctx).ends_with("nwse-resize custom"));
}

TEST(ImpliedValues, WalksFollowTheirTables) {
  TypeRegister tr;
  BuildDiagnostics diag;
  auto ctx = LookupCtx::empty_context(tr, diag, Type());
  // A walk stops at the first answer: eight easing names up to "ease-out".
  std::vector<std::string> seen;
  // The name is stored before the callback answers, so `ease-out` itself is the eighth entry and
  // `ease-in-out` the one before it.
  EasingSpecific().for_each_entry(ctx, [&](const LookupEntry& entry) {
    seen.emplace_back(entry.name());
    return entry.name() == "ease-out";
  });
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[6], "ease-in-out");

  std::string colors = testing::entry_names(ColorSpecific(), ctx);
  EXPECT_TRUE(colors.starts_with("aliceblue antiquewhite aqua ")) << colors;
  EXPECT_TRUE(colors.ends_with(" yellow yellowgreen")) << colors;
  // Names are joined by single spaces with none at either end, so 148 spaces mean 149 colours.
  EXPECT_EQ(std::count(colors.begin(), colors.end(), ' '), 148);

  const auto cross_axis = builtin_types().enumeration(BuiltinEnum::CrossAxisAlignment);
  EnumerationLookup values(cross_axis);
  EXPECT_EQ(testing::entry_names(values, ctx), "auto stretch start end center");
  // For this property the walk leaves out `auto`, yet a direct lookup still answers it.
  ctx.property_name = "cross-axis-alignment";
  EXPECT_EQ(testing::entry_names(values, ctx), "stretch start end center");
  EXPECT_EQ(describe(values.lookup(ctx, "auto")), "CrossAxisAlignment.auto");

  EXPECT_EQ(testing::entry_names(BuiltinNamespaceLookup(), ctx), "Colors Easing Math Key FontWeight MouseCursor");
  tr.expose_internal_types = true;
  EXPECT_EQ(testing::entry_names(BuiltinNamespaceLookup(), ctx),
            "Colors Easing Math Key FontWeight TarnoInternal MouseCursor");
}

}  // namespace
}  // namespace i_tarno_compiler
