// Cost of the builtin catalogue's one-time build and of scoped type lookups.
#include <benchmark/benchmark.h>

#include "compiler/loader/typeloader.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/typeregister.h"

namespace {

using namespace i_tarno_compiler;

// The process-wide catalogue is built once; timing the build itself on a fresh
// loader measures what the first use costs (builtin types already exist).
void BM_CatalogueBuild(benchmark::State& state) {
  for (auto _ : state) {
    i_tarno_compiler::Loader loader(i_tarno_compiler::TypeRegister::with_builtin_types());
    i_tarno_compiler::build(loader);
    benchmark::DoNotOptimize(loader.elements.size());
  }
}
BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMicrosecond);

// A builtin type found in the root, asked from three scopes below it.
void BM_LookupThreeScopesUp(benchmark::State& state) {
  auto root = i_tarno_compiler::TypeRegister::with_builtin_types();
  auto import = i_tarno_compiler::TypeRegister::child_of(root);
  auto document = i_tarno_compiler::TypeRegister::child_of(import);
  auto inner = i_tarno_compiler::TypeRegister::child_of(document);
  for (auto _ : state) benchmark::DoNotOptimize(inner->lookup("length"));
}
BENCHMARK(BM_LookupThreeScopesUp);

// A builtin element asked from a document's register, as every element of a
// document does once; the answer shares the catalogue's record.
void BM_LookupElementTwoScopesUp(benchmark::State& state) {
  auto root = i_tarno_compiler::root_register(0);
  auto import = i_tarno_compiler::TypeRegister::child_of(root);
  auto document = i_tarno_compiler::TypeRegister::child_of(import);
  for (auto _ : state) benchmark::DoNotOptimize(document->lookup_element("Rectangle"));
}
BENCHMARK(BM_LookupElementTwoScopesUp);

}  // namespace
