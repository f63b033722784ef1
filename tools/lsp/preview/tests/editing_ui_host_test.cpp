// The engine drives the real editing UI: a build shows the design in the UI's preview
// area and reports through the `Api` global.
#include "lsp/preview/editing_ui_host.h"

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/drain_with_builds.h"

namespace tarno_lsp::preview {
namespace {

namespace messages = i_tarno_live_preview::protocol::lsp_to_preview;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_live_preview::protocol::VersionedUrl;

TEST(EditingUiHost, ABuildShowsTheDesignInTheUisPreviewArea) {
  on_fresh_thread([] {
    auto platform = i_tarno_core::testing::TestPlatform::install();
    auto window = i_tarno_core::testing::TestWindowAdapter::make();
    auto created = ui::PreviewUi::create(window);
    ASSERT_TRUE(created) << created.error();
    auto host = std::make_shared<EditingUiHost>(std::move(*created));
    attach_editing_ui(host);
    const std::string url = "file:///editing-ui-host-test/main.tarno";
    lsp_to_preview(
        messages::SetContents{VersionedUrl{url, 1}, "export component Main inherits Window { Rectangle { } }"});
    lsp_to_preview(messages::ShowPreview{{url, std::nullopt}});
    for (int i = 0; i < 5; ++i) {
      platform->now += kReloadDelay;
      i_tarno_core::context::update_timers_and_animations();
      engine_testing::drain_with_builds(*platform);
    }
    std::optional<tarno_interpreter::ComponentInstance> shown = *borrow()->component_instance;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->definition().name(), "Main");
    const ui::Api api = host->preview_ui().api();
    EXPECT_FALSE(api.preview_area().is_empty());
    EXPECT_EQ(api.status_text(), "");
    EXPECT_EQ(api.diagnostic_summary(), ui::DiagnosticSummary::nothing);
    // The canvas took the request to bring the design forward: the focus is in it.
    EXPECT_FALSE(api.focus_preview());
    EXPECT_TRUE(window->window().inner().focus_item());
    EXPECT_TRUE(window->visible());

    lsp_to_preview(messages::SetContents{VersionedUrl{url, 2}, "export component Main { x: ; }"});
    for (int i = 0; i < 5; ++i) {
      platform->now += kReloadDelay;
      i_tarno_core::context::update_timers_and_animations();
      engine_testing::drain_with_builds(*platform);
    }
    EXPECT_EQ(api.diagnostic_summary(), ui::DiagnosticSummary::errors);
    EXPECT_GT(api.log_messages().row_count(), 0u);
    // As the preview does when its loop ends: a shown window keeps its tree.
    EXPECT_TRUE(host->hide_window());
  });
}

// A test window that counts the requests to raise it.
class RaisedWindow : public i_tarno_core::testing::TestWindowAdapter {
 public:
  static std::shared_ptr<RaisedWindow> make() {
    std::shared_ptr<RaisedWindow> adapter(new RaisedWindow);
    adapter->attach_window(adapter);
    return adapter;
  }
  tl::expected<void, i_tarno_core::context::PlatformError> bring_to_front() override {
    ++raises;
    if (fail_raise) return tl::unexpected(i_tarno_core::context::PlatformError::other("no window manager"));
    return {};
  }
  // As a window system without a manager takes a request: at once, as asked.
  void set_size(const i_tarno_core::window::SizeRequest& request) override {
    TestWindowAdapter::set_size(request);
    if (const auto* logical = std::get_if<i_tarno_core::LogicalSize>(&request))
      physical_size = {std::uint32_t(logical->width), std::uint32_t(logical->height)};
  }
  int raises = 0;
  bool fail_raise = false;
};

// A design shown anew raises the window when asked and grows it to the size the UI
// with the design prefers; a rebuild after an edit does neither, and the shown design
// shown or built again raises the window but leaves its size. A window larger than that
// (the user's) is never made smaller.
TEST(EditingUiHost, AShownDesignRaisesTheWindowAndSizesItARebuildDoesNot) {
  on_fresh_thread([] {
    auto platform = i_tarno_core::testing::TestPlatform::install();
    auto window = RaisedWindow::make();
    auto created = ui::PreviewUi::create(window);
    ASSERT_TRUE(created) << created.error();
    auto host = std::make_shared<EditingUiHost>(std::move(*created));
    attach_editing_ui(host);
    auto settle = [&] {
      for (int i = 0; i < 5; ++i) {
        platform->now += kReloadDelay;
        i_tarno_core::context::update_timers_and_animations();
        engine_testing::drain_with_builds(*platform);
      }
    };
    const std::string url = "file:///editing-ui-host-test/sized.tarno";
    lsp_to_preview(messages::SetContents{
        VersionedUrl{url, 1},
        "export component Main inherits Window { preferred-width: 900px; preferred-height: 700px; }"});
    lsp_to_preview(messages::ShowPreview{{url, std::nullopt}});
    settle();
    ASSERT_TRUE(*borrow()->component_instance);
    EXPECT_EQ(window->raises, 1);
    ASSERT_EQ(window->size_requests.size(), 1u);
    const auto* size = std::get_if<i_tarno_core::LogicalSize>(&window->size_requests[0]);
    ASSERT_NE(size, nullptr);
    // Wider and taller than the design: the editing UI lies around it.
    EXPECT_GE(size->width, 900);
    EXPECT_GE(size->height, 700);
    EXPECT_EQ(*size, i_tarno_core::window::WindowProperties(window->inner()).layout_constraints().preferred);

    lsp_to_preview(messages::SetContents{
        VersionedUrl{url, 2},
        "export component Main inherits Window { preferred-width: 500px; preferred-height: 400px; }"});
    settle();
    EXPECT_EQ(window->raises, 1);
    EXPECT_EQ(window->size_requests.size(), 1u);

    // Built again from disk, or shown again, the shown design leaves the window the size
    // it has (the panels opened or closed meanwhile would make it jump); a window that
    // cannot be raised still shows the design.
    lsp_to_preview(messages::InvalidateContents{url});
    settle();
    EXPECT_EQ(window->size_requests.size(), 1u);
    window->fail_raise = true;
    lsp_to_preview(messages::ShowPreview{{url, std::nullopt}});
    settle();
    EXPECT_EQ(window->raises, 2);
    EXPECT_EQ(window->size_requests.size(), 1u);
    EXPECT_TRUE(window->visible());
    // Another design shown anew that needs more room grows it again.
    const std::string other = "file:///editing-ui-host-test/other.tarno";
    lsp_to_preview(messages::SetContents{
        VersionedUrl{other, 1},
        "export component Other inherits Window { preferred-width: 1200px; preferred-height: 500px; }"});
    lsp_to_preview(messages::ShowPreview{{other, std::nullopt}});
    settle();
    ASSERT_EQ(window->size_requests.size(), 2u);
    size = std::get_if<i_tarno_core::LogicalSize>(&window->size_requests[1]);
    ASSERT_NE(size, nullptr);
    // Only as much as the new design asks: the height the window has is kept.
    EXPECT_GE(size->width, 1200);
    EXPECT_GE(size->height, 700);

    // The user makes the window larger than any design needs; a smaller design shown
    // anew leaves it so, where it made it shrink to the design.
    window->physical_size = {2000, 1500};
    const std::string small = "file:///editing-ui-host-test/small.tarno";
    lsp_to_preview(messages::SetContents{
        VersionedUrl{small, 1},
        "export component Small inherits Window { preferred-width: 300px; preferred-height: 200px; }"});
    lsp_to_preview(messages::ShowPreview{{small, std::nullopt}});
    settle();
    EXPECT_EQ(window->size_requests.size(), 2u);
    EXPECT_TRUE(host->hide_window());
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
