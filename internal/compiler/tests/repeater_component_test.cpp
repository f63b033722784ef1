// A list view's rows get their size unless they say otherwise; the printed
// cases cannot show which element a reference names when both carry one id.
#include <gtest/gtest.h>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

ElementRc find_repeated(const ElementRc& root) {
  std::vector<ElementRc> stack{root};
  while (!stack.empty()) {
    ElementRc element = stack.back();
    stack.pop_back();
    if (element->repeated) return element;
    for (const auto& child : element->children) stack.push_back(child);
  }
  return nullptr;
}

TEST(RepeaterComponent, ListViewRowsAreSizedUnlessTheySayOtherwise) {
  struct Case {
    const char* row;
    bool sized_height, sized_width;
  };
  const Case cases[] = {
      {"Rectangle { }", true, true},
      {"Rectangle { height: 5px; }", false, true},
      {"Rectangle { width: 7px; }", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    CompiledSource lowered = lower_source(std::string("import { ListView } from \"std-widgets.tarno\";\n"
                                                      "export component Main inherits Window { ListView { for item in 3: ") +
                                              c.row + " } }",
                                          "component_lowering");
    ASSERT_EQ(describe_diagnostics(lowered), "");
    ElementRc placeholder = find_repeated(lowered.component("Main")->root_element);
    ASSERT_TRUE(placeholder);
    const ElementRc& row = placeholder->base_type.as_component()->root_element;
    EXPECT_TRUE(row->child_of_layout);
    EXPECT_EQ(placeholder->repeated->listview->row_height.element(), row);
    auto reference = [&](std::string_view name) -> const NamedReference* {
      const auto* binding = row->binding(name);
      const auto* property = binding ? binding->expression.as<Expression::PropertyReference>() : nullptr;
      return property ? &property->reference : nullptr;
    };
    const auto* height = reference("height");
    EXPECT_EQ(height && height->name() == "preferred-height" && height->element() == row, c.sized_height);
    const auto* width = reference("width");
    EXPECT_EQ(width && width->name() == "visible-width", c.sized_width);
  }
}

// Rows repeated in an element that takes its layout information from its
// children are placed by it as a layout places its cells; rows repeated
// elsewhere are not, nor are those of a tree that repeats nothing.
TEST(RepeaterComponent, RowsMergedIntoTheirParentsLayoutInformationAreChildrenOfALayout) {
  struct Case {
    const char* body;
    bool child_of_layout;
  };
  const Case cases[] = {
      {"VerticalLayout { Rectangle { for item in 3: Rectangle { } } }", true},
      {"for outer in 2: VerticalLayout { Rectangle { for item in 3: Rectangle { } } }", true},
      {"Rectangle { for item in 3: Rectangle { x: 1px; y: 2px; } }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CompilerConfiguration config;
    config.edition = TarnoEdition{1, 19};
    CompiledSource lowered =
        lower_source(std::string("export component Main inherits Window { ") + c.body + " }", "layout", config);
    ASSERT_EQ(describe_diagnostics(lowered), "");
    ElementRc placeholder = find_repeated(lowered.component("Main")->root_element);
    ASSERT_TRUE(placeholder);
    if (std::string_view(c.body).starts_with("for outer")) {
      placeholder = find_repeated(placeholder->base_type.as_component()->root_element);
      ASSERT_TRUE(placeholder);
    }
    EXPECT_EQ(placeholder->base_type.as_component()->root_element->child_of_layout, c.child_of_layout);
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
