// Tooltips of interpreted designs: shown after the pointer rested on their area, hidden as
// soon as it leaves it, for another item, a popup over it or out of the window, also when
// the design is embedded in a host window through a component container, as the editing
// UI embeds the previewed design.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/timers/timer.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/container_documents.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::LogicalPosition;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using i_tarno_core::window::WindowEvent;

constexpr const char* kHost = R"tarno(
export component Host inherits Window {
    width: 200px;
    height: 100px;
    in property <component-factory> design;
    TouchArea { }
    ComponentContainer {
        x: 10px;
        y: 20px;
        width: 120px;
        height: 60px;
        component-factory: design;
    }
}
)tarno";

// A click on the area opens a popup over it; the tooltip lies above the touch area, as a
// button's does.
constexpr const char* kDesign = R"tarno(
export component Design inherits Window {
    width: 200px;
    height: 100px;
    Rectangle {
        x: 10px;
        y: 10px;
        width: 50px;
        height: 30px;
        TouchArea {
            clicked => { picker.show(); }
        }
        Tooltip { text: @markdown("Opens the pickers"); }
        picker := PopupWindow {
            x: 0px;
            y: 0px;
            width: 50px;
            height: 30px;
            Rectangle { background: #102030; }
        }
    }
}
)tarno";

struct Leave {
  const char* how;
  std::vector<WindowEvent> events;
};

// Rests the pointer at `on` (in the window) until the tooltip shows, then leaves as each
// case does: the tooltip is gone at once and stays gone.
void check_tooltip_hides(TestWindowAdapter& adapter, i_tarno_core::testing::TestPlatformState& platform,
                         LogicalPosition on, const std::vector<Leave>& cases) {
  auto& window = adapter.inner();
  auto rest = [&] {
    platform.now += std::chrono::milliseconds(600);
    i_tarno_core::timers::update_timers(platform.now);
  };
  for (const Leave& c : cases) {
    SCOPED_TRACE(c.how);
    adapter.window().dispatch_event({WindowEvent::PointerMoved{on}});
    rest();
    ASSERT_EQ(window.active_popups().size(), 1u) << "no tooltip shown";
    const auto tooltip = window.active_popups().front()->component;
    for (const WindowEvent& event : c.events) adapter.window().dispatch_event(event);
    auto shows_tooltip = [&] {
      for (const auto& popup : window.active_popups())
        if (i_tarno_core::item_tree::ItemTreeRc::ptr_eq(popup->component, tooltip)) return true;
      return false;
    };
    EXPECT_FALSE(shows_tooltip());
    rest();
    EXPECT_FALSE(shows_tooltip());
  }
}

TEST(Tooltips, ATooltipHidesWhenThePointerLeavesItsArea) {
  const ComponentDefinition design = container_definition(kDesign, "Design");
  on_fresh_thread([&] {
    auto platform = TestPlatform::install();
    ASSERT_NE(platform, nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = design.create(adapter);
    // The popup case comes last: the popup stays open.
    check_tooltip_hides(*adapter, *platform, {20, 15},
                        {
                            {"elsewhere in the window", {WindowEvent{WindowEvent::PointerMoved{{100, 70}}}}},
                            {"out of the window", {WindowEvent{WindowEvent::PointerExited{}}}},
                            {"onto the popup a click opened",
                             {WindowEvent{WindowEvent::PointerPressed{{20, 15}}},
                              WindowEvent{WindowEvent::PointerReleased{{20, 15}}},
                              WindowEvent{WindowEvent::PointerMoved{{22, 16}}}}},
                        });
  });
}

TEST(Tooltips, AnEmbeddedDesignsTooltipHidesWhenThePointerLeavesIt) {
  const ComponentDefinition host_definition = container_definition(kHost, "Host");
  const ComponentDefinition design = container_definition(kDesign, "Design");
  on_fresh_thread([&] {
    auto platform = TestPlatform::install();
    ASSERT_NE(platform, nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance host = host_definition.create(adapter);
    std::vector<ComponentInstance> made;
    ASSERT_TRUE(host.set_property("design", embedding_factory(made, design)));
    check_tooltip_hides(*adapter, *platform, {30, 35},
                        {
                            {"to the host around the design", {WindowEvent{WindowEvent::PointerMoved{{150, 90}}}}},
                            {"to the design's empty part", {WindowEvent{WindowEvent::PointerMoved{{100, 70}}}}},
                            {"out of the window", {WindowEvent{WindowEvent::PointerExited{}}}},
                        });
  });
}

}  // namespace
}  // namespace tarno_interpreter
