// The preview window on a real X server through the desktop backend and the
// software renderer: what it shows with the panels shown and hidden, pixel
// for pixel against small golden pictures.
#include <gtest/gtest.h>

#include <string>

// The editing UI's headers before X11's, whose macros (None) they would meet.
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/ui_sources.h"

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/context/tarno_context.h"
#include "core/testing/golden_picture.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_backend_desktop::Backend;
using i_tarno_backend_desktop::DesktopWindowAdapter;
using i_tarno_backend_desktop::testing::OnXServer;
using i_tarno_backend_desktop::testing::pump_until;
using i_tarno_backend_desktop::testing::with_desktop;

constexpr float kWidth = 800, kHeight = 500;

struct ScreenCase {
  const char* name;
  PreviewUserSettings settings;
  bool errors = false;
  bool show_preview_ui = true;
};

class PreviewUiScreen : public OnXServer, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PreviewUiScreen, MatchesItsPicture) {
  const ScreenCase& c = GetParam();
  static const UiBuild build = compile_preview_ui();
  ASSERT_TRUE(build.root);
  with_desktop([&](Backend& backend) {
    auto created = backend.create_window_adapter();
    ASSERT_TRUE(created) << created.error().to_string();
    auto adapter = std::static_pointer_cast<DesktopWindowAdapter>(*created);
    auto ui = PreviewUi::create_from(*build.root, adapter);
    ASSERT_TRUE(ui) << ui.error();
    ui->apply_user_settings(c.settings);
    ui->api().set_show_preview_ui(c.show_preview_ui);
    if (c.errors) ui->api().set_diagnostic_summary(DiagnosticSummary::errors);
    ui->api().push_log_message({"file:///main.tarno", "unknown property 'colour'", 3, 7, LogMessageLevel::Error});
    adapter->set_size(i_tarno_core::LogicalSize{kWidth, kHeight});
    ASSERT_TRUE(adapter->window().show());
    auto& glue = static_cast<i_tarno_backend_desktop::DesktopSoftwareRenderer&>(adapter->glue());
    ASSERT_TRUE(pump_until(backend, [&] { return glue.presented_frames() > 0; }));
    // Let the change handlers and the frames after them settle.
    for (int i = 0; i < 5; ++i) {
      i_tarno_core::context::current_context()->update_timers_and_animations();
      ASSERT_TRUE(pump_until(backend, [] { return false; }, std::chrono::milliseconds(20)) || true);
    }
    auto snapshot = adapter->renderer().take_snapshot();
    ASSERT_TRUE(snapshot) << snapshot.error().to_string();
    EXPECT_TRUE(i_tarno_core::testing::matches_golden_png(
        std::string(TARNO_PREVIEW_UI_CASES) + "/" + c.name + ".png", snapshot->size.width, snapshot->size.height,
        std::span<const std::uint8_t>(snapshot->pixels.get(), snapshot->size.width * snapshot->size.height * 4)));
    (void)adapter->window().hide();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PreviewUiScreen,
    ::testing::Values(ScreenCase{"panels-hidden", {}},
                      ScreenCase{"panels-shown", {false, true, true, true, true, true}},
                      ScreenCase{"properties-and-console", {false, false, true, false, false, true}},
                      ScreenCase{"out-of-date", {}, true},
                      ScreenCase{"without-editing-ui", {false, true, true, true, true, true}, false, false}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) {
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

// The console's rectangle in the window, found by its element in the root's source.
tarno_interpreter::HighlightedRect console_rect(const PreviewUi& ui) {
  std::string_view source = *ui_file(kRootSource);
  const std::size_t at = source.find("console := ConsolePanel") + std::string_view("console := ").size();
  auto rects = ui.instance().component_positions(ui_path(kRootSource), static_cast<std::uint32_t>(at));
  return rects.empty() ? tarno_interpreter::HighlightedRect{} : rects[0];
}

using ConsoleOnScreen = OnXServer;

// The real pointer on the bar's top edge: up enlarges the open console and
// the size stays after the release; far down closes it during the drag.
TEST_F(ConsoleOnScreen, ThePointerDragsTheConsolesEdge) {
  static const UiBuild build = compile_preview_ui();
  ASSERT_TRUE(build.root);
  with_desktop([&](Backend& backend) {
    auto created = backend.create_window_adapter();
    ASSERT_TRUE(created) << created.error().to_string();
    auto adapter = std::static_pointer_cast<DesktopWindowAdapter>(*created);
    auto ui = PreviewUi::create_from(*build.root, adapter);
    ASSERT_TRUE(ui) << ui.error();
    ui->apply_user_settings({false, false, false, false, false, true});
    adapter->set_size(i_tarno_core::LogicalSize{kWidth, kHeight});
    ASSERT_TRUE(adapter->window().show());
    auto& glue = static_cast<i_tarno_backend_desktop::DesktopSoftwareRenderer&>(adapter->glue());
    ASSERT_TRUE(pump_until(backend, [&] { return glue.presented_frames() > 0; }));
    auto settle = [&](int rounds = 3) {
      for (int i = 0; i < rounds; ++i) {
        i_tarno_core::context::current_context()->update_timers_and_animations();
        pump_until(backend, [] { return false; }, std::chrono::milliseconds(30));
      }
    };
    settle();
    ASSERT_EQ(console_rect(*ui).height, 56 + 120);
    auto& x = *i_tarno_backend_desktop::testing::XServer::get();
    const Window target = i_tarno_backend_desktop::testing::XServer::x_window(adapter->native_window()->sdl());
    auto drag = [&](int step, int count) {
      const int px = 400;
      int py = static_cast<int>(console_rect(*ui).y) + 2;
      x.move_pointer(target, px, py);
      settle(1);
      x.button(1, true);
      settle(1);
      for (int i = 0; i < count; ++i) {
        py += step;
        x.move_pointer(target, px, py);
        settle(1);
      }
      x.button(1, false);
      settle();
    };
    drag(-10, 6);
    EXPECT_TRUE(ui->show_console());
    EXPECT_EQ(console_rect(*ui).height, 56 + 180);
    drag(20, 12);
    EXPECT_FALSE(ui->show_console());
    EXPECT_EQ(console_rect(*ui).height, 28);
    (void)adapter->window().hide();
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
