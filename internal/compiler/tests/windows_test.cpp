// The window root: what moves to the content element and what keeps naming
// the window, including the init code, which the printed cases cannot show
// element by element.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "compiler/passes/windows.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

// The element handle sits inside the call's single argument, not in the callee, so a check can
// tell from that argument alone which element the lowering left the call pointing at.
Expression focus_call(const ElementRc& element) {
  return Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::SetFocusItem}},
                                  {Expression::ElementReference{element}},
                                  std::nullopt};
}

TEST(Windows, InitCodeAndArgumentsFollowTheContentElement) {
  CompiledSource lowered = lower_source(
      "export component Main inherits Rectangle { in-out property <bool> flag; background: red; }", "import_passes");
  // An exported root that is no window is deprecated, and only that.
  ASSERT_EQ(describe_diagnostics(lowered),
            "1:18: warning: Exported component 'Main' doesn't inherit Window. This is deprecated\n");
  ComponentRc main = lowered.component("Main");
  const ElementRc root = main->root_element;
  main->init_code.constructor_code.push_back({focus_call(root), root});
  // Entry 0 names a property that the Rectangle type brings, entry 1 one that `Main` declares
  // itself. The `referenced` checks below address them by these positions, so the two pushes must
  // keep their order.
  main->init_code.focus_setting_code.push_back(
      Expression::PropertyReference{NamedReference::make(root, "background")});
  main->init_code.focus_setting_code.push_back(Expression::PropertyReference{NamedReference::make(root, "flag")});
  root->set_binding("opacity", BindingExpression(Expression::CodeBlock{{focus_call(root)}}));

  passes::ensure_window(main, *lowered.loader->type_register, nullptr, lowered.diag);

  ASSERT_EQ(main->root_element, root) << "the root element object stays the root";
  // This has to be an ASSERT: `front()` on an empty child list is undefined, so the test must stop
  // here when no content element was made.
  ASSERT_EQ(root->children.size(), 1u);
  const ElementRc content = root->children.front();
  EXPECT_EQ(root->id, "root_window");
  EXPECT_EQ(content->id, "root");
  // The reference holds its element weakly, hence the `lock()`. The result of each `as` is used
  // without a null check, so the lambda may only be given calls whose first argument is an element
  // reference.
  auto call_target = [](const Expression& call) {
    return call.as<Expression::FunctionCall>()->arguments.front().as<Expression::ElementReference>()->element.lock();
  };
  EXPECT_EQ(call_target(main->init_code.constructor_code.front().code), content);
  const auto& opacity = content->bindings.at("opacity").expression.as<Expression::CodeBlock>()->statements;
  EXPECT_EQ(call_target(opacity.front()), content);
  auto referenced = [&](std::size_t index) {
    return main->init_code.focus_setting_code[index].as<Expression::PropertyReference>()->reference.element();
  };
  EXPECT_EQ(referenced(0), content) << "background is a property of the content's type";
  EXPECT_EQ(referenced(1), root) << "declared properties stay on the window";
  EXPECT_TRUE(root->property_declarations.contains("flag"));
  EXPECT_FALSE(root->bindings.contains("opacity"));
}

TEST(Windows, AStyleWithoutItsGlobalsEndsTheRunWithAnError) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarno-windows-test-style";
  // The style directory gets `std-widgets.tarno` but no `style-base.tarno`, so the style itself
  // exists and just its globals are missing.
  std::filesystem::create_directories(dir / "plain");
  std::ofstream(dir / "plain" / "std-widgets.tarno") << "export component Nothing { }\n";
  CompilerConfiguration config;
  config.style = "plain";
  config.include_paths.push_back(dir);
  CompiledSource lowered = lower_source("export component Main inherits Rectangle { }", std::nullopt, config);
  EXPECT_EQ(describe_diagnostics(lowered),
            "error: Cannot find requested import \"style-base.tarno\" in the include search path\n"
            "1:1: error: `StyleMetrics` of the style could not be loaded from style-base.tarno\n");
  EXPECT_EQ(lowered.component("Main")->root_element->base_type.to_string(), "Rectangle") << "nothing was lowered";
  // The checks before this are EXPECTs, which do not leave the test, so the directory is removed
  // after a mismatch as well.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
