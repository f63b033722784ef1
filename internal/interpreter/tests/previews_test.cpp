// Every example project and a gallery of every widget in every style build for preview
// without a word and run as live instances under the test platform.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_walks.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "gallery_document.h"
#include "interpreter/api.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// The errors and warnings, but those saying that a platform's own widget stands as an
// empty item when `native_widgets` (no such platform is installed here).
std::string problems(const BuildResult& result, bool native_widgets = false) {
  std::string out;
  for (const auto& diagnostic : result.diagnostics) {
    if (diagnostic.level != i_tarno_compiler::DiagnosticLevel::Error &&
        diagnostic.level != i_tarno_compiler::DiagnosticLevel::Warning)
      continue;
    if (native_widgets && diagnostic.message.starts_with("The native item 'Native") &&
        diagnostic.message.ends_with("' is not available in the preview; an empty item stands in for it"))
      continue;
    out += diagnostic.to_string() + "\n";
  }
  return out;
}

// Instantiates every component of the build, with its lazily made rows, in a window; no
// binding meets itself on the way.
void run_every_component(const BuildResult& result) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    std::vector<std::string> logged;
    i_tarno_core::context::current_context()->set_log_message_handler(
        [&](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message.text); });
    for (const auto& [name, definition] : result.components) {
      SCOPED_TRACE(name);
      auto adapter = TestWindowAdapter::make();
      ComponentInstance instance = definition.create(adapter);
      EXPECT_TRUE(i_tarno_core::item_tree::ItemTreeRc::ptr_eq(adapter->inner().try_component(), instance.item_tree()));
      adapter->inner().ensure_tree_instantiated();
      for (const PublicMember& member : definition.properties_and_callbacks())
        if (member.visibility != i_tarno_compiler::PropertyVisibility::Private)
          (void)instance.get_property(member.name);
      // A frame: every item's geometry, layout and drawing is evaluated.
      i_tarno_core::testing::RecordingRenderer renderer;
      renderer.window_inner = &adapter->inner();
      i_tarno_core::item_rendering::render_item_children(renderer, instance.item_tree(), -1, {});
    }
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Recursion detected"), 0) << ::testing::PrintToString(logged);
  });
}

TEST(Previews, EveryExampleProjectRuns) {
  for (const auto& entry : std::filesystem::directory_iterator(TARNO_EXAMPLES_DIR)) {
    const std::filesystem::path main = entry.path() / "main.tarno";
    if (!std::filesystem::exists(main)) continue;
    SCOPED_TRACE(main.string());
    std::ifstream file(main);
    std::stringstream text;
    text << file.rdbuf();
    BuildResult result = build_from_source(text.str(), SourcePath::file(main), {});
    EXPECT_EQ(problems(result), "");
    ASSERT_FALSE(result.components.empty());
    run_every_component(result);
  }
}

class WidgetGallery : public ::testing::TestWithParam<const char*> {};

TEST_P(WidgetGallery, EveryWidgetRuns) {
  i_tarno_compiler::CompilerConfiguration config;
  config.style = GetParam();
  BuildResult result =
      build_from_source(tarno_bench::kGallery, SourcePath::file("/nonexistent-tarno-test/gallery.tarno"), config);
  // The qt style draws with the platform's own widgets.
  EXPECT_EQ(problems(result, std::string_view(GetParam()) == "qt"), "");
  ASSERT_EQ(result.components.count("Gallery"), 1u);
  run_every_component(result);
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, WidgetGallery,
                         ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt", "native"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
