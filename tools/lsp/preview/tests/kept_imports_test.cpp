// Every text the editor sends reaches the design, whose builds read the editor's texts as
// they were when the build began: an edited import, a file that appears, and the
// problems of an import, which are reported as a build from scratch reports them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lsp/preview/engine/load.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

using engine_testing::Engine;
using engine_testing::kMain;
using engine_testing::kOther;
using i_tarno_core::testing::on_fresh_thread;

// The import reaches the design through the global the shown file re-exports.
const char* kImportingMainText =
    "export { Other } from \"other.tarno\";\n"
    "import { Button } from \"std-widgets.tarno\";\n"
    "export component Main inherits Window { in property <int> own; Button { } }\n";

std::string other(const std::string& property, const std::string& binding = "") {
  return "export global Other { in property <int> " + property + binding + "; }";
}

// The public properties of the shown design and of its global, in name order.
std::vector<std::string> shown_properties() {
  std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
  if (!instance) return {};
  const tarno_interpreter::ComponentDefinition definition = instance->definition();
  std::vector<std::string> names;
  for (const auto& member : definition.properties_and_callbacks()) names.push_back(member.name);
  const auto global = definition.global_properties_and_callbacks("Other");
  if (global)
    for (const auto& member : *global) names.push_back("Other." + member.name);
  return names;
}

TEST(KeptImports, AnImportEditedInTheEditorReachesTheDesign) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kOther, other("first"));
    Engine::set_contents(kMain, kImportingMainText);
    Engine::show(kMain);
    engine.settle();
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.first"}));

    // A keystroke in the shown file: the design follows the text, the import as it was.
    Engine::set_contents(kMain, std::string(kImportingMainText) + "// edited\n", 2);
    engine.settle();
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.first"}));

    // The import's unsaved text, then an error in it, reported for the import.
    Engine::set_contents(kOther, other("second"), 2);
    engine.settle();
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.second"}));
    engine.lsp->sent.clear();
    Engine::set_contents(kOther, other("second", ": \"x\""), 3);
    engine.settle();
    EXPECT_THAT(engine.lsp->names(), ::testing::Contains("Diagnostics(" + kOther + ", 1)"));
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.second"}));

    // Mended: the design follows again, and the import's problem is cleared.
    engine.lsp->sent.clear();
    Engine::set_contents(kOther, other("third"), 4);
    engine.settle();
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.third"}));
    EXPECT_THAT(engine.lsp->names(), ::testing::Contains("Diagnostics(" + kOther + ", 0)"));
  });
}

TEST(KeptImports, AnImportThatAppearsLaterIsBuilt) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, kImportingMainText);
    Engine::show(kMain);
    engine.settle();
    EXPECT_FALSE(*borrow()->component_instance);

    Engine::set_contents(kOther, other("late"));
    engine.settle();
    EXPECT_EQ(shown_properties(), (std::vector<std::string>{"own", "Other.late"}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
