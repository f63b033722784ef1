// The date and time picker popups of each style close on Escape as their Cancel button
// closes them, wherever in the picker the keyboard went: after a click on a day or on the
// clock's face as well as right after they opened; their arrows work at once too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_compiler::SourcePath;
using i_tarno_core::LogicalPosition;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::window::WindowEvent;

// One run of a picker, shared by the Escape and the Tab tests. The click label is read through its
// first character, so it may be empty but not null.
struct Case {
  const char* style;
  const char* popup;
  // The accessible label of what is clicked before Escape; empty: nothing is.
  const char* clicked;
};

// GoogleTest finds this overload through the namespace of Case and uses it to name the parameter
// in its messages; without it the pointers would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.style << " " << c.popup << " " << (*c.clicked ? c.clicked : "(no click)");
}

std::string source_of(const Case& c) {
  // fmt reads single braces as placeholders, so the design's own braces are doubled. {0} is the
  // popup's name, used in the import and for the element, and {1} is an extra binding. Only the
  // date picker gets one: a fixed date keeps the month on show, and with it the labels to click,
  // independent of the day the test runs. Each cancel adds 1 to the counter, which tells a cancel
  // from any other way of closing.
  return fmt::format(R"tarno(
import {{ {0} }} from "std-widgets.tarno";
export component Main inherits Window {{
    width: 420px;
    height: 640px;
    out property <int> canceled;
    public function open() {{ picker.show(); }}
    picker := {0} {{
        x: 0px;
        y: 0px;
        {1}
        canceled => {{ root.canceled += 1; }}
    }}
}}
)tarno",
                     c.popup, std::string(c.popup) == "DatePickerPopup" ? "date: { year: 2026, month: 3, day: 14 };" : "");
}

// The first item of the tree and the trees below it, depth first, that carries the
// accessible label.
std::optional<item_tree::ItemRc> labelled(const item_tree::ItemTreeRc& tree, const std::string& label) {
  // An explicit stack takes the place of recursion.
  std::vector<item_tree::ItemRc> pending{item_tree::ItemRc(tree, 0)};
  while (!pending.empty()) {
    item_tree::ItemRc item = pending.back();
    pending.pop_back();
    i_tarno_core::string::SharedString text;
    // The call returns false for an item that has no label, so the text is compared only after it
    // succeeded.
    if (item.item_tree().vtable()->accessible_string_property(item.item_tree().borrow(), item.index(),
                                                    i_tarno_core::items::AccessibleTextProperty::label, text) &&
        text.as_str() == label)
      return item;
    std::vector<item_tree::ItemRc> children;
    for (auto child = item.first_child(); child; child = child->next_sibling()) children.push_back(*child);
    // Pushed in reverse, so the first child is popped first: with children A and B, A and all
    // below it are visited before B. This order decides which item is returned when two carry the
    // same label.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return std::nullopt;
}

class PickerEscape : public ::testing::TestWithParam<Case> {};

TEST_P(PickerEscape, EscapeCancelsWhereverThePickerHasTheKeyboard) {
  const Case& c = GetParam();
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration configuration;
    configuration.style = c.style;
    BuildResult result =
        build_from_source(source_of(c), SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
    // Errors are added as failures that don't stop the test, so all of them are reported before
    // the count below ends it. Warnings pass.
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    ASSERT_EQ(result.components.size(), 1u);
    // The same size as the window in the design.
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    ASSERT_TRUE(instance.invoke("open", {}));
    const auto& popups = adapter->window().inner().active_popups();
    ASSERT_EQ(popups.size(), 1u);
    if (*c.clicked) {
      // A frame makes the rows of the repetitions.
      const auto window_size = adapter->size();
      // One element per pixel, with the width passed on as the row length. The width is widened to
      // size_t before the multiplication, so the product isn't computed in a narrower type.
      std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(std::size_t{window_size.width} * window_size.height);
      (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, window_size.width);
      const std::optional<item_tree::ItemRc> target = labelled(popups[0]->component, c.clicked);
      ASSERT_TRUE(target) << "nothing labelled " << c.clicked;
      // The item's corner is mapped to window coordinates and half its size added, so the click
      // lands in its middle: a corner at (100, 200) with a size of 40 x 20 gives (120, 210). Only
      // the size is taken from the geometry, since the mapping already accounts for the position.
      const auto origin = target->map_to_native_window({0, 0});
      const auto size = target->geometry();
      const LogicalPosition at{origin.x + size.width / 2, origin.y + size.height / 2};
      adapter->window().dispatch_event({WindowEvent::PointerMoved{at}});
      adapter->window().dispatch_event({WindowEvent::PointerPressed{at}});
      adapter->window().dispatch_event({WindowEvent::PointerReleased{at}});
      // Without this check, a click that closed the picker by itself would make the later test for
      // no open popup pass with Escape doing nothing.
      ASSERT_EQ(popups.size(), 1u) << "the click closed the picker";
    }
    // Keys are sent as text; "\x1b" is the Escape character.
    adapter->window().dispatch_event({WindowEvent::KeyPressed{"\x1b"}});
    adapter->window().dispatch_event({WindowEvent::KeyReleased{"\x1b"}});
    EXPECT_TRUE(adapter->window().inner().active_popups().empty());
    // Exactly 1: the popup closed through its cancel path, and that path ran once.
    EXPECT_EQ(instance.get_property("canceled"), Value(1.0));
    // A window left shown keeps its tree alive.
    EXPECT_TRUE(adapter->window().inner().hide());
  });
}

// Six runs for each of the five styles, 30 in all: each picker untouched, after a click on a
// choice on its face, and after a click on another of its controls. Day 15 differs from the preset
// 14, so the click also changes the choice.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const char* style : {"fluent", "material", "cupertino", "cosmic", "qt"}) {
    all.push_back({style, "TimePickerPopup", ""});
    all.push_back({style, "TimePickerPopup", "2"});
    all.push_back({style, "TimePickerPopup", "Minute"});
    all.push_back({style, "DatePickerPopup", ""});
    all.push_back({style, "DatePickerPopup", "15"});
    all.push_back({style, "DatePickerPopup", "Next month"});
  }
  return all;
}

// ValuesIn copies the cases, so the temporary vector may go; the pointers inside refer to string
// literals, which last as long as the program.
INSTANTIATE_TEST_SUITE_P(Styles, PickerEscape, ::testing::ValuesIn(cases()));

// The arrow keys step the clock's hour and the calendar's day at once when the picker opens
// from the keyboard, with no click on the face first.
class PickerArrows : public ::testing::TestWithParam<const char*> {};

TEST_P(PickerArrows, ArrowsStepTheClockAndTheDaysRightAfterThePickerOpens) {
  // A picker with the binding that presets it, the keys to press and what must be shown
  // afterwards.
  struct Picker {
    const char* popup;
    const char* set;
    std::vector<const char*> keys;
    // The accessible label of what shows the choice, and its accessible value (none: the
    // label is the choice).
    const char* shown;
    const char* value;
  };
  // A key event carries text, so each arrow is given as the character that stands for that key.
  const char* right = "\xef\x9c\x83";
  const char* down = "\xef\x9c\x81";
  const char* left = "\xef\x9c\x82";
  // Hour 10 goes right three times to 13 and left once to 12; the 24-hour format gives the clock
  // an hour 13 to pass through. March 14 goes right to the 15th, then down one week to the 22nd, a
  // Sunday in 2026.
  const Picker pickers[] = {
      {"TimePickerPopup", "time: { hour: 10, minute: 48, second: 0 }; use-24-hour-format: true;", {right, right, right, left},
       "Hour", "12"},
      {"DatePickerPopup", "date: { year: 2026, month: 3, day: 14 };", {right, down}, "Sun, Mar 22", nullptr},
  };
  i_tarno_core::testing::use_test_fonts();
  for (const Picker& p : pickers) {
    SCOPED_TRACE(p.popup);
    // Each picker gets its own thread and platform. A failed ASSERT leaves only this lambda, so
    // the other picker is still tried.
    on_fresh_thread([&] {
      ASSERT_NE(TestPlatform::install(), nullptr);
      i_tarno_compiler::CompilerConfiguration configuration;
      configuration.style = GetParam();
      const std::string source = fmt::format(R"tarno(
import {{ {0} }} from "std-widgets.tarno";
export component Main inherits Window {{
    width: 420px;
    height: 640px;
    public function open() {{ picker.show(); }}
    picker := {0} {{
        x: 0px;
        y: 0px;
        {1}
    }}
}}
)tarno",
                                             p.popup, p.set);
      BuildResult result = build_from_source(source, SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
      for (const auto& diagnostic : result.diagnostics)
        if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
      ASSERT_EQ(result.components.size(), 1u);
      auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
      ComponentInstance instance = result.components.begin()->second.create(adapter);
      ASSERT_TRUE(adapter->window().inner().show());
      ASSERT_TRUE(instance.invoke("open", {}));
      const auto& popups = adapter->window().inner().active_popups();
      ASSERT_EQ(popups.size(), 1u);
      // Nothing is clicked and no frame is drawn before the keys, so they work only if opening the
      // picker gave it the keyboard.
      for (const char* key : p.keys) {
        adapter->window().dispatch_event({WindowEvent::KeyPressed{key}});
        adapter->window().dispatch_event({WindowEvent::KeyReleased{key}});
      }
      ASSERT_EQ(popups.size(), 1u);
      // Looked up after the keys, because for the date picker the label itself is the new choice
      // and doesn't depend on a separate value.
      const std::optional<item_tree::ItemRc> shown = labelled(popups[0]->component, p.shown);
      ASSERT_TRUE(shown) << "nothing labelled " << p.shown;
      // The clock's label, "Hour", stays the same whatever is chosen, so the hour has to be read
      // from the accessible value.
      if (p.value) {
        i_tarno_core::string::SharedString value;
        ASSERT_TRUE(shown->item_tree().vtable()->accessible_string_property(
            shown->item_tree().borrow(), shown->index(), i_tarno_core::items::AccessibleTextProperty::value, value));
        EXPECT_EQ(value.as_str(), p.value);
      }
      EXPECT_TRUE(adapter->window().inner().hide());
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, PickerArrows, ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"));

}  // namespace
}  // namespace tarno_interpreter

namespace tarno_interpreter {
namespace {

// Every stop Tab reaches in the date and time pickers shows that it has the keyboard: the
// picture with the focus there differs from the one with the focus taken away. Tab keeps the
// keyboard in the picker: Escape cancels after a round. The qt style's buttons are the
// platform's, which take no keys and show nothing here, so only the round is checked there.
class PickerTab : public ::testing::TestWithParam<Case> {};

// Presses Tab until the focus is back at the first stop. At each stop it draws one frame with the
// focus and one without, and compares them.
TEST_P(PickerTab, EveryStopTabReachesShowsTheFocus) {
  const Case& c = GetParam();
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration configuration;
    configuration.style = c.style;
    BuildResult result =
        build_from_source(source_of(c), SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    ASSERT_EQ(result.components.size(), 1u);
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    ASSERT_TRUE(instance.invoke("open", {}));
    const auto window_size = adapter->size();
    // Draws the whole window and flattens it to four bytes per pixel, so that two frames can be
    // compared as plain vectors.
    const auto frame = [&] {
      std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(std::size_t{window_size.width} *
                                                                           window_size.height);
      (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, window_size.width);
      std::vector<std::uint8_t> bytes;
      bytes.reserve(pixels.size() * 4);
      for (const auto& p : pixels) bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
      return bytes;
    };
    (void)frame();
    const bool platform_buttons = std::string(c.style) == "qt";
    std::optional<item_tree::ItemRc> first;
    int stops = 0;
    // The limit ends the walk even if the focus never comes back to the first stop.
    for (int press = 0; press < 40; ++press) {
      adapter->window().dispatch_event({WindowEvent::KeyPressed{"\t"}});
      adapter->window().dispatch_event({WindowEvent::KeyReleased{"\t"}});
      ASSERT_EQ(adapter->window().inner().active_popups().size(), 1u) << "Tab closed the picker";
      const std::optional<item_tree::ItemRc> focused = adapter->window().inner().focus_item();
      ASSERT_TRUE(focused) << "Tab left nothing with the keyboard, after " << stops << " stops";
      // Leaves before counting, so the first stop counts once: with stops A, B and C, the fourth
      // press finds A again and the count stays at 3.
      if (first && *focused == *first) break;
      if (!first) first = focused;
      ++stops;
      // The order matters: the frame with the focus is taken first, then the focus is removed for
      // the second frame, so that nothing but the focus changes between them.
      const std::vector<std::uint8_t> shown = frame();
      adapter->window().inner().set_focus_item(*focused, false, i_tarno_core::items::FocusReason::programmatic);
      const std::vector<std::uint8_t> without = frame();
      const auto origin = focused->map_to_native_window({0, 0});
      const auto size = focused->geometry();
      // The position and size in the message tell which stop failed, as the items have no names
      // here.
      EXPECT_TRUE(platform_buttons || shown != without) << "stop " << stops << " at (" << origin.x << ", " << origin.y << ") " << size.width
                                << " x " << size.height << " shows no focus";
      // The focus is given back to the same item, so the next Tab goes on from there. Left without
      // it, the walk would not continue from this stop.
      adapter->window().inner().set_focus_item(*focused, true, i_tarno_core::items::FocusReason::tab_navigation);
    }
    if (!platform_buttons) {
      // A single stop would mean that Tab doesn't move through the picker at all.
      EXPECT_GT(stops, 1);
    }
    // The focus has been taken away and given back many times by now, so this also shows that the
    // keyboard still reaches the picker.
    adapter->window().dispatch_event({WindowEvent::KeyPressed{"\x1b"}});
    adapter->window().dispatch_event({WindowEvent::KeyReleased{"\x1b"}});
    EXPECT_TRUE(adapter->window().inner().active_popups().empty());
    EXPECT_EQ(instance.get_property("canceled"), Value(1.0));
    EXPECT_TRUE(adapter->window().inner().hide());
  });
}

// Ten runs, each style with each picker; the click label stays empty because the Tab test clicks
// nothing.
std::vector<Case> tab_cases() {
  std::vector<Case> all;
  for (const char* style : {"fluent", "material", "cupertino", "cosmic", "qt"})
    for (const char* popup : {"TimePickerPopup", "DatePickerPopup"}) all.push_back({style, popup, ""});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Styles, PickerTab, ::testing::ValuesIn(tab_cases()));

}  // namespace
}  // namespace tarno_interpreter
