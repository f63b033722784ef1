/*
 * Builds small element trees by hand, prints them through pretty_print and compares the whole
 * text. The trees are made of elements whose geometry_props have been dropped, so the expected
 * strings need not account for them. Some checks read the finished string; another hands the
 * printer a sink that refuses a write, which shows that the sink's error comes back to the caller.
 */
#include "compiler/object_tree/pretty_print.h"

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::make_element;

ElementRc bare(std::string id) {
  ElementRc element = make_element(builtin_type("Rectangle"), std::move(id));
  element->geometry_props.reset();
  return element;
}

TEST(ElementPrettyPrint, MembersSortedAndIndentedByLevel) {
  ElementRc root = bare("root");
  // Inserted as zeta, then alpha, so printing in insertion order would fail the expected text.
  root->property_declarations.emplace("zeta", testing::declared(Type::simple(TypeKind::Int32)));
  root->property_declarations.emplace("alpha", testing::declared(Type::simple(TypeKind::Bool)));
  BindingExpression constant(testing::number(2));
  constant.analysis = BindingAnalysis{false, true, false};
  root->bindings.emplace("zeta", std::move(constant));
  root->bindings.emplace("alpha", BindingExpression(Expression::BoolLiteral{true}));
  ElementRc child = bare("child");
  ElementRc grandchild = bare("grandchild");
  child->children.push_back(grandchild);
  root->children.push_back(child);
  EXPECT_EQ(pretty_print_to_string(*root),
            "root := Rectangle {  /*  */\n"
            "   property<bool> alpha;\n"
            "   property<int> zeta;\n"
            "   alpha: true;\n"
            "   zeta: 2/*const*/;\n"
            "   child := Rectangle {  /*  */\n"
            "      grandchild := Rectangle {  /*  */\n"
            "      }\n"
            "   }\n"
            "}\n");
}

TEST(ElementPrettyPrint, RepeatedInstancesPrintTheirComponentsRoot) {
  ElementRc plain = bare("plain");
  plain->repeated.emplace(RepeatedElementInfo{testing::number(3), std::nullopt, "item", "i", std::nullopt, false});
  EXPECT_EQ(pretty_print_to_string(*plain), "for item[i] in 3:plain := Rectangle {  /*  */\n}\n");

  auto sub = testing::make_component("Sub", builtin_type("Rectangle"));
  sub->root_element->geometry_props.reset();
  ElementRc repeated = make_element(ElementType::component(sub), "repeated");
  repeated->bindings.emplace("hidden", BindingExpression(testing::number(1)));
  repeated->repeated.emplace(RepeatedElementInfo{testing::number(3), std::nullopt, "item", "i", std::nullopt, false});
  // The instance and the root of Sub now refer to each other. The output shows that root, so the
  // instance's `hidden` binding must not appear in it.
  sub->parent_element_link = repeated;
  EXPECT_EQ(pretty_print_to_string(*repeated), "for item[i] in 3:(base) root-of-Sub := Rectangle {  /*  */\n}\n");
}

TEST(ElementPrettyPrint, AFailedWriteStopsThePrinting) {
  ElementRc root = bare("root");
  root->children.push_back(bare("child"));
  std::string written;
  // Writes one to three are taken and the fourth fails. The counter is then -1, so a fifth write
  // would be accepted and show up in `written`.
  int budget = 3;
  auto result = pretty_print(
      [&](std::string_view text) -> WriteResult {
        if (budget-- == 0) return tl::unexpected(WriteError{"full"});
        written += text;
        return {};
      },
      *root, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "full");
  EXPECT_EQ(written, "root := Rectangle");

  // Deep trees need no deep stack.
  ElementRc top = bare("top");
  ElementRc last = top;
  for (int i = 0; i < 300; ++i) {
    last->children.push_back(bare("n"));
    last = last->children.back();
  }
  EXPECT_EQ(pretty_print_to_string(*top).size() > 300u * 3, true);
}

}  // namespace
}  // namespace i_tarno_compiler
