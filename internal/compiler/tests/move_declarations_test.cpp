// A preview builds from a copy of a loader, whose library trees hold the
// copy's references: the declarations must move the same as from a fresh
// load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/typeloader.h"

namespace i_tarno_compiler::testing {
namespace {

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

}  // namespace
}  // namespace i_tarno_compiler::testing
