// Every example project and a gallery of every widget in every style build for preview
// without a word and run as live instances under the test platform; the gallery also in a
// window of the software renderer, with the text measured in real fonts.
#include <algorithm>
#include <chrono>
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
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "gallery_document.h"
#include "interpreter/api.h"
#include "renderers/software/tests/software_window.h"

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

// What the thread's context logs from now on.
std::vector<std::string>& log_messages() {
  static thread_local std::vector<std::string> logged;
  i_tarno_core::context::current_context()->set_log_message_handler(
      [](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message.text); });
  return logged;
}

// Instantiates every component of the build, with its lazily made rows, in a window; no
// binding meets itself on the way.
void run_every_component(const BuildResult& result) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    const std::vector<std::string>& logged = log_messages();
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

// In every style the preview offers.
TEST(Previews, EveryExampleProjectRuns) {
  for (const auto& entry : std::filesystem::directory_iterator(TARNO_EXAMPLES_DIR)) {
    const std::filesystem::path main = entry.path() / "main.tarno";
    if (!std::filesystem::exists(main)) continue;
    SCOPED_TRACE(main.string());
    std::ifstream file(main);
    std::stringstream text;
    text << file.rdbuf();
    for (const char* style : {"fluent", "material", "cupertino", "cosmic", "qt"}) {
      SCOPED_TRACE(style);
      i_tarno_compiler::CompilerConfiguration config;
      config.style = style;
      BuildResult result = build_from_source(text.str(), SourcePath::file(main), config);
      EXPECT_EQ(problems(result, std::string_view(style) == "qt"), "");
      ASSERT_FALSE(result.components.empty());
      run_every_component(result);
    }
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

// Where the items of the tree `root` with accessible role `role` are, in window coordinates,
// with their accessible labels.
std::vector<std::pair<std::string, i_tarno_core::LogicalRect>> items_of_role(
    const i_tarno_core::item_tree::ItemTreeRc& root, i_tarno_core::items::AccessibleRole role) {
  std::vector<std::pair<std::string, i_tarno_core::LogicalRect>> found;
  std::vector<i_tarno_core::item_tree::ItemRc> stack{i_tarno_core::item_tree::ItemRc(root, 0)};
  while (!stack.empty()) {
    const i_tarno_core::item_tree::ItemRc item = stack.back();
    stack.pop_back();
    if (auto sibling = item.next_sibling()) stack.push_back(*sibling);
    if (auto child = item.first_child()) stack.push_back(*child);
    const i_tarno_core::item_tree::ItemTreeVTable& vtable = *item.item_tree().vtable();
    if (vtable.accessible_role(item.item_tree().borrow(), item.index()) != role) continue;
    i_tarno_core::string::SharedString label;
    (void)vtable.accessible_string_property(item.item_tree().borrow(), item.index(),
                                            i_tarno_core::items::AccessibleTextProperty::label, label);
    found.emplace_back(std::string(label.as_str()), item.absolute_clip_rect_and_geometry().geometry);
  }
  return found;
}

// The gallery as a user meets it: text laid out in real fonts, frames drawn at scale 1 and 2,
// the window resized, each tab clicked in turn and then the button that opens the pickers. Widgets
// whose size follows measured text take other branches than under a renderer that
// measures nothing.
TEST_P(WidgetGallery, EveryWidgetRunsWithRealTextInAResizedWindow) {
  i_tarno_compiler::CompilerConfiguration config = tarno_bench::preview_configuration();
  config.style = GetParam();
  BuildResult result =
      build_from_source(tarno_bench::kGallery, SourcePath::file("/nonexistent-tarno-test/gallery.tarno"), config);
  ASSERT_EQ(result.components.count("Gallery"), 1u);
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([&] {
    const std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = TestPlatform::install();
    ASSERT_NE(platform, nullptr);
    const std::vector<std::string>& logged = log_messages();
    using i_tarno_core::item_rendering::PhysicalSize;
    // On a display of scale 2 every length the widgets compare is rounded on another grid.
    for (const float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(scale);
      auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({400, 900});
      ComponentInstance instance = result.components.at("Gallery").create(adapter);
      adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::ScaleFactorChanged{scale}});
      ASSERT_TRUE(adapter->window().inner().show());
      std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels;
      auto frame = [&] {
        const PhysicalSize size = adapter->size();
        pixels.assign(std::size_t{size.width} * size.height, {});
        (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, size.width);
      };
      // Each event a second after the last: animations end and tooltips come.
      auto dispatch = [&](i_tarno_core::window::WindowEvent event) {
        adapter->window().dispatch_event(event);
        platform->now += std::chrono::seconds(1);
        i_tarno_core::context::current_context()->update_timers_and_animations();
        frame();
      };
      adapter->resize({400, 900});
      frame();
      for (PhysicalSize size : {PhysicalSize{640, 480}, PhysicalSize{260, 1400}, PhysicalSize{400, 900}}) {
        adapter->resize(size);
        frame();
      }
      auto click = [&](const i_tarno_core::LogicalRect& rect) {
        const i_tarno_core::LogicalPosition centre{rect.x + rect.width / 2, rect.y + rect.height / 2};
        dispatch({i_tarno_core::window::WindowEvent::PointerMoved{centre}});
        dispatch({i_tarno_core::window::WindowEvent::PointerPressed{centre}});
        dispatch({i_tarno_core::window::WindowEvent::PointerReleased{centre}});
      };
      const auto tabs = items_of_role(instance.item_tree(), i_tarno_core::items::AccessibleRole::tab);
      // The qt style's widgets are native items, which stand empty in the preview.
      const bool native_widgets = std::string_view(GetParam()) == "qt";
      if (!native_widgets) {
        EXPECT_EQ(tabs.size(), 3u);
      }
      for (const auto& tab : tabs) click(tab.second);
      for (const auto& [label, rect] : items_of_role(instance.item_tree(), i_tarno_core::items::AccessibleRole::button))
        if (label == "Button") click(rect);
      if (!native_widgets) {
        EXPECT_FALSE(adapter->window().inner().active_popups().empty());
      }
      adapter->resize({300, 700});
      frame();
      // A shown window keeps its design alive.
      EXPECT_TRUE(adapter->window().inner().hide());
    }
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Recursion detected"), 0) << ::testing::PrintToString(logged);
  });
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, WidgetGallery,
                         ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt", "native"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
