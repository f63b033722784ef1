#include "editor-preview/util.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "workspace.h"

namespace i_tarno_editor_preview {
namespace {

using testing::Workspace;

// The context at the point of main.tarno, in one line: binding name,
// arguments, local scopes, property and expected type, and the element
// scope by the type names written for its elements.
std::string describe_context(Workspace& ws) {
  const std::size_t offset = ws.marks("main.tarno").point();
  auto token = ws.token_at("main.tarno", offset);
  auto described = with_lookup_ctx(ws.loader(), token.parent(), static_cast<std::uint32_t>(offset), [](LookupCtx& ctx) {
    std::string locals;
    for (const auto& scope : ctx.local_variable_scopes) {
      std::string names;
      for (const auto& local : scope) names += fmt::format("{}{}:{}", names.empty() ? "" : ",", local.stored_name, local.type.to_string());
      locals += "[" + names + "]";
    }
    std::vector<std::string> scope;
    for (const ElementRc& element : ctx.element_scope)
      scope.push_back(element->debug.empty() ? "?" : element->debug.front().type_name);
    return fmt::format("name={} args={} locals={} property={} expected={} scope={}",
                       ctx.property_name.value_or("<none>"), fmt::join(ctx.argument_names, ","), locals,
                       ctx.property_type.to_string(), ctx.expected_type.to_string(), fmt::join(scope, "/"));
  });
  return described.value_or("no context");
}

TEST(LookupContextTest, ContextOfAPositionFollowsTheBindingAroundIt) {
  struct Case {
    const char* code;
    const char* context;
    bool errors_ok = false;
  };
  const Case cases[] = {
      {"component A { Rectangle { ^ } }", "name= args= locals= property=<error> expected=<error> scope=/Rectangle"},
      {"component A { Rectangle { x: ^1px; } }", "name=x args= locals= property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle {} Text {} TouchArea { Image { x: ^1px; } } Rectangle {} }",
       "name=x args= locals= property=length expected=length scope=/TouchArea/Image"},
      {"component A { Rectangle { for m in ^3 : Text {} } }",
       "name=$model args= locals= property=<error> expected=<error> scope=/Rectangle"},
      {"component A { if ^true : Text {} }", "name=$model args= locals= property=<error> expected=<error> scope="},
      {"component A { Rectangle { animate x { duration: ^1s; } } }",
       "name=duration args= locals= property=duration expected=duration scope=/Rectangle"},
      {"component A { Rectangle { animate x { colour: ^1s; } } }",
       "name=colour args= locals= property=<error> expected=<error> scope=/Rectangle", true},
      {"component A { callback c(int, string); c(a, b) => { ^ } }",
       "name=c args=a,b locals=[] property=callback(int, string) expected=void scope="},
      {"component A { function f(p: int, q: int) -> int { return ^p; } }",
       "name=f args=p,q locals=[] property=function(p: int, q: int) -> int expected=int scope="},
      // A property declaration's own binding brings no locals.
      {"component A { out property <int> v: { let a = 1; ^a } }",
       "name=v args= locals= property=int expected=int scope="},
      // Initialisers do not see the earlier locals of their own block.
      {"component A { Rectangle { x: { let a = 1px; let b = ^a; b } } }",
       "name=x args= locals=[a:length,b:<error>] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = 1px; ^let b = a; b } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = ^1px; a } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a: string = ^\"1\"; 1px } } }",
       "name=x args= locals=[a:string] property=length expected=string scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = 1px; a^ } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Workspace ws({{"main.tarno", c.code}}, {}, c.errors_ok);
    EXPECT_EQ(describe_context(ws), c.context);
  }
}

TEST(LookupContextTest, ElementTypeAtAPositionFollowsItsParents) {
  struct Case {
    const char* code;
    const char* type;
  };
  const Case cases[] = {
      {"global G { ^ }", "<global>"},
      {"component A { Rectangle { ^ } }", "Rectangle"},
      {"component A { Rectangle { TouchArea { ^ } } }", "TouchArea"},
      {"component A ^{ }", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    auto token = ws.token_at_point("main.tarno");
    std::optional<ElementType> type =
        lookup_current_element_type(token.parent(), *ws.document("main.tarno").local_register);
    std::string text = !type ? "<none>" : type->is(i_tarno_compiler::element_type::ElementTypeKind::Global) ? "<global>" : type->to_string();
    EXPECT_EQ(text, c.type);
  }
}

TEST(LookupContextTest, RepeaterModelsAreResolvedInPlaceForTheScope) {
  auto ws = testing::single_file("component A { in property <int> n; for i in n : Rectangle { x: ^1px; } }");
  std::string context = describe_context(ws);
  EXPECT_EQ(context, "name=x args= locals= property=length expected=length scope=/Rectangle");
  const auto& repeated = ws.document("main.tarno").components.front()->root_element->children.front();
  ASSERT_TRUE(repeated->repeated);
  EXPECT_FALSE(repeated->repeated->model.is<i_tarno_compiler::expression_tree::Expression::Uncompiled>());
}

}  // namespace
}  // namespace i_tarno_editor_preview
