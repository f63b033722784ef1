// Inlining beyond what the printed cases show: binding priorities through
// several levels, init code carried into the root, the mends for what would
// otherwise be lost silently, and trees far deeper than any call stack.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "compiler/passes/inlining.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/inlining/duplication.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

using passes::InliningScope;

ElementRc only_child(const ElementRc& element) {
  EXPECT_EQ(element->children.size(), 1u);
  return element->children.empty() ? nullptr : element->children.front();
}

TEST(Inlining, PrioritiesSaturateAtTheLimits) {
  using passes::add_priority;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t priority, delta, sum;
  };
  const Case cases[] = {{1, 1, 2}, {kMax - 1, 5, kMax}, {kMax, 1, kMax}, {kMin, -1, kMin}, {-3, 2, -1}};
  for (const Case& c : cases) EXPECT_EQ(add_priority(c.priority, c.delta), c.sum) << c.priority << "+" << c.delta;
}

TEST(Inlining, EachLevelWeakensCopiedBindingsOnceMore) {
  CompiledSource lowered = lower_source(
      "component Inner inherits Rectangle { in property <int> a: 1; }\n"
      "component Outer inherits Rectangle { Inner { } }\n"
      "export component Main inherits Window { Outer { } }",
      "inline_all");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  const ElementRc outer = only_child(lowered.component("Main")->root_element);
  const ElementRc inner = only_child(outer);
  ASSERT_TRUE(inner && inner->bindings.contains("a"));
  // Written with priority 1; inlined into Outer (+1), then Outer's copy of it
  // into Main (+1 again).
  EXPECT_EQ(inner->bindings.at("a").priority, 3);
  EXPECT_EQ(inner->inline_depth, 1u);
  EXPECT_EQ(outer->inline_depth, 0u) << "the instance itself keeps its depth";
}

TEST(Inlining, InlinedInitCodeRunsFirstInSourceOrderOfItsInstances) {
  CompiledSource lowered = lower_source(
      "component Card inherits Rectangle { in-out property <int> n; }\n"
      "export component Main inherits Window { in-out property <int> m; first := Card { } second := Card { } }",
      "import_passes");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  ComponentRc card = lowered.component("Card");
  ComponentRc main = lowered.component("Main");
  auto read = [](const ElementRc& element, std::string_view name) {
    return Expression(Expression::PropertyReference{NamedReference::make(element, name)});
  };
  card->init_code.constructor_code.push_back({read(card->root_element, "n"), card->root_element});
  main->init_code.constructor_code.push_back({read(main->root_element, "m"), main->root_element});

  passes::inline_components(*lowered.document_mut(), InliningScope::AllComponents, lowered.diag);

  ASSERT_EQ(describe_diagnostics(lowered), "");
  const auto& code = main->init_code.constructor_code;
  ASSERT_EQ(code.size(), 3u);
  const auto& children = main->root_element->children;
  ASSERT_EQ(children.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(code[i].owner.lock(), children[i]);
    EXPECT_EQ(code[i].code.as<Expression::PropertyReference>()->reference.element(), children[i]);
  }
  EXPECT_EQ(code[2].owner.lock(), main->root_element);
  EXPECT_TRUE(main->init_code.inlined_init_code.empty());
}

// The last instance of a component takes the component's tree over; what
// the component held of that tree goes with it, so a property that only the
// component's replaced binding read counts as unreferenced, as on a copy.
// An exported component is still read afterwards and keeps its tree.
TEST(Inlining, TheLastInstanceTakesTheTreeOverAndLeavesNothingPointingIntoIt) {
  CompiledSource lowered = lower_source(
      "component Panel inherits Rectangle {\n"
      "  inner := Rectangle { property <length> spare: 4px; }\n"
      "  width: inner.spare;\n"
      "}\n"
      "component Card inherits Rectangle { in property <int> n: 1; Text { } }\n"
      "export component Shared inherits Window { in property <int> n; width: n * 1px; Text { } }\n"
      "export component Main inherits Window { Panel { width: 5px; } Card { } Card { } Shared { } }",
      "inline_all");
  ASSERT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
  const auto& children = lowered.component("Main")->root_element->children;
  ASSERT_EQ(children.size(), 4u);

  const ElementRc inner = only_child(children[0]);
  ASSERT_TRUE(inner);
  EXPECT_FALSE(inner->named_references.is_referenced("spare"));
  const ComponentRc panel = lowered.component("Panel");
  EXPECT_TRUE(panel->root_element->children.empty());
  EXPECT_TRUE(panel->root_element->bindings.empty());

  // The copy and the tree taken over come out alike.
  const ElementRc copied = only_child(children[1]), adopted = only_child(children[2]);
  ASSERT_TRUE(copied && adopted);
  EXPECT_NE(copied, adopted);
  EXPECT_EQ(copied->inline_depth, adopted->inline_depth);
  EXPECT_EQ(children[1]->bindings.at("n").priority, children[2]->bindings.at("n").priority);
  EXPECT_EQ(adopted->enclosing_component.lock(), lowered.component("Main"));
  EXPECT_TRUE(lowered.component("Card")->root_element->children.empty());

  const ComponentRc shared = lowered.component("Shared");
  EXPECT_EQ(shared->root_element->children.size(), 1u);
  EXPECT_TRUE(shared->root_element->bindings.contains("width"));
  EXPECT_NE(only_child(children[3]), shared->root_element->children.front());
}

// The required inlining keeps some instances: a component with one of them
// left, or whose trees hold list-view rows that a later step still lowers
// in place, is copied at its last inlined use too; only one whose every use
// goes is taken over, and only when the caller allows it.
TEST(Inlining, TheRequiredInliningTakesOverOnlyComponentsNoLongerUsed) {
  const char* source =
      "import { ListView } from \"std-widgets.tarno\";\n"
      "component Once inherits Rectangle { Text { } @children }\n"
      "component Twice inherits Rectangle { Text { } @children }\n"
      "component Rows inherits Rectangle { ListView { for i in 3: Text { } } @children }\n"
      "export component Main inherits Window {\n"
      "    Once { Rectangle { } }\n"
      "    Twice { Rectangle { } }\n"
      "    Twice { }\n"
      "    Rows { Rectangle { } }\n"
      "}";
  struct Case {
    passes::TakeOver take_over;
    bool once_emptied;
  };
  for (const Case& c : {Case{passes::TakeOver::LastUse, true}, Case{passes::TakeOver::Never, false}}) {
    SCOPED_TRACE(c.once_emptied ? "last use" : "never");
    CompiledSource lowered = lower_source(source, "listview_check");
    ASSERT_EQ(describe_diagnostics(lowered), "");
    const ComponentRc once = lowered.component("Once"), twice = lowered.component("Twice"),
                      rows = lowered.component("Rows");
    const ElementRc once_text = once->root_element->children.front();

    passes::inline_components(*lowered.document_mut(), InliningScope::RequiredOnly, lowered.diag, c.take_over);

    ASSERT_EQ(describe_diagnostics(lowered), "");
    const std::vector<ElementRc>& instances = lowered.component("Main")->root_element->children;
    ASSERT_EQ(instances.size(), 4u);
    EXPECT_EQ(once->root_element->children.empty(), c.once_emptied);
    EXPECT_EQ(instances[0]->children.front() == once_text, c.once_emptied) << "taken over, or a copy";
    EXPECT_EQ(twice->root_element->children.size(), 1u) << "its plain instance stays a sub-component";
    EXPECT_EQ(instances[2]->base_type.as_component(), twice);
    EXPECT_EQ(rows->root_element->children.size(), 1u) << "its rows are lowered where they are";
  }
}

// An instance the required inlining keeps in a component's tree comes along
// with every copy of that tree, and the children a use places into it make
// each copy required: each counts, so the last is the one that adopts.
TEST(Inlining, AKeptInstanceCountsOncePerCopyOfItsHolder) {
  const char* source =
      "component Inner inherits Rectangle { Text { } @children }\n"
      "component Frame inherits Rectangle { inner := Inner { @children } }\n"
      "component List inherits Frame { }\n"
      "component Plain inherits List { Rectangle { } }\n"
      "component Table inherits Rectangle { list := List { Rectangle { } } }\n"
      "export component Main inherits Window { VerticalLayout { Plain { } Table { } } }";
  CompiledSource lowered = lower_source(source, "listview_check");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  const ComponentRc inner = lowered.component("Inner");
  const ElementRc inner_text = inner->root_element->children.front();
  const std::string text_type = inner_text->base_type.to_string();

  passes::inline_components(*lowered.document_mut(), InliningScope::RequiredOnly, lowered.diag,
                            passes::TakeOver::LastUse);

  ASSERT_EQ(describe_diagnostics(lowered), "");
  // Both lists hold an inlined copy of the inner frame's text; the trees went to the last.
  std::size_t texts = 0, adopted = 0;
  for (const char* holder : {"Plain", "Table"})
    recurse_elem<int>(lowered.component(holder)->root_element, 0, [&](const ElementRc& element, const int&) {
      if (element->base_type.to_string() == text_type) ++texts;
      if (element == inner_text) ++adopted;
      return 0;
    });
  EXPECT_EQ(texts, 2u);
  EXPECT_EQ(adopted, 1u);
  EXPECT_TRUE(inner->root_element->children.empty());
}

// A source that is its own duplicate (adopted) is found, but the rewriting
// leaves what names it alone; inserting a source again changes its
// duplicate, in its first place, from either kind to the other.
TEST(Inlining, AMappingTellsAdoptedElementsFromMovedOnes) {
  using passes::Mapping;
  const ElementRc a = std::make_shared<Element>(), b = std::make_shared<Element>(), c = std::make_shared<Element>();
  Mapping mapping;
  EXPECT_TRUE(mapping.empty());
  mapping.insert(c, c);
  EXPECT_FALSE(mapping.empty()) << "an adopted element alone is an entry";
  mapping.insert(a, b);
  ASSERT_TRUE(mapping.moved_to(a.get()));
  EXPECT_EQ(*mapping.moved_to(a.get()), b);
  EXPECT_EQ(mapping.moved_to(c.get()), nullptr);
  EXPECT_EQ(mapping.find(c), c);
  EXPECT_EQ(mapping.find(b), nullptr);

  mapping.insert(a, a);
  mapping.insert(c, b);
  EXPECT_EQ(mapping.moved_to(a.get()), nullptr);
  EXPECT_EQ(mapping.find(a), a);
  ASSERT_TRUE(mapping.moved_to(c.get()));
  EXPECT_EQ(*mapping.moved_to(c.get()), b);
  EXPECT_EQ(mapping.duplicates(), (std::vector<ElementRc>{b, a}));
}

// The last instance takes the tree over: a reference to an element of the
// tree is left as it is, the element's registered one, and only what names
// the component's root comes to name the instance.
TEST(Inlining, AnAdoptedTreeRewritesOnlyWhatNamesTheRoot) {
  CompiledSource lowered = lower_source(
      "component Card inherits Rectangle { label := Text { } Rectangle { } }\n"
      "export component Main inherits Window { Card { } }",
      "import_passes");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  const ElementRc root = lowered.component("Card")->root_element;
  ASSERT_EQ(root->children.size(), 2u);
  const ElementRc label = root->children[0], box = root->children[1];
  const NamedReference to_label = NamedReference::make(label, "width");
  auto read = [](const NamedReference& reference) {
    return BindingExpression(Expression::PropertyReference{reference});
  };
  box->bindings.insert_or_assign("width", read(NamedReference::make(root, "width")));
  box->bindings.insert_or_assign("height", read(to_label));
  box->bindings.insert_or_assign("x", BindingExpression(Expression::ElementReference{root}));

  passes::inline_components(*lowered.document_mut(), InliningScope::AllComponents, lowered.diag);

  ASSERT_EQ(describe_diagnostics(lowered), "");
  const ElementRc instance = only_child(lowered.component("Main")->root_element);
  ASSERT_TRUE(instance);
  ASSERT_EQ(instance->children.size(), 2u);
  EXPECT_EQ(instance->children[1], box) << "taken over, not copied";
  auto reference = [&](std::string_view name) {
    return box->bindings.at(name).expression.as<Expression::PropertyReference>()->reference;
  };
  EXPECT_EQ(reference("width").element(), instance);
  EXPECT_EQ(reference("width"), NamedReference::make(instance, "width"));
  EXPECT_EQ(reference("height"), to_label) << "the very reference it held";
  EXPECT_EQ(box->bindings.at("x").expression.as<Expression::ElementReference>()->element.lock(), instance);
}

TEST(Inlining, ChildrenWithoutAPlaceAreReportedNotLost) {
  CompiledSource lowered = lower_source(
      "component Box inherits Rectangle { @children }\n"
      "export component Main inherits Window { Box { Text { } Text { } } }",
      "import_passes");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  ComponentRc box = lowered.component("Box");
  // A place in no copy and in no popup of the component.
  box->child_insertion_points.at("@children").parent = lowered.component("Main")->root_element;
  passes::inline_components(*lowered.document_mut(), InliningScope::AllComponents, lowered.diag);
  EXPECT_EQ(describe_diagnostics(lowered), "2:47: error: No place for children in 'Box'\n");
}

TEST(Inlining, TwoLayoutInformationRecordsAreAnErrorNotAnOverwrite) {
  CompiledSource lowered = lower_source(
      "component Box inherits Rectangle { }\nexport component Main inherits Window { Box { } }", "import_passes");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  ComponentRc box = lowered.component("Box");
  ComponentRc main = lowered.component("Main");
  const ElementRc instance = only_child(main->root_element);
  const ElementRc& base_root = box->root_element;
  base_root->layout_info_prop = {NamedReference::make(base_root, "h"), NamedReference::make(base_root, "v")};
  instance->layout_info_prop = {NamedReference::make(instance, "h"), NamedReference::make(instance, "v")};
  passes::inline_element(instance, box, main, lowered.diag);
  EXPECT_EQ(describe_diagnostics(lowered),
            "2:41: error: internal error: the layout information of this element and of the root of its component "
            "cannot be combined\n");
  EXPECT_EQ(instance->layout_info_prop->first.element(), instance) << "the instance keeps its own";
}

// A component whose tree is 20 000 levels deep, with an instance of another
// component at the bottom that holds the @children point: copied, rewritten,
// walked and dropped again without a call per level. (The parser nests at
// most a few hundred levels per component, so the tree is built here.)
TEST(Inlining, TwentyThousandLevelsDeep) {
  constexpr std::size_t kDepth = 20000;
  CompiledSource lowered = lower_source(
      "component Leaf inherits Rectangle { @children }\n"
      "component Deep inherits Rectangle { }\n"
      "export component Main inherits Window { Deep { Text { } } }\n"
      "export component Unused inherits Window { Leaf { } }",
      "import_passes");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  ComponentRc deep = lowered.component("Deep");
  ElementRc leaf_instance = only_child(lowered.component("Unused")->root_element);
  const ElementRc& deep_root = deep->root_element;
  ElementRc bottom = deep_root;
  for (std::size_t level = 0; level < kDepth; ++level) {
    Element element;
    element.base_type = *lowered.loader->type_register->lookup_builtin_element("Rectangle");
    element.enclosing_component = deep;
    element.bindings.emplace(
        "width", BindingExpression(Expression::PropertyReference{NamedReference::make(deep_root, "width")}));
    ElementRc child = Element::make_rc(std::move(element));
    bottom->children.push_back(child);
    bottom = child;
  }
  Element leaf;
  leaf.base_type = leaf_instance->base_type;
  leaf.enclosing_component = deep;
  bottom->children.push_back(Element::make_rc(std::move(leaf)));
  deep->child_insertion_points.insert_or_assign("@children",
                                                ChildrenInsertionPoint{bottom->children.back(), 0, std::nullopt});

  passes::inline_components(*lowered.document_mut(), InliningScope::AllComponents, lowered.diag);

  ASSERT_EQ(describe_diagnostics(lowered), "");
  const ElementRc instance = only_child(lowered.component("Main")->root_element);
  std::size_t depth = 0;
  ElementRc element = instance;
  while (element->children.size() == 1 && element->base_type.to_string() == "Rectangle") {
    element = element->children.front();
    if (++depth > kDepth) continue;
    ASSERT_EQ(element->bindings.at("width").expression.as<Expression::PropertyReference>()->reference.element(),
              instance);
  }
  EXPECT_EQ(depth, kDepth + 2) << "every level, the copy of the leaf, then the child placed in it";
  EXPECT_EQ(element->base_type.to_string(), "Text");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
