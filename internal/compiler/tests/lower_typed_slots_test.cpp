// The typed-slot lowering beyond what the printed cases show: which binding
// survives when the placeholder and its content both bind a member, a
// content element twenty thousand levels down, and the copy of the unlowered
// document that a run ended by a typed-slot error still hands back.
#include "compiler/passes/lower_typed_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/loader/experimental_features.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler::testing {
namespace {

// Main after the required inlining: its one instance of Card holds the
// placeholder, which holds the Star given to it.
constexpr const char* kSlotsSource = R"(interface Icon { in property <int> size; }
component Card inherits Rectangle {
    slot <Icon> icon;
    icon { size: 3; }
}
component Star inherits Rectangle { in property <int> size; }
export component Main inherits Window {
    Card { icon << Star { size: 5; } }
}
)";

CompiledSource inlined(const char* source) {
  CompilerConfiguration config;
  config.experimental_features = kAllFeatures;
  return lower_source(source, "ensure_row_visible", std::move(config));
}

ElementRc sole_child(const ElementRc& element) {
  EXPECT_EQ(element->children.size(), 1u);
  return element->children.empty() ? nullptr : element->children.front();
}

BindingExpression binding_of(Expression expression, std::int32_t priority) {
  BindingExpression binding(std::move(expression));
  binding.priority = priority;
  return binding;
}

TEST(LowerTypedSlots, TheStrongerBindingWinsUnlessThePlaceholderHasNoValue) {
  struct Case {
    const char* what;
    std::int32_t placeholder_priority;
    bool placeholder_invalid;
    std::int32_t content_priority;
    double expected;
  };
  const Case cases[] = {
      {"the content's binding is stronger", 4, false, 1, 5},
      {"equal priorities keep the content's", 2, false, 2, 5},
      {"the placeholder's binding is stronger", 1, false, 4, 3},
      {"a stronger placeholder binding without value", 1, true, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompiledSource lowered = inlined(kSlotsSource);
    ASSERT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
    ComponentRc main = lowered.component("Main");
    const ElementRc card = sole_child(main->root_element);
    const ElementRc placeholder = sole_child(card);
    ASSERT_TRUE(placeholder->typed_slot_provider);
    const ElementRc star = sole_child(placeholder);
    placeholder->bindings.insert_or_assign(
        "size", binding_of(c.placeholder_invalid ? Expression(Expression::Invalid{}) : number(3),
                           c.placeholder_priority));
    star->bindings.insert_or_assign("size", binding_of(number(5), c.content_priority));

    passes::lower(main, lowered.diag);

    ASSERT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
    ASSERT_EQ(sole_child(card), star);
    const Expression& value = star->bindings.at("size").expression;
    ASSERT_TRUE(value.is<Expression::NumberLiteral>()) << debug_string(star->bindings.at("size"));
    EXPECT_EQ(value.as<Expression::NumberLiteral>()->value, c.expected);
  }
}

// The inlined tree pushed twenty thousand levels down, each level reading
// the placeholder's property: the content replaces the placeholder at the
// bottom and every level reads the content, without a call per level.
TEST(LowerTypedSlots, TwentyThousandLevelsDeep) {
  constexpr std::size_t kDepth = 20000;
  CompiledSource lowered = inlined(kSlotsSource);
  ASSERT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
  ComponentRc main = lowered.component("Main");
  const ElementRc card = sole_child(main->root_element);
  const ElementRc placeholder = sole_child(card);
  const ElementRc star = sole_child(placeholder);
  main->root_element->children.clear();
  ElementRc bottom = main->root_element;
  for (std::size_t level = 0; level < kDepth; ++level) {
    Element element;
    element.base_type = *lowered.loader->type_register->lookup_builtin_element("Rectangle");
    element.enclosing_component = main;
    element.bindings.emplace(
        "width", BindingExpression(Expression::PropertyReference{NamedReference::make(placeholder, "size")}));
    ElementRc child = Element::make_rc(std::move(element));
    bottom->children.push_back(child);
    bottom = child;
  }
  bottom->children.push_back(card);

  passes::lower(main, lowered.diag);

  ASSERT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
  EXPECT_EQ(sole_child(card), star);
  std::size_t depth = 0;
  for (ElementRc element = sole_child(main->root_element); element != card; element = sole_child(element)) {
    ++depth;
    ASSERT_EQ(element->bindings.at("width").expression.as<Expression::PropertyReference>()->reference,
              NamedReference::make(star, "size"));
  }
  EXPECT_EQ(depth, kDepth);
}

// Both early stops: an instance that leaves its slot empty (before the
// inlining) and a placeholder left empty (after it). The run ends with the
// error, before the item indices, and hands back the copy it took before
// any lowering.
TEST(LowerTypedSlots, AnErrorEndsTheRunButTheUnloweredCopyIsReturned) {
  const char* const sources[] = {
      "interface Icon { in property <int> size; }\n"
      "component Card inherits Rectangle { slot <Icon> icon; icon { } }\n"
      "export component Main inherits Window { Card { } }\n",
      "interface Icon { in property <int> size; }\n"
      "export component Main inherits Window { slot <Icon> icon; icon { } }\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    CompilerConfiguration config;
    config.experimental_features = kAllFeatures;
    BuildDiagnostics diag;
    TypeLoader loader(std::move(config), passes::run_import_passes, diag);
    const SourcePath path = SourcePath::file("/nonexistent-tarno-test/main.tarno");
    std::vector<std::string> steps;
    RunPasses pipeline = [&](i_tarno_compiler::Document& document, TypeLoader& loader, BuildDiagnostics& diag,
                             bool keep_raw) {
      return passes::run_passes(document, loader, diag, keep_raw, [&](std::string_view step) {
        steps.emplace_back(step);
        return true;
      });
    };
    auto raw = loader.run(loader.load_root_file(path, source, true, diag, pipeline));
    ASSERT_TRUE(diag.has_errors());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "import_passes") != steps.end());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "item_indices") == steps.end());
    ASSERT_TRUE(raw && *raw) << "the copy taken before lowering";
    const i_tarno_compiler::Document* copy = (*raw)->get_document(path);
    ASSERT_TRUE(copy);
    const auto main = std::find_if(copy->components.begin(), copy->components.end(),
                                   [](const ComponentRc& c) { return c->id == "Main"; });
    ASSERT_NE(main, copy->components.end());
    EXPECT_EQ((*main)->root_element->base_type.to_string(), "Window") << "unlowered: no window root";
    EXPECT_FALSE((*main)->root_element->item_index);
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
