// Name lookup over a large component: 20 000 names (ids, declared properties,
// builtin functions) resolved through the chain of unqualified names in a
// generated 5 000-element component, with and without the component's id
// index; and the did-you-mean path for 2 000 names that resolve nowhere.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/lookup/did_you_mean.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/lookup/scopes.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/typeregister.h"

namespace {

using namespace i_tarno_compiler;

constexpr std::size_t kGroups = 100;
constexpr std::size_t kElementsPerGroup = 50;

// Groups of rectangles under the root, each group declaring a property, each
// element an id: 1 + 100 * 50 elements.
std::string generated_component() {
  std::string text = "export component Big inherits Window {\n";
  for (std::size_t p = 0; p < 100; ++p) text += fmt::format("  in property <int> p{};\n", p);
  for (std::size_t group = 0; group < kGroups; ++group) {
    text += fmt::format("  g{} := Rectangle {{\n    property <int> q{};\n", group, group);
    for (std::size_t element = 1; element < kElementsPerGroup; ++element)
      text += fmt::format("    e{}-{} := Rectangle {{ }}\n", group, element);
    text += "  }\n";
  }
  return text + "}\n";
}

struct Fixture {
  Fixture() {
    i_tarno_compiler::BuildDiagnostics parse_diag;
    node = i_tarno_compiler::parse(generated_component(), std::nullopt, parse_diag);
    auto parent = i_tarno_compiler::TypeRegister::child_of(i_tarno_compiler::root_register(0));
    document = i_tarno_compiler::Document::from_node(*node, {}, {}, diag, parent, false,
                                                     i_tarno_compiler::SymbolCounters::shared());
    if (parse_diag.has_errors() || diag.has_errors()) std::abort();
    root = document.components.front()->root_element;
  }

  // The scope of a binding on the `element`-th element of `group`.
  std::vector<i_tarno_compiler::ElementRc> scope(std::size_t group, std::size_t element) const {
    const auto& group_element = root->children[group];
    std::vector<i_tarno_compiler::ElementRc> scope{root, group_element};
    if (element > 0) scope.push_back(group_element->children[element - 1]);
    return scope;
  }

  std::optional<i_tarno_compiler::SyntaxNode> node;
  i_tarno_compiler::BuildDiagnostics diag;
  i_tarno_compiler::Document document;
  i_tarno_compiler::ElementRc root;
};

const Fixture& fixture() {
  static const Fixture built;
  return built;
}

// Four names per binding, as a binding such as `e3-7.width + q3 * round(p5)`
// asks for them: an id, a declared property of the group, a builtin function
// and a property of the root.
std::vector<std::string> binding_names(std::size_t binding) {
  std::size_t group = binding % kGroups;
  return {fmt::format("e{}-{}", (group + 7) % kGroups, 1 + binding % (kElementsPerGroup - 1)),
          fmt::format("q{}", group), "round", fmt::format("p{}", binding % 100)};
}

void resolve_bindings(benchmark::State& state, bool indexed) {
  const Fixture& f = fixture();
  constexpr std::size_t kBindings = 5000;
  std::vector<std::vector<std::string>> names;
  for (std::size_t binding = 0; binding < kBindings; ++binding) names.push_back(binding_names(binding));
  std::size_t found = 0;
  for (auto _ : state) {
    i_tarno_compiler::IdIndex index;
    i_tarno_compiler::BuildDiagnostics diag;
    found = 0;
    for (std::size_t binding = 0; binding < kBindings; ++binding) {
      auto scope = f.scope(binding % kGroups, binding % kElementsPerGroup);
      auto ctx = i_tarno_compiler::LookupCtx::empty_context(*f.document.local_register, diag, i_tarno_compiler::Type());
      ctx.element_scope = scope;
      if (indexed) ctx.id_index = &index;
      for (const auto& name : names[binding])
        if (i_tarno_compiler::default_lookup().lookup(ctx, name)) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["names"] = static_cast<double>(kBindings * 4);
  state.counters["found"] = static_cast<double>(found);
}

void BM_TwentyThousandNamesWithIdIndex(benchmark::State& state) { resolve_bindings(state, true); }
BENCHMARK(BM_TwentyThousandNamesWithIdIndex)->Unit(benchmark::kMillisecond);

void BM_TwentyThousandNamesWalkingIds(benchmark::State& state) { resolve_bindings(state, false); }
BENCHMARK(BM_TwentyThousandNamesWalkingIds)->Unit(benchmark::kMillisecond);

// What the resolving pass does for an unknown name: the qualified forms of a
// bare value, then the closest name of the whole chain.
void BM_TwoThousandUnknownNames(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < 2000; ++i) unknown.push_back(fmt::format("unknown-name-{}", i));
  auto scope = f.scope(3, 5);
  std::size_t suggested = 0;
  for (auto _ : state) {
    i_tarno_compiler::IdIndex index;
    i_tarno_compiler::BuildDiagnostics diag;
    auto ctx = i_tarno_compiler::LookupCtx::empty_context(*f.document.local_register, diag, i_tarno_compiler::Type());
    ctx.element_scope = scope;
    ctx.id_index = &index;
    suggested = 0;
    for (const auto& name : unknown) {
      if (!i_tarno_compiler::enum_or_color_suggestions(ctx, name).empty()) continue;
      if (!i_tarno_compiler::did_you_mean_entry(ctx, i_tarno_compiler::default_lookup(), name).empty()) ++suggested;
    }
    benchmark::DoNotOptimize(suggested);
  }
  state.counters["suggested"] = static_cast<double>(suggested);
}
BENCHMARK(BM_TwoThousandUnknownNames)->Unit(benchmark::kMillisecond);

}  // namespace
