// A preview builds from a copy of a loader, whose library trees hold the
// copy's references: the declarations must move the same as from a fresh
// load.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/move_declarations.h"
#include "compiler/passes/run_passes.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

constexpr const char* kMoveSource = R"tarno(
import { Button, CheckBox } from "std-widgets.tarno";
export component Main inherits Window {
    in property <[int]> items;
    panel := Rectangle {
        in-out property <int> tint: 3;
        width: tint * 1px;
        height: tint * 2px;
        for item in items: Rectangle { width: panel.tint * 1px; }
        Button { text: panel.tint; clicked => { panel.tint += 1; popup.show(); } }
        CheckBox { checked: panel.tint > 2; }
    }
    popup := PopupWindow { Text { text: panel.tint; } }
}
)tarno";

CompiledSource lower_from_copy(const CompilerConfiguration& config) {
  CompiledSource pristine = compile_source(kMoveSource, config);
  EXPECT_EQ(describe_diagnostics(pristine), "");
  CompiledSource copy;
  copy.path = pristine.path;
  copy.loader = Snapshotter().snapshot_type_loader(*pristine.loader);
  copy.loader->invalidate_document(copy.path);
  passes::StepObserver observer = [](std::string_view step) { return step != "move_declarations"; };
  RunPasses pipeline = [&](i_tarno_compiler::Document& document, TypeLoader& loader, BuildDiagnostics& diag,
                           bool keep_raw) { return passes::run_passes(document, loader, diag, keep_raw, observer); };
  copy.loader->run(copy.loader->load_root_file(copy.path, kMoveSource, false, copy.diag, pipeline));
  return copy;
}

TEST(MoveDeclarations, ACopiedLoaderMovesAsAFreshOne) {
  for (const bool inline_all : {false, true}) {
    SCOPED_TRACE(inline_all ? "full inlining" : "preview");
    CompilerConfiguration config;
    config.inline_all_elements = inline_all;
    const CompiledSource fresh = lower_source(kMoveSource, "move_declarations", config);
    ASSERT_EQ(describe_diagnostics(fresh), "");
    const CompiledSource copied = lower_from_copy(config);
    ASSERT_EQ(describe_diagnostics(copied), "");
    const std::string expected = describe_lowered(fresh);
    EXPECT_NE(expected.find("panel-"), std::string::npos) << "the panel's members moved to the root";
    EXPECT_EQ(describe_lowered(copied), expected);
  }
}

// The root may already register the name a moved member takes: that record
// stays, and the holders of the member's own reference are walked and
// pointed at it, in this component and in its popup.
TEST(MoveDeclarations, AReferenceWhoseNewNameTheRootRegistersIsRewritten) {
  CompiledSource compiled = lower_source(kMoveSource, "unique_id");
  ASSERT_EQ(describe_diagnostics(compiled), "");
  const ComponentRc main = compiled.component("Main");
  // Unique ids are numbered: "panel-1" or so.
  ElementRc panel;
  for (const ElementRc& child : main->root_element->children)
    if (child->id.starts_with("panel-")) panel = child;
  ASSERT_TRUE(panel);
  const std::string moved = panel->id + "-tint";
  const NamedReference registered = NamedReference::make(main->root_element, moved);

  passes::move_declarations(main);

  ASSERT_TRUE(main->root_element->property_declarations.contains(moved));
  std::size_t holders = 0;
  auto check = [&](NamedReference& reference) {
    EXPECT_FALSE(reference.try_element() == panel && reference.name() == "tint");
    if (reference.name() == moved) {
      EXPECT_EQ(reference, registered);
      ++holders;
    }
  };
  i_tarno_compiler::visit_all_named_references_dyn(main, check);
  for (const PopupWindow& popup : main->popup_windows)
    i_tarno_compiler::visit_all_named_references_dyn(popup.component, check);
  EXPECT_GE(holders, 5u);
}

// The root takes every declared member of an element, however many it
// declares and however long the moved names grow, and the element keeps
// only the entries of what it does not declare.
TEST(MoveDeclarations, TheRootTakesEveryDeclaredMemberAndNoOther) {
  for (const int count : {3, 70}) {
    SCOPED_TRACE(std::to_string(count) + " declarations");
    std::string source = "export component Main inherits Window {\n";
    source += "    a-rather-long-element-name := Rectangle {\n";
    for (int i = 0; i < count; ++i)
      source += "        property <int> p" + std::to_string(i) + ": " + std::to_string(i) + ";\n";
    // A background keeps it a rectangle of its own, whose builtin member
    // stays where it is; declared names around it, alike in their first
    // bytes, move.
    source += "        property <int> backgroun: 1;\n        property <int> backgroundz: 2;\n";
    source += "        property <int> background-long-name: 3;\n        property <int> backgrounc: 4;\n";
    source += "        background: p1 > 0 ? red : blue;\n        changed p0 => { p1 += 1; }\n    }\n";
    source += "    Text { text: a-rather-long-element-name.p" + std::to_string(count - 1) + "; }\n";
    source += "    other := Rectangle { property <int> q: 1; background: q > 0 ? red : blue; }\n}\n";
    CompiledSource compiled = lower_source(source, "unique_id");
    ASSERT_EQ(describe_diagnostics(compiled), "");
    const ComponentRc main = compiled.component("Main");
    ElementRc inner;
    ElementRc other;
    ElementRc text;
    for (const ElementRc& child : main->root_element->children) {
      if (child->id.starts_with("a-rather-long-element-name")) inner = child;
      if (child->id.starts_with("other")) other = child;
      if (child->id.starts_with("text")) text = child;
    }
    ASSERT_TRUE(inner && other && text);
    const std::string prefix = inner->id + "-p";

    passes::move_declarations(main);

    const Element& root = *main->root_element;
    EXPECT_TRUE(inner->property_declarations.empty());
    EXPECT_TRUE(inner->bindings.contains("background"));
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      EXPECT_TRUE(root.property_declarations.contains(name)) << name;
      EXPECT_TRUE(root.bindings.contains(name)) << name;
      EXPECT_FALSE(inner->bindings.contains("p" + std::to_string(i))) << name;
      EXPECT_FALSE(inner->property_analysis.contains("p" + std::to_string(i))) << name;
    }
    for (const char* alike : {"backgroun", "backgroundz", "background-long-name", "backgrounc"}) {
      EXPECT_TRUE(root.bindings.contains(inner->id + "-" + alike)) << alike;
      EXPECT_FALSE(inner->bindings.contains(alike)) << alike;
      EXPECT_FALSE(inner->property_analysis.contains(alike)) << alike;
    }
    EXPECT_FALSE(root.bindings.contains(inner->id + "-background"));
    EXPECT_TRUE(root.change_callbacks.contains(prefix + "0"));
    EXPECT_TRUE(inner->change_callbacks.empty());
    EXPECT_TRUE(std::is_sorted(root.property_declarations.begin(), root.property_declarations.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    i_tarno_compiler::visit_all_named_references_dyn(main, [&](NamedReference& reference) {
      EXPECT_FALSE(reference.try_element() == inner && reference.name().starts_with("p")) << reference.name();
    });
    // Each element lists its own members' outside names beside their keys
    // on the root, in key order, and no other element's.
    const auto listed = [&](const Element& element) {
      std::vector<std::string> names;
      for (const auto& [outside, key] : element.moved_property_names) {
        EXPECT_EQ(key.view(), element.id + "-" + outside) << outside.view();
        EXPECT_TRUE(root.property_declarations.contains(key)) << key.view();
        names.emplace_back(outside.view());
      }
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
      return names;
    };
    const std::vector<std::string> inner_names = listed(*inner);
    for (int i = 0; i < count; ++i)
      EXPECT_NE(std::find(inner_names.begin(), inner_names.end(), "p" + std::to_string(i)), inner_names.end()) << i;
    const std::vector<std::string> other_names = listed(*other);
    EXPECT_NE(std::find(other_names.begin(), other_names.end(), "q"), other_names.end());
    EXPECT_EQ(std::find(other_names.begin(), other_names.end(), "p0"), other_names.end());
    const std::vector<std::string> text_names = listed(*text);
    EXPECT_EQ(std::find(text_names.begin(), text_names.end(), "q"), text_names.end());
  }
}

// Enough elements that their names are ranked by merging classes of ids:
// ids alike in their first word and length but numbered apart, ids whose
// counters grow a digit, ids that are a prefix of others and ids of no
// name. The root takes every member, in name order, and every reference
// follows it.
TEST(MoveDeclarations, ManyElementsGiveTheRootTheirMembersInNameOrder) {
  constexpr int kElements = 120;
  std::string source = "export component Main inherits Window {\n";
  for (int i = 0; i < kElements; ++i) {
    const std::string n = std::to_string(i);
    const std::string ids[] = {"abcdef-" + n, "abcdefg" + n, "e" + n + "-x", "e" + n, ""};
    const std::string& id = ids[i % 5];
    source += "    " + (id.empty() ? std::string() : id + " := ") + "Rectangle { property <int> p: " + n +
              "; property <int> q: p + 1; width: q * 1px; }\n";
  }
  source += "}\n";
  CompiledSource compiled = lower_source(source, "unique_id");
  ASSERT_EQ(describe_diagnostics(compiled), "");
  const ComponentRc main = compiled.component("Main");
  const std::vector<ElementRc> children = main->root_element->children;
  ASSERT_EQ(children.size(), static_cast<std::size_t>(kElements));

  passes::move_declarations(main);

  const Element& root = *main->root_element;
  EXPECT_TRUE(std::is_sorted(root.property_declarations.begin(), root.property_declarations.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  for (const ElementRc& child : children) {
    SCOPED_TRACE(child->id);
    EXPECT_TRUE(child->property_declarations.empty());
    for (const char* name : {"p", "q"}) {
      const std::string moved = child->id + "-" + name;
      EXPECT_TRUE(root.property_declarations.contains(moved)) << moved;
      EXPECT_TRUE(root.bindings.contains(moved)) << moved;
    }
  }
  i_tarno_compiler::visit_all_named_references_dyn(main, [&](NamedReference& reference) {
    const ElementRc element = reference.try_element();
    EXPECT_FALSE(element != main->root_element && (reference.name() == "p" || reference.name() == "q"))
        << reference.debug_string();
  });
}

// A repeated element keeps the plain form "id-name" for its members on the
// root, which the names chosen for the other elements do not avoid: `a-b`
// declaring `c` and `a` declaring `b-c` both give "a-b-c". The reference
// handed over first becomes the root's, and the holders of the other are
// pointed at it, whichever of the two comes first in the tree.
TEST(MoveDeclarations, APlainAndAChosenNameThatMeetShareOneReference) {
  for (const bool repeated_first : {true, false}) {
    SCOPED_TRACE(repeated_first ? "repeated element first" : "renamed element first");
    const std::string repeated = "    for item in items: Rectangle { }\n";
    const std::string renamed = "    Rectangle { property <int> b-c: 1; }\n";
    const std::string source = "export component Main inherits Window {\n    in property <[int]> items;\n" +
                               (repeated_first ? repeated + renamed : renamed + repeated) +
                               "    holder := Rectangle { background: blue; }\n}\n";
    CompiledSource compiled = lower_source(source, "unique_id");
    ASSERT_EQ(describe_diagnostics(compiled), "");
    const ComponentRc main = compiled.component("Main");
    ElementRc placeholder, element, holder;
    for (const ElementRc& child : main->root_element->children) {
      if (child->repeated)
        placeholder = child;
      else if (child->id.starts_with("holder"))
        holder = child;
      else if (child->property_declarations.contains("b-c"))
        element = child;
    }
    ASSERT_TRUE(placeholder && element && holder);
    // The repeater's own pass leaves its placeholder nothing to declare: the
    // declaration is made here, beside the ids that make the names meet.
    element->id = "a";
    placeholder->id = "a-b";
    placeholder->property_declarations.insert_or_assign("c", element->property_declarations.find("b-c")->second);
    const NamedReference plain = NamedReference::make(placeholder, "c");
    const NamedReference chosen = NamedReference::make(element, "b-c");
    for (const auto& [name, reference] : {std::pair{"border-width", plain}, std::pair{"border-radius", chosen}}) {
      BindingExpression binding(Expression::PropertyReference{reference});
      holder->set_binding(name, std::move(binding));
    }

    passes::move_declarations(main);

    EXPECT_TRUE(main->root_element->property_declarations.contains("a-b-c"));
    const NamedReference& first = repeated_first ? plain : chosen;
    EXPECT_EQ(first.debug_string(), main->root_element->id + ".a-b-c");
    EXPECT_TRUE(NamedReference::make(main->root_element, "a-b-c") == first);
    for (const char* name : {"border-width", "border-radius"}) {
      const auto binding = holder->bindings.find(name);
      ASSERT_NE(binding, holder->bindings.end()) << name;
      const auto* read = binding->second.expression.as<Expression::PropertyReference>();
      ASSERT_TRUE(read) << name;
      EXPECT_TRUE(read->reference == first) << name << ": " << read->reference.debug_string();
    }
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
