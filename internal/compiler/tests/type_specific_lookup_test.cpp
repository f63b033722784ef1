// The lookup context's locality rule and the qualified names of the values an
// expected type implies.
#include "compiler/lookup/type_specific_lookup.h"

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

// Each row pairs an expected type and a bare name with the qualified name that should come back,
// or nullopt. Matching is case-sensitive, so "Red" is no color, and it hangs on the expected type:
// "red" resolves for Color but not for String or for the alignment enumeration.
TEST(TypeSpecificLookup, QualifiedNames) {
  const auto& alignment = builtin_types().enumeration(BuiltinEnum::TextHorizontalAlignment);
  struct Case {
    Type expected;
    std::string_view name;
    std::optional<std::string> qualified;
  };
  const Case cases[] = {
      {Type::simple(TypeKind::Color), "red", "Colors.red"},
      {Type::simple(TypeKind::Brush), "transparent", "Colors.transparent"},
      {Type::simple(TypeKind::Color), "Red", std::nullopt},
      {Type::simple(TypeKind::String), "red", std::nullopt},
      {Type::simple(TypeKind::Easing), "ease-in-out", "Easing.ease-in-out"},
      {Type::simple(TypeKind::Easing), "cubic-bezier", "Easing.cubic-bezier"},
      {Type::simple(TypeKind::Easing), "ease-in-bounce", "Easing.ease-in-bounce"},
      {Type::simple(TypeKind::Easing), "bounce", std::nullopt},
      {Type::simple(TypeKind::MouseCursor), "pointer", "MouseCursor.pointer"},
      {Type::simple(TypeKind::MouseCursor), "custom", std::nullopt},
      {Type::enumeration(alignment), "right", "TextHorizontalAlignment.right"},
      {Type::enumeration(alignment), "red", std::nullopt},
      {Type::simple(TypeKind::Keys), "a", std::nullopt},
  };
  TypeRegister tr;
  BuildDiagnostics diag;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + c.expected.to_string());
    auto ctx = LookupCtx::empty_context(tr, diag, c.expected);
    EXPECT_EQ(TypeSpecificLookup::qualified_name(ctx, c.name), c.qualified);
  }
  // The custom cursor exists only behind its experimental feature.
  tr.experimental_features = i_tarno_compiler::feature_bit(ExperimentalFeature::CustomMouseCursor);
  // The feature bit was set on the register after the loop, so a new context is made from it. The
  // name "custom", which gave nullopt above, must now resolve.
  auto ctx = LookupCtx::empty_context(tr, diag, Type::simple(TypeKind::MouseCursor));
  EXPECT_EQ(TypeSpecificLookup::qualified_name(ctx, "custom"), "MouseCursor.custom");
  // One sink served all the lookups, so this also proves that a name without a match comes back as
  // nullopt and is not reported as an error.
  EXPECT_TRUE(diag.empty());
}

TEST(LookupCtx, LocalElementsShareTheScopeRootsComponent) {
  auto first = testing::make_component("First", {});
  auto second = testing::make_component("Second", {});
  auto inner = testing::make_element({});
  inner->enclosing_component = first;
  auto orphan = testing::make_element({});
  TypeRegister tr;
  BuildDiagnostics diag;
  auto ctx = LookupCtx::empty_context(tr, diag, Type());
  EXPECT_TRUE(ctx.is_local_element(second->root_element));  // empty scope
  const std::vector<ElementRc> scope{first->root_element};
  ctx.element_scope = scope;
  // inner was never added as a child of First's root. It is local purely because its
  // enclosing_component is the component of the scope's root element.
  EXPECT_TRUE(ctx.is_local_element(inner));
  EXPECT_FALSE(ctx.is_local_element(second->root_element));
  EXPECT_FALSE(ctx.is_local_element(orphan));  // no component: privates must not leak
}

}  // namespace
}  // namespace i_tarno_compiler
