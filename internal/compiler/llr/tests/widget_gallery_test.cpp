// Every widget of the library, in every style, as a user writes it: the
// whole pipeline and the lowering must say nothing about code the user did
// not write.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/tests/compile_driver.h"
#include "gallery_document.h"

namespace i_tarno_compiler::llr {
namespace {

using i_tarno_compiler::testing::CompiledSource;

// Beside the benchmarks' gallery (whose imports it uses), the places users
// put widgets that the library's own bindings met badly: repeated rows of a
// list view inside a box, and text inputs in a plain layout.
constexpr const char* kPlaces = R"tarno(
export component Places inherits Window {
    in property <[string]> rows: ["a", "b"];
    VerticalBox {
        ListView { for row in rows: Text { text: row; } }
        ListView { for row in rows: HorizontalBox { Text { text: row; } Button { text: "x"; } } }
        HorizontalLayout {
            LineEdit { placeholder-text: "Name"; }
            TextEdit { text: "notes"; }
            SpinBox { value: 3; }
        }
    }
}
)tarno";

class WidgetGallery : public ::testing::TestWithParam<const char*> {};

// As a preview compiles: the required inlining only, which keeps library
// components apart and so meets their trees in more ways.
TEST_P(WidgetGallery, CompilesAndLowersWithoutAWord) {
  CompilerConfiguration config = tarno_bench::preview_configuration();
  config.style = GetParam();
  CompiledSource compiled =
      i_tarno_compiler::testing::lower_source(std::string(tarno_bench::kGallery) + kPlaces, std::nullopt, config);
  EXPECT_EQ(i_tarno_compiler::testing::describe_diagnostics(compiled), "");
  ASSERT_NE(compiled.document(), nullptr);
  const llr::CompilationUnit unit = lower_to_item_tree(*compiled.document(), config);
  EXPECT_EQ(unit.public_components.size(), 2u);
}

// The colour scheme of a style picks no other sources.
INSTANTIATE_TEST_SUITE_P(EveryStyle, WidgetGallery,
                         ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The example the README shows, in the default style.
TEST(ExampleProject, CompilesAndLowersWithoutAWord) {
  const std::filesystem::path main = std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo" / "main.tarno";
  std::ifstream file(main);
  std::stringstream source;
  source << file.rdbuf();
  ASSERT_FALSE(source.str().empty());
  const CompilerConfiguration config = tarno_bench::preview_configuration();
  CompiledSource compiled = i_tarno_compiler::testing::lower_source(source.str(), std::nullopt, config, main);
  EXPECT_EQ(i_tarno_compiler::testing::describe_diagnostics(compiled), "");
  ASSERT_NE(compiled.document(), nullptr);
  EXPECT_FALSE(lower_to_item_tree(*compiled.document(), config).public_components.empty());
}

}  // namespace
}  // namespace i_tarno_compiler::llr
