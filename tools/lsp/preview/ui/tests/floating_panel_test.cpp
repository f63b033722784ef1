// The floating panel frame alone in a window: dragged by its background it
// stays inside the window, a shrinking window pushes it back in, a press on it
// takes the keyboard focus from its fields, and its close button closes once;
// the colour picker is one such panel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::items::AccessibleRole;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Value;
using testing::Harness;

constexpr const char* kFloatingPanelHarness = R"tarno(
import { Api, WindowGlobal } from "api.tarno";
import { LineEdit } from "std-widgets.tarno";
import { FloatingPanel } from "floating-panel.tarno";
export { Api }
component Panel inherits FloatingPanel {
    out property <bool> field-focused: field.has-focus;
    title: "Edit Values";
    width: 200px;
    height: 100px;
    field := LineEdit { x: 20px; y: 50px; width: 160px; height: 32px; }
}
export component Harness inherits Window {
    out property <length> panel-x: panel.x;
    out property <length> panel-y: panel.y;
    out property <bool> field-focused: panel.field-focused;
    out property <int> closes: 0;
    changed width => { WindowGlobal.window-width = self.width; }
    changed height => { WindowGlobal.window-height = self.height; }
    panel := Panel {
        x: 100px;
        y: 50px;
        close => { root.closes += 1; }
    }
}
)tarno";

struct PanelDragCase {
  const char* name;
  float window_width;
  float dx, dy;
  float x, y;
};

class FloatingPanelDrag : public ::testing::TestWithParam<PanelDragCase> {};

// The panel follows the grab point and stops at the window's edges.
TEST_P(FloatingPanelDrag, StaysInsideTheWindow) {
  const PanelDragCase& c = GetParam();
  on_fresh_thread([&] {
    Harness harness(kFloatingPanelHarness, c.window_width, 400);
    harness.dispatch(WindowEvent::Resized{{c.window_width, 400}});
    harness.advance();
    // Grab the panel's background below the field, at (110, 140) of the window.
    const i_tarno_core::LogicalPosition grab{110, 140};
    harness.pointer().drag(grab, {grab.x + c.dx, grab.y + c.dy});
    EXPECT_EQ(harness.number("panel-x"), c.x);
    EXPECT_EQ(harness.number("panel-y"), c.y);
  });
}

INSTANTIATE_TEST_SUITE_P(Drags, FloatingPanelDrag,
                         ::testing::Values(PanelDragCase{"Within", 600, 30.4f, -20.6f, 130, 29},
                                           PanelDragCase{"ExactlyToTheCorner", 600, -100, -50, 0, 0},
                                           PanelDragCase{"PastTheLeftAndTop", 600, -300, -300, 0, 0},
                                           PanelDragCase{"PastTheRightAndBottom", 600, 900, 900, 400, 300},
                                           PanelDragCase{"WindowNarrowerThanThePanel", 150, 10, 0, -50, 50}),
                         [](const ::testing::TestParamInfo<PanelDragCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FloatingPanel, AShrinkingWindowPushesItBackIn) {
  on_fresh_thread([] {
    Harness harness(kFloatingPanelHarness, 600, 400);
    harness.dispatch(WindowEvent::Resized{{250, 120}});
    harness.advance();
    EXPECT_EQ(harness.number("panel-x"), 50);
    EXPECT_EQ(harness.number("panel-y"), 20);
    // Growing never moves it; narrower than the panel puts it at 0.
    harness.dispatch(WindowEvent::Resized{{800, 600}});
    harness.advance();
    EXPECT_EQ(harness.number("panel-x"), 50);
    harness.dispatch(WindowEvent::Resized{{150, 90}});
    harness.advance();
    EXPECT_EQ(harness.number("panel-x"), 0);
    EXPECT_EQ(harness.number("panel-y"), 0);
  });
}

TEST(FloatingPanel, APressOnTheBackgroundTakesTheFocus) {
  on_fresh_thread([] {
    Harness harness(kFloatingPanelHarness, 600, 400);
    harness.click({200, 116});
    EXPECT_EQ(harness.get("field-focused"), Value::boolean(true));
    harness.click({110, 140});
    EXPECT_EQ(harness.get("field-focused"), Value::boolean(false));
  });
}

TEST(FloatingPanel, TheCloseButtonClosesOnce) {
  on_fresh_thread([] {
    Harness harness(kFloatingPanelHarness, 600, 400);
    // The 25px button 5px from the right edge, 7.5px from the top.
    harness.click({100 + 200 - 30 + 12, 50 + 7.5f + 12});
    EXPECT_EQ(harness.number("closes"), 1);
    EXPECT_TRUE(harness.shows("Edit Values"));
  });
}

constexpr const char* kPickerHarness = R"tarno(
import { Api, WindowGlobal } from "api.tarno";
import { ColorPicker } from "color-picker.tarno";
import { PickerData, PickerTab } from "picker-data.tarno";
export { Api }
export component Harness inherits Window {
    out property <length> picker-x: picker.x;
    out property <length> picker-y: picker.y;
    out property <length> picker-height: picker.height;
    out property <string> tab: PickerData.current-tab == PickerTab.color ? "color" : "other";
    out property <int> closes: 0;
    changed width => { WindowGlobal.window-width = self.width; }
    changed height => { WindowGlobal.window-height = self.height; }
    picker := ColorPicker {
        x: 16px;
        y: 16px;
        close => { root.closes += 1; }
    }
}
)tarno";

// The picker is the same panel: its header between the tabs and the close
// button drags it, inside the window, and its close button still closes.
TEST(FloatingPanel, TheColourPickerIsDraggedByItsHeader) {
  on_fresh_thread([] {
    Harness harness(kPickerHarness, 600, 500);
    harness.dispatch(WindowEvent::Resized{{600, 500}});
    harness.advance();
    const i_tarno_core::LogicalPosition grab{16 + 160, 16 + 20};
    harness.pointer().press(grab);
    harness.pointer().glide({grab.x + 100, grab.y + 40});
    harness.pointer().glide({grab.x + 500, grab.y + 50});
    harness.pointer().release();
    harness.advance();
    EXPECT_EQ(harness.number("picker-x"), 600 - 240);
    EXPECT_EQ(harness.number("picker-y"), 16 + 50);
    // Nothing under the grab point reacted: the tab is unchanged.
    EXPECT_EQ(harness.get("tab"), Value::string("color"));
    // The close button, 5px from the panel's right edge, at its new place.
    harness.click({600 - 30 + 12, 16 + 50 + 7.5f + 12});
    EXPECT_EQ(harness.number("closes"), 1);
  });
}

TEST(FloatingPanel, AShrinkingWindowPushesThePickerBackIn) {
  on_fresh_thread([] {
    Harness harness(kPickerHarness, 600, 500);
    harness.dispatch(WindowEvent::Resized{{200, 500}});
    harness.advance();
    EXPECT_EQ(harness.number("picker-x"), 0);
    const double height = harness.number("picker-height");
    ASSERT_GT(height, 100);
    harness.dispatch(WindowEvent::Resized{{200, static_cast<float>(16 + height - 10)}});
    harness.advance();
    EXPECT_EQ(harness.number("picker-y"), 6);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
