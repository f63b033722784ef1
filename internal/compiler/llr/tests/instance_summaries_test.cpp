// The binding analysis reads the walk into a component's inside once and then only
// what it reached outside for the other instances: the whole build must come out as
// the build that walks every instance, in its reports, in the analysis records it
// leaves on the elements and in the lowered program.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/llr/tests/print_unit.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/tests/compile_driver.h"
#include "gallery_document.h"
#include "generated_document.h"

namespace i_tarno_compiler::llr {
namespace {

namespace fs = std::filesystem;
using i_tarno_compiler::testing::CompiledSource;

// Every element's bindings with their analysis records and every property record
// of every used component, in tree order.
std::string records(const Document& document) {
  std::string out;
  document.visit_all_used_components([&](const ComponentRc& component) {
    out += "component " + component->id + "\n";
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
      for (const auto& [name, binding] : element->bindings) {
        out += fmt::format("  {}.{}", element->id, name);
        if (binding.analysis)
          out += fmt::format(" loop={} const={} external={}", binding.analysis->is_in_binding_loop,
                             binding.analysis->is_const, binding.analysis->no_external_dependencies);
        out += "\n";
      }
      for (const auto& [name, record] : element->property_analysis)
        out += fmt::format("  {}.{} set={} derived={} read={} outside={} linked={}\n", element->id, name,
                           record.is_set, record.is_set_in_derived, record.is_read, record.is_read_externally,
                           record.is_linked);
      return 0;
    });
  });
  return out;
}

// The reports, the records and, without errors, the lowered program.
std::string build(const std::string& source, CompilerConfiguration config, bool summaries,
                  const fs::path& path = "/nonexistent-tarno-test/main.tarno") {
  config.binding_analysis_instance_summaries = summaries;
  CompiledSource compiled = i_tarno_compiler::testing::lower_source(source, std::nullopt, config, path);
  std::string out = i_tarno_compiler::testing::describe_diagnostics(compiled);
  if (compiled.document() == nullptr) return out;
  out += records(*compiled.document());
  if (!compiled.diag.has_errors()) out += testing::print_unit(lower_to_item_tree(*compiled.document(), config));
  return out;
}

void expect_same_build(const std::string& source, const CompilerConfiguration& config, const std::string& what,
                       const fs::path& path = "/nonexistent-tarno-test/main.tarno") {
  const std::string full = build(source, config, false, path);
  const std::string summarised = build(source, config, true, path);
  EXPECT_FALSE(full.empty()) << what;
  EXPECT_TRUE(full == summarised) << what << "\n--- every instance walked:\n"
                                  << full.substr(0, 4000) << "\n--- with summaries:\n"
                                  << summarised.substr(0, 4000);
}

CompilerConfiguration preview() { return tarno_bench::preview_configuration(); }

std::string read(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Instances whose walks reach outside in the ways a summary keeps, and in those it
// does not: a loop through one instance, a binding of one instance that reads, a
// two-way link to an instance's property, an animation inside the component, globals,
// nested components, a chain past the depth limit through instances.
const char* const kCases[] = {
    R"(component Inner inherits Rectangle {
    in property <int> v;
    out property <int> w: v + 1;
}
export component A inherits Window {
    a := Inner { v: 1; }
    b := Inner { v: 2; }
    c := Inner { v: c.w; }
    d := Inner { v: 3; }
    out property <int> total: a.w + b.w + c.w + d.w;
})",
    R"(component Inner inherits Rectangle {
    in property <int> v;
    in property <int> u: 5;
    out property <int> w: v + u;
}
export component A inherits Window {
    in property <int> n;
    a := Inner { v: 1; }
    b := Inner { v: n; }
    c := Inner { v: 2; u: 3; }
    d := Inner { }
    e := Inner { v: 4; }
    out property <int> total: a.w + b.w + c.w + d.w + e.w;
})",
    R"(global G { in-out property <int> g: 4; out property <int> h: g * 2; }
component Inner inherits Rectangle {
    in property <string> label;
    in-out property <int> value;
    preferred-width: G.h * 1px + label.character-count * 1px;
    Text { text: label; }
    animate background { duration: 100ms; }
}
export component A inherits Window {
    property <int> shared;
    VerticalLayout {
        Inner { label: "a"; }
        Inner { label: "b"; value <=> root.shared; }
        Inner { label: "c"; }
        x := Inner { label: "d"; height: self.preferred-width; }
        Inner { label: "e"; }
    }
})",
    R"(component Leaf inherits Rectangle {
    in property <length> size;
    preferred-height: size + 2px;
}
component Pair inherits Rectangle {
    in property <length> size;
    VerticalLayout { Leaf { size: root.size; } Leaf { size: 3px; } }
}
export component A inherits Window {
    VerticalLayout {
        Pair { size: 1px; }
        Pair { size: 2px; }
        p := Pair { size: p.preferred-height; }
        Pair { size: 4px; }
    }
})",
};

TEST(InstanceSummaries, TheBuildIsTheBuildThatWalksEveryInstance) {
  for (const char* source : kCases) {
    CompilerConfiguration config = preview();
    expect_same_build(source, config, source);
    config.inline_all_elements = true;
    expect_same_build(source, config, std::string("fully inlined:\n") + source);
  }
}

TEST(InstanceSummaries, TheRowsOfButtonsAreBuiltAsWalkingEachButton) {
  std::string rows = tarno_bench::rows_of_button_and_text();
  // A few rows show each way a row is met; the first row's text written as a sum.
  const std::size_t row_40 = rows.find("        Button { text: \"row 40\"");
  rows.erase(row_40, rows.rfind("    }\n}\n") - row_40);
  expect_same_build(rows, preview(), "rows");
  rows.replace(rows.find("\"row 0\""), 7, "\"ro\" + \"w 0\"");
  expect_same_build(rows, preview(), "rows with a sum");
}

TEST(InstanceSummaries, EveryWidgetAndTheExampleAreBuiltAsWalkingEachInstance) {
  for (const char* style : {"fluent", "material"}) {
    CompilerConfiguration config = preview();
    config.style = style;
    expect_same_build(tarno_bench::kGallery, config, style);
  }
  const fs::path main = fs::path(TARNO_EXAMPLES_DIR) / "todo" / "main.tarno";
  expect_same_build(read(main), preview(), "the example", main);
}

TEST(InstanceSummaries, TheRecordedCasesAreBuiltAsWalkingEachInstance) {
  const fs::path plain = TARNO_LLR_CASES_DIR;
  for (const fs::path& root : {plain, plain.parent_path() / "special_cases"})
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().extension() == ".tarno") expect_same_build(read(entry.path()), preview(), entry.path().string());
}

// 250 nested components in layouts: the chains through their instances come near
// the depth limit, where a summary is not read.
TEST(InstanceSummaries, ChainsNearTheDepthLimitAreBuiltAsWalkingEachInstance) {
  for (int depth : {120, 250, 300}) {
    std::string source;
    source += "component N0 inherits Rectangle { preferred-height: 1px; }\n";
    for (int i = 1; i <= depth; ++i)
      source += fmt::format("component N{} inherits Rectangle {{ VerticalLayout {{ N{} {{ }} }} }}\n", i, i - 1);
    source += fmt::format("export component A inherits Window {{ VerticalLayout {{ N{} {{ }} }} }}\n", depth);
    expect_same_build(source, preview(), fmt::format("depth {}", depth));
  }
}

}  // namespace
}  // namespace i_tarno_compiler::llr
