// Focus forwarding as every loaded document gets it, and the init-time focus
// call of the full pipeline.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/object_tree/walkers.h"
#include "compiler/passes/focus_handling.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler {
namespace {

std::string focus_element_name(const ElementRc& element) {
  if (!element) return "<dead>";
  return element->id.empty() ? element->base_type.to_string() : element->id;
}

// Focus calls as "SetFocusItem(ti)" or "root.focus()", blocks joined by "; ".
std::string focus_code_text(const Expression& expression) {
  if (const auto* block = expression.as<Expression::CodeBlock>()) {
    std::string out;
    for (const Expression& statement : block->statements) out += (out.empty() ? "" : "; ") + focus_code_text(statement);
    return out;
  }
  const auto* call = expression.as<Expression::FunctionCall>();
  if (!call) return std::string(alternative_name(expression));
  if (const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value)) {
    std::string arguments;
    for (const Expression& argument : call->arguments) {
      const auto* reference = argument.as<Expression::ElementReference>();
      arguments += reference ? focus_element_name(reference->element.lock()) : focus_code_text(argument);
    }
    return fmt::format("{}({})",
                       builtin->function.kind == BuiltinFunctionKind::SetFocusItem ? "SetFocusItem" : "ClearFocusItem",
                       arguments);
  }
  if (const auto* function = std::get_if<Callable::Function>(&call->function.value))
    return fmt::format("{}.{}()", focus_element_name(function->reference.element()), function->reference.name());
  return "callback";
}

// Every "focus", "clear-focus", "forward-focus" and "clicked" binding of the
// component's tree, one line each, then the diagnostics.
std::string describe_focus(const testing::CompiledSource& compiled, std::string_view component) {
  std::string out;
  recurse_elem<int>(compiled.component(component)->root_element, 0, [&](const ElementRc& element, const int&) {
    for (std::string_view name : {"focus", "clear-focus", "forward-focus", "clicked"})
      if (const auto* binding = element->binding(name))
        out += fmt::format("{}.{}: {}\n", focus_element_name(element), name, focus_code_text(binding->expression));
    return 0;
  });
  return out + testing::describe_diagnostics(compiled);
}

TEST(FocusHandling, ForwardsBecomeFocusFunctionsAndCallsReachTheTarget) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      // A window root forwarding to a text input.
      {R"tarno(
export component App inherits Window {
    forward-focus: ti;
    ti := TextInput { }
    TouchArea { clicked => { root.focus(); ti.clear-focus(); } }
}
)tarno",
       "root.focus: SetFocusItem(ti)\n"
       "root.clear-focus: ClearFocusItem(ti)\n"
       "TouchArea.clicked: SetFocusItem(ti); ClearFocusItem(ti)\n"},
      // A -> B -> C with B a focus scope: both the root's function and a call
      // on B land on C.
      {R"tarno(
export component App {
    forward-focus: b;
    b := FocusScope {
        forward-focus: c;
        c := TextInput { }
    }
    TouchArea { clicked => { b.focus(); } }
}
)tarno",
       "root.focus: SetFocusItem(c)\n"
       "root.clear-focus: ClearFocusItem(c)\n"
       "TouchArea.clicked: SetFocusItem(c)\n"},
      // Only the immediate target is tested: a plain rectangle in the middle
      // rejects the root's forward.
      {R"tarno(
export component App {
    forward-focus: b;
    b := Rectangle {
        forward-focus: c;
        c := TextInput { }
    }
}
)tarno",
       "3:20: error: Cannot forward focus to unfocusable element\n"},
      // A rejected forward leaves later calls alone, with no further error.
      {R"tarno(
export component App {
    r := Rectangle { forward-focus: inner; inner := Rectangle { } }
    TouchArea { clicked => { r.focus(); } }
}
)tarno",
       "TouchArea.clicked: SetFocusItem(r)\n"
       "3:37: error: Cannot forward focus to unfocusable element\n"},
      // Two focus scopes forwarding to each other: the chain is followed from
      // the root twice (as root and as window) and once from the call.
      {R"tarno(
export component App inherits Window {
    forward-focus: a;
    a := FocusScope { forward-focus: b; }
    b := FocusScope { forward-focus: a; }
    TouchArea { clicked => { a.focus(); } }
}
)tarno",
       "TouchArea.clicked: SetFocusItem(a)\n"
       "5:38: error: forward-focus loop\n"
       "5:38: error: forward-focus loop\n"
       "4:38: error: forward-focus loop\n"},
      {R"tarno(
export component App { f := FocusScope { forward-focus: f; } }
)tarno",
       "2:57: error: forward-focus can't refer to itself\n"},
      // A call on an instance whose component's root forwards: the
      // instance's inherited function.
      {R"tarno(
component Field { forward-focus: ti; ti := TextInput { } }
export component App {
    field := Field { }
    TouchArea { clicked => { field.focus(); field.clear-focus(); } }
}
)tarno",
       "TouchArea.clicked: field.focus(); field.clear-focus()\n"},
      {R"tarno(
export component App {
    r := Rectangle { }
    TouchArea { clicked => { r.focus(); } }
}
)tarno",
       "TouchArea.clicked: SetFocusItem(r)\n"
       "4:32: error: focus() can only be called on focusable elements\n"},
      {R"tarno(
export component App {
    r := Rectangle { }
    TouchArea { clicked => { r.clear-focus(); } }
}
)tarno",
       "TouchArea.clicked: ClearFocusItem(r)\n"
       "4:32: error: clear-focus() can only be called on focusable elements\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(describe_focus(testing::compile_source(c.source), "App"), c.expected);
  }
}

TEST(FocusHandling, PopupWindowsAndNestedWindowsGetTheirOwnFunctions) {
  auto compiled = testing::compile_source(R"tarno(
export component App {
    popup := PopupWindow {
        forward-focus: ti;
        ti := TextInput { }
    }
}
)tarno");
  EXPECT_EQ(describe_focus(compiled, "App"),
            "popup.focus: SetFocusItem(ti)\n"
            "popup.clear-focus: ClearFocusItem(ti)\n");
  // No forward-focus binding survives, and the generated members are
  // impure public functions.
  const auto popup = find_element_by_id(compiled.component("App")->root_element, "popup");
  ASSERT_TRUE(popup->property_declarations.contains("focus"));
  const auto& declaration = popup->property_declarations.at("focus");
  EXPECT_EQ(declaration.visibility, PropertyVisibility::Public);
  EXPECT_EQ(declaration.pure, std::optional<bool>(false));
  EXPECT_EQ(popup->binding("focus")->priority, 0);
}

TEST(FocusHandling, InitTimeFocusCallGoesToTheRootOrNowhere) {
  auto compiled = testing::compile_source(R"tarno(
export component Forwarding inherits Window { forward-focus: ti; ti := TextInput { } }
export component Scope inherits FocusScope { }
export component Plain { }
)tarno");
  ASSERT_EQ(testing::describe_diagnostics(compiled), "");
  auto init_calls = [&](std::string_view name) {
    const auto component = compiled.component(name);
    passes::call_focus_on_init(component);
    std::string out;
    for (const Expression& call : component->init_code.focus_setting_code) out += focus_code_text(call) + "\n";
    return out;
  };
  EXPECT_EQ(init_calls("Forwarding"), "root.focus()\n");
  EXPECT_EQ(init_calls("Scope"), "SetFocusItem(root)\n");
  EXPECT_EQ(init_calls("Plain"), "");
}

}  // namespace
}  // namespace i_tarno_compiler
