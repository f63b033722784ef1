// Sources under cases/ and the unit the lowering makes of each after the full
// pipeline, printed in the .txt file beside it. A leading line
// "// full inlining: off" keeps the sub-components the configuration would
// otherwise inline; "// debug information: on" asks for debug records;
// "// experimental: NAME" enables an experimental feature.
// TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the diff before
// committing it).
#include "compiler/llr/lower_to_item_tree.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/optim_passes/remove_unused.h"
#include "compiler/llr/tests/long_chains.h"
#include "compiler/llr/tests/print_unit.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/test_directory.h"
#include "gallery_document.h"
#include "helpers/testing/expected_file.h"

namespace i_tarno_compiler::llr {
namespace {

namespace fs = std::filesystem;
using i_tarno_compiler::testing::CompiledSource;
using i_tarno_compiler::testing::describe_diagnostics;
using i_tarno_compiler::testing::lower_source;

CompilerConfiguration config_of(std::string_view source) {
  CompilerConfiguration config;
  while (source.starts_with("// ")) {
    std::string_view line = source.substr(0, source.find('\n'));
    source.remove_prefix(std::min(source.size(), line.size() + 1));
    if (line == "// full inlining: off") config.inline_all_elements = false;
    if (line == "// debug information: on") config.debug_info = true;
    constexpr std::string_view kExperimental = "// experimental: ";
    if (line.starts_with(kExperimental)) {
      auto feature = feature_from_name(line.substr(kExperimental.size()));
      if (feature) config.experimental_features |= feature_bit(*feature);
    }
  }
  return config;
}

bool is_library_global(const Component& component) {
  return component.node && component.node->source_file() &&
         component.node->source_file()->path().kind() == SourcePath::Kind::Builtin;
}

// The diagnostics, then the printed unit unless one of them is an error.
std::string lowered_text(std::string source) {
  CompilerConfiguration config = config_of(source);
  CompiledSource compiled = lower_source(std::move(source), std::nullopt, config);
  std::string diagnostics = describe_diagnostics(compiled);
  if (compiled.diag.has_errors()) return diagnostics;
  std::vector<bool> hidden;
  for (const auto& global : compiled.document()->used_types.globals) hidden.push_back(is_library_global(*global));
  auto unit = lower_to_item_tree(*compiled.document(), config);
  std::string printed = testing::print_unit(unit, hidden);
  // Every member left is used: removing the unused ones again changes nothing.
  llr::remove_unused(unit);
  EXPECT_EQ(testing::print_unit(unit, hidden), printed);
  return diagnostics + printed;
}

// Cases that need an experimental feature, or that the pipeline rejects,
// live beside the others, so that walks over every plain case need not know
// the options.
TEST(LowerToItemTreeCases, EachCaseLowersAsRecorded) {
  const fs::path plain = TARNO_LLR_CASES_DIR;
  for (const fs::path& root : {plain, plain.parent_path() / "special_cases"}) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.path().extension() != ".tarno") continue;
      ++count;
      SCOPED_TRACE(entry.path().string());
      tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"),
                                 lowered_text(tarno_testing::read_file(entry.path())));
    }
    EXPECT_GT(count, 0) << "no cases found under " << root;
  }
}

// Lowering a document the pipeline accepted; stops the test on a diagnostic
// error.
llr::CompilationUnit lower(std::string source) {
  CompiledSource compiled = lower_source(std::move(source));
  EXPECT_FALSE(compiled.diag.has_errors()) << describe_diagnostics(compiled);
  return lower_to_item_tree(*compiled.document(), {});
}

std::string repeated(std::string_view text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// In the bindings of declared properties: those of native items take what
// the widget library inlines into them.
std::size_t count_nodes(const llr::CompilationUnit& unit, bool (*counted)(const llr::Expression&)) {
  std::size_t count = 0;
  unit.for_each_sub_components(
      [&](llr::SubComponentIdx, const llr::SubComponent& sub_component, const llr::EvaluationContext&) {
        for (const auto& [target, binding] : sub_component.property_init) {
          const auto& member = std::get<llr::MemberReference::Relative>(target.value).local_reference.reference;
          if (std::holds_alternative<llr::LocalMemberIndex::Native>(member.value)) continue;
          binding.expression.borrow().visit_recursive([&](const llr::Expression& node) { count += counted(node); });
        }
      });
  return count;
}

TEST(LowerToItemTree, LongChainsLowerAlongTheirLongSide) {
  using X = llr::Expression;
  auto sum = lower("export component App inherits Window { in property <float> f; out property <float> sum: f" +
                   repeated(" + f", 30000) + "; }");
  EXPECT_EQ(count_nodes(sum, [](const X& node) {
              const auto* binary = node.get_if<X::BinaryExpression>();
              return binary != nullptr && binary->op == U'+';
            }),
            30000u);

  CompiledSource ladder = testing::lowered_ladder(10000);
  ASSERT_FALSE(ladder.diag.has_errors()) << describe_diagnostics(ladder);
  auto unit = lower_to_item_tree(*ladder.document(), {});
  EXPECT_EQ(count_nodes(unit, [](const X& node) { return node.get_if<X::Condition>() != nullptr; }), 10000u);
}

// A preview builds from a copy of a loader that has only checked the
// document and its library; the pipeline then runs on the copy, whose
// library bindings hold the copier's references, registered nowhere. Those
// name the members the registered ones do: the lowering must map them, not
// stop at the first map keyed by the registered reference that misses.
TEST(LowerToItemTree, ReferencesACopyOfTheLibraryHoldsAreMapped) {
  // The button's bindings read the style's palette, a global.
  const std::string source =
      "import { Button, CheckBox } from \"std-widgets.tarno\";\n"
      "export component App inherits Window { VerticalLayout { Button { text: \"Go\"; } CheckBox {} } }";
  for (const CompilerConfiguration& config : {CompilerConfiguration{}, tarno_bench::preview_configuration()}) {
    const auto path = SourcePath::file("/nonexistent-tarno-test/main.tarno");
    BuildDiagnostics diag;
    TypeLoader checked(config, passes::run_import_passes, diag);
    checked.run(checked.load_file(path, source, false, diag));
    std::unique_ptr<TypeLoader> copy = Snapshotter().snapshot_type_loader(checked);
    copy->invalidate_document(path);
    RunPasses pipeline = [](Document& document, TypeLoader& loader, BuildDiagnostics& diag, bool keep_raw) {
      return passes::run_passes(document, loader, diag, keep_raw);
    };
    copy->run(copy->load_root_file(path, source, false, diag, pipeline));
    ASSERT_FALSE(diag.has_errors());
    ASSERT_NE(copy->get_document(path), nullptr);
    auto unit = lower_to_item_tree(*copy->get_document(path), config);
    // The palette's members are the global's, read by the button's parts.
    ASSERT_FALSE(unit.globals.empty());
    EXPECT_NE(testing::print_unit(unit).find("PropertyReference(Global {"), std::string::npos);
  }
}

// The references registered on the elements of the lowered components.
std::size_t registered_references(const Document& document) {
  std::size_t count = 0;
  auto add = [&count](const ComponentRc& component) {
    recurse_elem_including_sub_components<bool>(component, false, [&count](const ElementRc& element, const bool&) {
      count += element->named_references.size();
      return false;
    });
  };
  for (const auto& component : document.used_types.sub_components) add(component);
  for (const auto& component : document.used_types.globals) add(component);
  for (const auto& component : document.components) add(component);
  return count;
}

// Lowering reads the document: lowering it again registers nothing more.
TEST(LowerToItemTree, LoweringAgainRegistersNoReference) {
  for (const CompilerConfiguration& config : {CompilerConfiguration{}, tarno_bench::preview_configuration()}) {
    CompiledSource gallery = lower_source(tarno_bench::kGallery, std::nullopt, config);
    ASSERT_FALSE(gallery.diag.has_errors()) << describe_diagnostics(gallery);
    const std::string first = testing::print_unit(lower_to_item_tree(*gallery.document(), config));
    const std::size_t registered = registered_references(*gallery.document());
    EXPECT_EQ(testing::print_unit(lower_to_item_tree(*gallery.document(), config)), first);
    EXPECT_EQ(registered_references(*gallery.document()), registered);
  }
}

// Three components of one name, two imported under others, make three
// sub-components named alike: the first keeps the name, the others are
// numbered in their order. The public component's name is an identifier,
// whose "_" reads as "-", so it never meets theirs.
class LowerToItemTreeNames : public i_tarno_compiler::testing::TestDirectory {};

TEST_F(LowerToItemTreeNames, ClashingSubComponentNamesAreNumberedInOrder) {
  for (const char* file : {"a.tarno", "b.tarno"}) {
    std::ofstream(dir_ / file) << "export component X inherits Rectangle { in property <int> v; x: v * 1px; }\n";
  }
  const std::string main =
      "import { X as A } from \"a.tarno\";\nimport { X as B } from \"b.tarno\";\n"
      "component X inherits Rectangle { in property <int> w; y: w * 1px; }\n"
      "export component X_root-1 inherits Window { in property <int> n; X { w: n; } A { v: n; } B { v: n; } }\n";
  CompilerConfiguration config;
  config.inline_all_elements = false;
  CompiledSource compiled = lower_source(main, std::nullopt, config, dir_ / "main.tarno");
  ASSERT_FALSE(compiled.diag.has_errors()) << describe_diagnostics(compiled);
  const auto unit = lower_to_item_tree(*compiled.document(), config);
  std::vector<std::string> names;
  for (const auto& sub_component : unit.sub_components) names.push_back(sub_component.name);
  EXPECT_EQ(names, (std::vector<std::string>{"X_root-1", "X_root-1_2", "X_root-1_3", "X-root-1"}));
}

}  // namespace
}  // namespace i_tarno_compiler::llr
