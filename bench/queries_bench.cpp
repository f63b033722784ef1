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
  diagnostics::BuildDiagnostics diag;
  std::unique_ptr<typeloader::TypeLoader> loader;
  source_path::SourcePath path = source_path::SourcePath::file("/bench/app.tarno");
  std::string text = generated_document(10000);
  std::uint32_t cursor = 0;

  Fixture() {
    loader = std::make_unique<typeloader::TypeLoader>(CompilerConfiguration{}, passes::run_import_passes, diag);
    if (!loader->run(loader->load_file(path, text, false, diag)) || diag.has_errors()) std::abort();
    cursor = static_cast<std::uint32_t>(text.rfind("root.count") + 5);
  }
  parser::SyntaxToken token() const {
    const parser::SyntaxNode& root = *loader->get_document(path)->node;
    return parser::SyntaxToken(*root.cursor().token_at_offset(cursor).right_biased());
  }
};

void BM_TokenInfoInABinding(benchmark::State& state) {
  Fixture fixture;
  const parser::SyntaxToken token = fixture.token();
  for (auto _ : state) {
    auto info = i_tarno_editor_preview::token_info(*fixture.loader, token);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_TokenInfoInABinding)->Unit(benchmark::kMicrosecond);


}  // namespace
