// The ids of debug hooks: stable across compilations with the same keys,
// changed by other keys or by moving the element's opening brace, and never
// an abort on an element that error recovery built without a brace.
#include "compiler/passes/inject_debug_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

using HookKeys = std::pair<std::uint64_t, std::uint64_t>;

// The hook id of `r`'s "width" after the hooks of a preview with `keys`.
std::string width_hook_id(const std::string& source, HookKeys keys) {
  CompilerConfiguration config;
  config.debug_hooks = keys;
  CompiledSource lowered = lower_source(source, "import_passes", std::move(config));
  ElementRc r = find_element_by_id(lowered.component("App")->root_element, "r");
  if (!r) return "no element r";
  auto binding = r->bindings.find("width");
  if (binding == r->bindings.end()) return "no width binding";
  const auto* hook = binding->second.expression.as<Expression::DebugHook>();
  return hook ? hook->id : "no hook";
}

TEST(InjectDebugHooks, IdsFollowTheKeysAndTheOpeningBrace) {
  const std::string source = "export component App inherits Window { r := Rectangle { width: 5px; } }";
  const std::string moved = "export component App inherits Window { r := Rectangle  { width: 5px; } }";
  const std::string id = width_hook_id(source, {1, 2});
  ASSERT_TRUE(id.starts_with("?") && id.ends_with("-width")) << id;
  EXPECT_EQ(width_hook_id(source, {1, 2}), id);
  EXPECT_NE(width_hook_id(source, {2, 1}), id);
  EXPECT_NE(width_hook_id(moved, {1, 2}), id);
}

TEST(InjectDebugHooks, WithoutKeysNoHookIsInjected) {
  CompiledSource lowered =
      lower_source("export component App inherits Window { r := Rectangle { width: 5px; } }", "import_passes");
  ElementRc r = find_element_by_id(lowered.component("App")->root_element, "r");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->bindings.at("width").expression.is<Expression::DebugHook>());
}

// Error recovery builds the element of "Rectangle" without its block; the
// pass must skip it, not stop the program.
TEST(InjectDebugHooks, AnElementWithoutOpeningBraceGetsNoHook) {
  CompiledSource compiled = compile_source("export component App inherits Window { r := Rectangle }");
  ASSERT_NE(describe_diagnostics(compiled), "");
  std::vector<ComponentRc> components = compiled.document()->components;
  SymbolCounters counters;
  ForwardedReferenceCache forwarded;
  passes::inject_debug_hooks(components, {1, 2}, counters, forwarded);
  ElementRc r = find_element_by_id(compiled.component("App")->root_element, "r");
  ASSERT_TRUE(r);
  EXPECT_FALSE(passes::element_hash(*r, {1, 2}));
  for (const auto& [name, binding] : r->bindings)
    EXPECT_FALSE(binding.expression.is<Expression::DebugHook>()) << name.view();
}

}  // namespace
}  // namespace i_tarno_compiler::testing
