// Element construction: how long building the element tree of one large
// generated component takes, once its source is parsed.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/from_node.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/typeregister.h"

namespace {

using namespace i_tarno_compiler;

// Rows of `Rectangle { Text { } TouchArea { } Rectangle { } Text { } }`: five
// elements a row, each with bindings, a declaration, a connection, an
// animation and a change callback, as real bodies mix them.
std::string generated_component(std::size_t elements) {
  // The root element comes on top of the requested count, which covers just the rows inside it.
  std::string text = "component Big inherits Window {\n  in property <int> counter;\n";
  // Whole rows are written, so a count that is not a multiple of five rounds up: 12 gives 3 rows
  // and 15 elements.
  for (std::size_t row = 0; row * 5 < elements; ++row) {
    // Doubled braces come out as single ones, while {0} puts the row number into ids and property
    // names, which keeps them distinct across rows of the one component.
    text += fmt::format(
        "  r{0} := Rectangle {{\n"
        "    x: {0}px; width: 10px; background: red;\n"
        "    in-out property <length> offset-{0}: 2px;\n"
        "    animate x {{ duration: 100ms; }}\n"
        "    changed width => {{ counter += 1; }}\n"
        "    t{0} := Text {{ text: \"row {0}\"; color: blue; }}\n"
        "    a{0} := TouchArea {{ clicked => {{ counter = {0}; }} }}\n"
        "    Rectangle {{ height: parent.height / 2; }}\n"
        "    Text {{ text: counter; }}\n"
        "  }}\n",
        row);
  }
  return text + "}\n";
}

// Parses once before the timed loop, then runs from_node over the same syntax node in each
// iteration, so parsing stays out of the measured time.
void BuildElementTree(benchmark::State& state) {
  const std::size_t elements = static_cast<std::size_t>(state.range(0));
  i_tarno_compiler::BuildDiagnostics parse_diag;
  const i_tarno_compiler::SyntaxNode document =
      i_tarno_compiler::parse(generated_component(elements), std::nullopt, parse_diag);
  if (parse_diag.has_errors()) {
    state.SkipWithError("the generated component does not parse");
    return;
  }
  std::optional<i_tarno_compiler::SyntaxNode> root;
  // The generated text declares a single component, whose element node becomes the starting point
  // for from_node.
  for (const auto& node : document.children())
    if (node.kind() == SyntaxKind::Component) root = node.child_node(SyntaxKind::Element);
  auto tr = i_tarno_compiler::TypeRegister::child_of(i_tarno_compiler::root_register(0));

  for (auto _ : state) {
    // A new component and new diagnostics each time keep slots, insertion points and errors from
    // piling up across iterations; creating and destroying them, and releasing the element, is
    // part of the time.
    i_tarno_compiler::Component component;
    i_tarno_compiler::BuildDiagnostics diag;
    const i_tarno_compiler::ElementTreeContext context{component.child_insertion_points, component.declared_slots,
                                                       false, diag, *tr};
    i_tarno_compiler::ElementRc element =
        i_tarno_compiler::from_node(*root, "root", i_tarno_compiler::ElementType::error(), context);
    benchmark::DoNotOptimize(element);
    if (diag.has_errors()) state.SkipWithError("building the generated component reported errors");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * elements));
}
// 5000 elements make 1,000 rows, r0 to r999.
BENCHMARK(BuildElementTree)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
