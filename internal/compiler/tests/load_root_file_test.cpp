// The root document of a compilation: loaded with its imports, through the
// pass pipeline unless an error came first, then registered.
#include <gtest/gtest.h>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"

namespace i_tarno_compiler {
namespace {

// The third document has a property binding without an expression. That error is reported while
// loading, so the pipeline must not start, yet the document is registered all the same.
TEST(LoadRootFile, ThePipelineRunsOnlyWithoutEarlierErrors) {
  struct Case {
    std::string text;
    bool keep_snapshot;
    bool runs;
  };
  const Case cases[] = {
      {"import { Button } from \"std-widgets.tarno\";\nexport component Main { Button { } }", true, true},
      {"export component Main { }", false, true},
      {"export component Main { property <int> x: ; }", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BuildDiagnostics diag;
    TypeLoader loader(CompilerConfiguration{}, passes::run_import_passes, diag);
    int runs = 0;
    RunPasses pipeline = [&](i_tarno_compiler::Document& document, TypeLoader& with, BuildDiagnostics&,
                             bool keep) -> Task<std::unique_ptr<TypeLoader>> {
      ++runs;
      EXPECT_EQ(&with, &loader);
      EXPECT_FALSE(document.components.empty());
      // Without a snapshot the result is a null pointer, which differs from a task that did not
      // finish.
      if (!keep) co_return nullptr;
      Snapshotter snapshotter;
      co_return snapshotter.snapshot_type_loader(with);
    };
    const SourcePath path = SourcePath::file("/s/main.tarno");
    auto result = loader.run(loader.load_root_file(path, c.text, c.keep_snapshot, diag, pipeline));
    ASSERT_TRUE(result);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
    // A snapshot comes back only when the pipeline ran and was asked to keep one.
    EXPECT_EQ(*result != nullptr, c.runs && c.keep_snapshot);
    EXPECT_TRUE(loader.get_document(path)) << "registered either way";
    if (c.runs) {
      EXPECT_FALSE(diag.has_errors()) << diag.diagnostics().front().message;
    }
  }
}

}  // namespace
}  // namespace i_tarno_compiler
