// What a build says about the components it gives, and what a definition rebuilt from a
// live instance keeps of the one it was made from.
#include "interpreter/api.h"

#include <string>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

std::vector<std::string> messages_of(const BuildResult& result, i_tarno_compiler::DiagnosticLevel level) {
  std::vector<std::string> out;
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == level) out.push_back(diagnostic.message);
  return out;
}

// Two components exported under one name never reach the interpreter's own guard: the
// compiler refuses the document at both exports, and nothing is built.
TEST(DefinitionSources, TwoExportsOfOneNameBuildNothing) {
  BuildResult result = build_document(
      "export component Main inherits Window { out property <int> which: 1; }\n"
      "component Other inherits Window { out property <int> which: 2; }\n"
      "export { Other as Main }\n", {.file = "definitions.tarno"});
  EXPECT_EQ(messages_of(result, i_tarno_compiler::DiagnosticLevel::Error),
            (std::vector<std::string>{"Duplicated export 'Main'", "Duplicated export 'Main'"}));
  EXPECT_TRUE(result.components.empty());
}

// One component under two names is one definition, named by its first export.
TEST(DefinitionSources, OneComponentUnderTwoNamesIsBuiltOnce) {
  BuildResult result = build_document(
      "component Main inherits Window { out property <int> which: 1; }\n"
      "export { Main as Alpha, Main as Beta }\n", {.file = "definitions.tarno"});
  EXPECT_EQ(messages_of(result, i_tarno_compiler::DiagnosticLevel::Error), std::vector<std::string>{});
  ASSERT_EQ(result.components.size(), 1u);
  EXPECT_EQ(result.components.begin()->first, "Alpha");
  for (const auto& message : messages_of(result, i_tarno_compiler::DiagnosticLevel::Warning))
    EXPECT_EQ(message.find("Two exported components"), std::string::npos) << message;
}

TEST(DefinitionSources, ADefinitionRebuiltFromAnInstanceKeepsTheBuildsLoaders) {
  BuildResult result = build_document(
      "export component Main inherits Window {\n"
      "    in-out property <int> count: 3;\n"
      "    out property <int> twice: count * 2;\n"
      "}\n", {.file = "definitions.tarno"});
  ASSERT_TRUE(result.components.contains("Main"));
  const ComponentDefinition& built = result.components.at("Main");
  ASSERT_NE(built.type_loader(), nullptr);
  on_fresh_thread([&] {
    (void)TestPlatform::install();
    ComponentInstance instance = built.create(TestWindowAdapter::make());
    ComponentDefinition rebuilt = instance.definition();
    EXPECT_EQ(rebuilt.type_loader(), built.type_loader()) << "the very loader, shared";
    EXPECT_EQ(rebuilt.raw_type_loader(), built.raw_type_loader());
    EXPECT_EQ(rebuilt.source_components(), built.source_components());
    EXPECT_EQ(rebuilt.name(), "Main");
    // The loader still answers for the document the build compiled.
    EXPECT_NE(rebuilt.type_loader()->get_document(SourcePath::file("/nonexistent-tarno-test/definitions.tarno")),
              nullptr);
    // A new instance of the rebuilt definition is a fresh one.
    ASSERT_TRUE(instance.set_property("count", Value(5.0)));
    ComponentInstance again = rebuilt.create(TestWindowAdapter::make());
    EXPECT_EQ(*again.get_property("twice"), Value(6.0));
    EXPECT_EQ(*instance.get_property("twice"), Value(10.0));
  });
}

}  // namespace
}  // namespace tarno_interpreter
