// Source queries on a generated 10 000-line document that imports the widget
// library, as an editor asks them while the cursor sits in a binding of the
// last of two thousand sibling elements: the token's meaning through the
// scope of its place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "editor-preview/token_info.h"
#include "generated_document.h"

namespace {

using namespace i_tarno_compiler;

using tarno_bench::generated_document;

struct Fixture {
  i_tarno_compiler::BuildDiagnostics diag;
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader;
  i_tarno_compiler::SourcePath path = i_tarno_compiler::SourcePath::file("/bench/app.tarno");
  std::string text = generated_document(10000);
  std::uint32_t cursor = 0;

  Fixture() {
    loader = std::make_unique<i_tarno_compiler::TypeLoader>(CompilerConfiguration{}, passes::run_import_passes, diag);
    if (!loader->run(loader->load_file(path, text, false, diag)) || diag.has_errors()) std::abort();
    cursor = static_cast<std::uint32_t>(text.rfind("root.count") + 5);
  }
  i_tarno_compiler::SyntaxToken token() const {
    const i_tarno_compiler::SyntaxNode& root = *loader->get_document(path)->node;
    return i_tarno_compiler::SyntaxToken(*root.cursor().token_at_offset(cursor).right_biased());
  }
};

void BM_TokenInfoInABinding(benchmark::State& state) {
  Fixture fixture;
  const i_tarno_compiler::SyntaxToken token = fixture.token();
  for (auto _ : state) {
    auto info = i_tarno_editor_preview::token_info(*fixture.loader, token);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_TokenInfoInABinding)->Unit(benchmark::kMicrosecond);


}  // namespace
