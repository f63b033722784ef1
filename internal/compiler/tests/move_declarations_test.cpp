// A preview builds from a copy of a loader, whose library trees hold the
// copy's references: the declarations must move the same as from a fresh
// load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/move_declarations.h"
#include "compiler/passes/run_passes.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/typeloader.h"

namespace i_tarno_compiler::testing {
namespace {

using namedreference::NamedReference;

constexpr const char* kSource = R"tarno(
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
  CompiledSource pristine = compile_source(kSource, config);
  EXPECT_EQ(describe_diagnostics(pristine), "");
  CompiledSource copy;
  copy.path = pristine.path;
  copy.loader = typeloader::Snapshotter().snapshot_type_loader(*pristine.loader);
  copy.loader->invalidate_document(copy.path);
  passes::StepObserver observer = [](std::string_view step) { return step != "move_declarations"; };
  typeloader::RunPasses pipeline = [&](object_tree::Document& document, typeloader::TypeLoader& loader,
                                       diagnostics::BuildDiagnostics& diag, bool keep_raw) {
    return passes::run_passes(document, loader, diag, keep_raw, observer);
  };
  copy.loader->run(copy.loader->load_root_file(copy.path, kSource, false, copy.diag, pipeline));
  return copy;
}

TEST(MoveDeclarations, ACopiedLoaderMovesAsAFreshOne) {
  for (const bool inline_all : {false, true}) {
    SCOPED_TRACE(inline_all ? "full inlining" : "preview");
    CompilerConfiguration config;
    config.inline_all_elements = inline_all;
    const CompiledSource fresh = lower_source(kSource, "move_declarations", config);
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
  CompiledSource compiled = lower_source(kSource, "unique_id");
  ASSERT_EQ(describe_diagnostics(compiled), "");
  const object_tree::ComponentRc main = compiled.component("Main");
  // Unique ids are numbered: "panel-1" or so.
  object_tree::ElementRc panel;
  for (const object_tree::ElementRc& child : main->root_element->children)
    if (child->id.starts_with("panel-")) panel = child;
  ASSERT_TRUE(panel);
  const std::string moved = panel->id + "-tint";
  const NamedReference registered = NamedReference::make(main->root_element, moved);

  passes::move_declarations::move_declarations(main);

  ASSERT_TRUE(main->root_element->property_declarations.contains(moved));
  std::size_t holders = 0;
  auto check = [&](NamedReference& reference) {
    EXPECT_FALSE(reference.try_element() == panel && reference.name() == "tint");
    if (reference.name() == moved) {
      EXPECT_EQ(reference, registered);
      ++holders;
    }
  };
  object_tree::visit_all_named_references_dyn(main, check);
  for (const object_tree::PopupWindow& popup : main->popup_windows)
    object_tree::visit_all_named_references_dyn(popup.component, check);
  EXPECT_GE(holders, 5u);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
