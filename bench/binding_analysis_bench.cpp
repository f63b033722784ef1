// Binding analysis alone, on documents lowered up to it once: the gallery of
// every standard widget, one component of 20 000 bindings, five levels of seven
// instances whose sums reach through every instance path (16 807), chains of
// thousands of two-way links, and grid layouts with a padding nested in components
// past the limit of a chain, and a tab widget of thousands of tabs. The
// marks of the previous run are cleared outside the timing, since a binding
// already analysed is no root of the next run.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/binding_analysis.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "gallery_document.h"

namespace {

using namespace i_tarno_compiler;


// 2000 rectangles of ten bindings each, every one reading the one before.
std::string many_bindings() {
  std::string text = "export component Many inherits Window {\n    in property <int> base;\n";
  for (int r = 0; r < 2000; ++r) {
    text += fmt::format("    r{} := Rectangle {{\n        property <int> a0: root.base;\n", r);
    for (int a = 1; a < 10; ++a) text += fmt::format("        property <int> a{}: self.a{} + 1;\n", a, a - 1);
    text += "    }\n";
  }
  return text + "}\n";
}

// L0 to L4 each hold `fan_out` instances of the level below and sum them, and so
// does the window: every sum reaches through every instance path below it. Seven
// instances a level (19,608 items, 16,807 paths to the sum of L0) is the most a
// document keeps within its item budget; ten would make 111,111 items.
std::string nested_instances(int fan_out) {
  std::string text = "component L0 { out property <int> sum: 1; }\n";
  auto level = [fan_out](const std::string& head, int below, std::string_view declaration) {
    std::string body = head + " {\n";
    std::string sum;
    for (int i = 0; i < fan_out; ++i) {
      body += fmt::format("    c{} := L{} {{}}\n", i, below);
      sum += fmt::format("{}c{}.sum", i ? " + " : "", i);
    }
    return body + fmt::format("    {}: {};\n}}\n", declaration, sum);
  };
  for (int i = 1; i <= 4; ++i) text += level(fmt::format("component L{}", i), i - 1, "out property <int> sum");
  return text + level("export component Top inherits Window", 4, "property <int> total");
}

// `links` properties, each linked both ways to the one before: every one of
// them is linked to all the others.
std::string chain_of_links(int links) {
  std::string text = "export component Linked inherits Window {\n    property <int> p0: 1;\n";
  for (int i = 1; i < links; ++i) text += fmt::format("    property <int> p{} <=> p{};\n", i, i - 1);
  return text + "}\n";
}

// `levels` components, each holding one instance of the one before: the
// instance paths grow as long as the nesting.
std::string nested_components(int levels) {
  std::string text = "component C0 {}\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("component C{} {{ C{} {{}} }}\n", k, k - 1);
  return text;
}

// `levels` components, each inheriting the one before.
std::string inheritance_chain(int levels) {
  std::string text = "component C0 {}\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("component C{} inherits C{} {{}}\n", k, k - 1);
  return text;
}

// `levels` components each a grid layout with a padding around the one before: the
// chain of their layouts passes the limit, which is reported once.
std::string nested_grid_layouts(int levels) {
  std::string text = "component C0 inherits GridLayout { padding: 1px; Rectangle { } }\n";
  for (int k = 1; k <= levels; ++k)
    text += fmt::format("component C{} inherits GridLayout {{ padding: 1px; C{} {{ }} }}\n", k, k - 1);
  return text + fmt::format("export component Top inherits Window {{ C{} {{ }} }}\n", levels);
}

// The widget library's tab widget holding `tabs` tabs of one text each.
std::string tab_widget(int tabs) {
  std::string text = "import { TabWidget } from \"std-widgets.tarno\";\n"
                     "export component Tabs inherits Window {\n    TabWidget {\n";
  for (int tab = 0; tab < tabs; ++tab)
    text += fmt::format("        Tab {{ title: \"t{}\"; Text {{ text: \"x\"; }} }}\n", tab);
  return text + "    }\n}\n";
}

const i_tarno_compiler::SourcePath kPath =
    i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/analysis.tarno");

void clear_marks(const i_tarno_compiler::Document& document) {
  document.visit_all_used_components([](const i_tarno_compiler::ComponentRc& component) {
    i_tarno_compiler::recurse_elem_including_sub_components<int>(
        component, 0, [](const i_tarno_compiler::ElementRc& element, const int&) {
          for (auto& [name, binding] : element->bindings) binding.analysis.reset();
          return 0;
        });
  });
}

void run(benchmark::State& state, const std::string& source) {
  i_tarno_compiler::BuildDiagnostics diag;
  i_tarno_compiler::TypeLoader loader(tarno_bench::preview_configuration(), passes::run_import_passes, diag);
  i_tarno_compiler::RunPasses until_analysis = [](i_tarno_compiler::Document& document,
                                                  i_tarno_compiler::TypeLoader& loader,
                                                  i_tarno_compiler::BuildDiagnostics& diag, bool keep_raw) {
    return passes::run_passes(document, loader, diag, keep_raw,
                              [](std::string_view step) { return step != "inline_all"; });
  };
  loader.run(loader.load_root_file(kPath, source, false, diag, until_analysis));
  i_tarno_compiler::Document* document = loader.get_document_mut(kPath);
  if (!document || diag.has_errors()) {
    std::string why = "the document did not load";
    for (const i_tarno_compiler::Diagnostic& d : diag)
      if (d.level == i_tarno_compiler::DiagnosticLevel::Error) {
        why += ": " + d.to_string();
        break;
      }
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    clear_marks(*document);
    i_tarno_compiler::BuildDiagnostics analysis_diag;
    state.ResumeTiming();
    benchmark::DoNotOptimize(passes::binding_analysis(*document, loader.config, analysis_diag));
  }
}

void BM_BindingAnalysisGallery(benchmark::State& state) { run(state, tarno_bench::kGallery); }
void BM_BindingAnalysis20000Bindings(benchmark::State& state) { run(state, many_bindings()); }
void BM_BindingAnalysisFiveLevelsOfSevenInstances(benchmark::State& state) { run(state, nested_instances(7)); }
void BM_BindingAnalysisChainOfLinks(benchmark::State& state) {
  run(state, chain_of_links(static_cast<int>(state.range(0))));
}

void BM_BindingAnalysisTabWidget(benchmark::State& state) { run(state, tab_widget(static_cast<int>(state.range(0)))); }

void BM_BindingAnalysisNestedComponents(benchmark::State& state) {
  run(state, nested_components(static_cast<int>(state.range(0))));
}
void BM_BindingAnalysisInheritanceChain(benchmark::State& state) {
  run(state, inheritance_chain(static_cast<int>(state.range(0))));
}

void BM_BindingAnalysisNestedGridLayoutsPastTheChain(benchmark::State& state) {
  run(state, nested_grid_layouts(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BindingAnalysisGallery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysis20000Bindings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisFiveLevelsOfSevenInstances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisChainOfLinks)->Arg(1000)->Arg(2000)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisTabWidget)->Arg(250)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisNestedComponents)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisInheritanceChain)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingAnalysisNestedGridLayoutsPastTheChain)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
