// Real input: XTest events through the X server, SDL, the backend's translation and the
// run-time window, to the handlers of hand-built items.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/input_items/input_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using core::items::FocusScope;
using core::items::TouchArea;

// What the touch area's handlers saw, in order of arrival. Scrolls are kept apart, so a comparison
// of the events covers only moves and buttons.
struct PointerRecord {
  std::vector<std::string> events;
  std::vector<std::pair<float, float>> scrolls;
};

// A window of 100 × 80 with a touch area over all of it.
struct TouchWindow {
  // Declared before the window, so it is destroyed after it: the handlers that write here go
  // first.
  PointerRecord record;
  std::uint32_t area = 0;
  std::unique_ptr<ShownWindow> shown;

  // The handlers keep `this` and a reference to the item in the tree, so the object must stay
  // where it was built while the window lives.
  explicit TouchWindow(Backend& backend) {
    shown = std::make_unique<ShownWindow>(backend, 100, 80, [&](core::testing::ItemsTree& t) {
      area = t.add<TouchArea>(0, {0, 0, 100, 80});
      TouchArea& touch = t.item<TouchArea>(area);
      touch.enabled.set(true);
      touch.moved.set_handler([this, &touch] {
        record.events.push_back(fmt::format("moved {} {}", touch.mouse_x.get().value, touch.mouse_y.get().value));
      });
      touch.pointer_event.set_handler([this, &touch](core::input::PointerEvent event) {
        // Other kinds of pointer event leave no record. The text gives the button as its enum's
        // number and the place as the item knows it at that moment, as in "down 1 at 10 10".
        if (event.kind == core::items::PointerEventKind::down || event.kind == core::items::PointerEventKind::up)
          record.events.push_back(fmt::format("{} {} at {} {}", event.kind == core::items::PointerEventKind::down ? "down" : "up",
                                              static_cast<int>(event.button), touch.mouse_x.get().value,
                                              touch.mouse_y.get().value));
      });
      touch.scroll_event.set_handler([this](core::input::PointerScrollEvent event) {
        record.scrolls.emplace_back(event.delta_x, event.delta_y);
        return core::items::EventResult::accept;
      });
    });
  }
};

using DesktopInput = OnXServer;

// The press is handled by itself first; then two moves and the release are queued together, so the
// backend meets both moves before it can deliver either.
TEST_F(DesktopInput, PointerMovesAreCoalescedAndDeliveredBeforeTheNextButton) {
  with_desktop([](Backend& backend) {
    TouchWindow window(backend);
    ASSERT_TRUE(pump_until(backend, [&] { return window.shown->on_screen(); }));
    XServer& x = *XServer::get();
    const Window target = window.shown->x_window();
    x.move_pointer(target, 10, 10);
    // A condition that is never true pumps the loop for the whole 50 ms. Here the pointer's
    // arrival is handled before the press; with no button held it leaves no "moved" in the record.
    pump_until(backend, [] { return false; }, 50ms);
    x.button(1, true);
    // The press must have arrived before the moves are sent, or it would wait in the same queue as
    // they do.
    ASSERT_TRUE(pump_until(backend, [&] { return !window.record.events.empty(); }));
    x.move_pointer(target, 20, 15);
    x.move_pointer(target, 30, 25);
    x.button(1, false);
    // Returns once the X server has processed the requests, so the moves and the release are all
    // under way before the loop is pumped again.
    XSync(x.display(), False);
    ASSERT_TRUE(pump_until(backend, [&] { return window.record.events.size() >= 3; }));
    // Time for a surplus event, such as a move to 20 15, to arrive and fail the exact comparison.
    pump_until(backend, [] { return false; }, 50ms);
    // One move, at the second position, then the release there.
    EXPECT_EQ(window.record.events, (std::vector<std::string>{"down 1 at 10 10", "moved 30 25", "up 1 at 30 25"}));
  });
}

TEST_F(DesktopInput, WheelLinesBecomeSixtyLogicalPixels) {
  with_desktop([](Backend& backend) {
    TouchWindow window(backend);
    ASSERT_TRUE(pump_until(backend, [&] { return window.shown->on_screen(); }));
    XServer& x = *XServer::get();
    x.move_pointer(window.shown->x_window(), 50, 40);
    // X reports a wheel step as a press and release of button 4 (up) or 5 (down).
    x.button(4, true);
    x.button(4, false);
    x.button(5, true);
    x.button(5, false);
    ASSERT_TRUE(pump_until(backend, [&] { return window.record.scrolls.size() >= 2; }));
    // The up step comes first as +60, the down step as -60, and neither scrolls sideways.
    EXPECT_EQ(window.record.scrolls, (std::vector<std::pair<float, float>>{{0, 60}, {0, -60}}));
  });
}

// `control` runs parallel to `pressed`: entry i tells whether Control was held at press i.
// Releases record no modifier.
struct KeyRecord {
  std::vector<std::string> pressed, released;
  std::vector<bool> control;
};

// Keeps printable ASCII and writes any other byte as \x and two hex digits, so a line feed becomes
// \x0a. Reading the bytes as unsigned keeps those of UTF-8 text within 80 to ff.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

TEST_F(DesktopInput, KeysCarryTheirTextUnderEachModifier) {
  with_desktop([](Backend& backend) {
    KeyRecord record;
    std::uint32_t scope = 0;
    ShownWindow shown(backend, 60, 40, [&](core::testing::ItemsTree& t) {
      scope = t.add<FocusScope>(0, {0, 0, 60, 40});
      FocusScope& focus = t.item<FocusScope>(scope);
      focus.enabled.set(true);
      focus.key_pressed.set_handler([&](core::input::KeyEvent event) {
        // Both lists grow on each press, which keeps their indices in step.
        record.pressed.push_back(escaped(event.text.as_str()));
        record.control.push_back(event.modifiers.control);
        return core::items::EventResult::accept;
      });
      focus.key_released.set_handler([&](core::input::KeyEvent event) {
        record.released.push_back(escaped(event.text.as_str()));
        return core::items::EventResult::accept;
      });
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // Two focuses are needed: this one picks the item inside the window, and the X focus below
    // brings the server's key events to the window.
    shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, scope), true,
                                                   core::items::FocusReason::programmatic);
    XServer& x = *XServer::get();
    x.move_pointer(shown.x_window(), 5, 5);
    x.focus(shown.x_window());
    pump_until(backend, [] { return false; }, 100ms);
    // Nothing is pumped between taps, so the whole sequence queues up and its order is tested too.
    auto tap = [&](KeySym key) {
      x.key(key, true);
      x.key(key, false);
    };
    tap(XK_a);
    x.key(XK_Shift_L, true);
    tap(XK_a);
    x.key(XK_Shift_L, false);
    x.key(XK_Control_L, true);
    tap(XK_a);
    x.key(XK_Control_L, false);
    tap(XK_Shift_R);
    tap(XK_Return);
    tap(XK_F1);
    tap(XK_Left);
    // The second tap turns the lock off again on the server. Neither tap may reach the handlers:
    // the nine expected entries are the keys before them.
    tap(XK_Caps_Lock);
    tap(XK_Caps_Lock);
    ASSERT_TRUE(pump_until(backend, [&] { return record.released.size() >= 9; }))
        << "pressed: " << fmt::format("{}", fmt::join(record.pressed, " ")) << "; released: "
        << fmt::format("{}", fmt::join(record.released, " "));
    // Leaves time for an unexpected text, from Caps Lock for instance, to show up.
    pump_until(backend, [] { return false; }, 50ms);
    // Shift turns the second letter into "A", while Control leaves the third as plain "a" and
    // shows only in the modifiers.
    EXPECT_EQ(record.pressed, (std::vector<std::string>{"a", "\\x10", "A", "\\x11", "a", "\\x15", "\\x0a", "\\xef\\x9c\\x84",
                                                        "\\xef\\x9c\\x82"}));
    // Differs from the presses in order: a held modifier is released after its letter, so "A"
    // comes before \x10.
    EXPECT_EQ(record.released, (std::vector<std::string>{"a", "A", "\\x10", "a", "\\x11", "\\x15", "\\x0a", "\\xef\\x9c\\x84",
                                                         "\\xef\\x9c\\x82"}));
    ASSERT_EQ(record.control.size(), 9u);
    // Entry 4 is the third letter, after a, Shift, A and Control.
    EXPECT_TRUE(record.control[4]) << "Control+A arrives with Control held";
    EXPECT_FALSE(record.control[0]);
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
