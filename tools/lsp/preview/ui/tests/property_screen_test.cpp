// The property editors in a real window on an X server: a value typed with
// real keys reaches the engine, and the row looks as it should, pixel for
// pixel against a small golden picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The editing UI's headers before X11's, whose macros (None) they would meet.
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/tests/ui_harness.h"
#include "lsp/preview/ui/ui_sources.h"

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "lsp/preview/ui/tests/screen_window.h"

#include <X11/keysym.h>

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_backend_desktop::Backend;
using i_tarno_backend_desktop::DesktopWindowAdapter;
using i_tarno_backend_desktop::testing::OnXServer;
using i_tarno_backend_desktop::testing::pump_until;
using i_tarno_backend_desktop::testing::with_desktop;
using i_tarno_backend_desktop::testing::XServer;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// Runs two editors in real desktop windows, sends them X key and pointer events, and reads the
// outcome from an `Api` callback or from the `PickerData` global. Each test sets its callbacks and
// starting values before the first frame, then lets the window settle and compares the picture,
// and only then sends input, which would change the pixels. Events from the X server arrive on
// their own time, so the backend is pumped or settled before a result is read. This helper
// supplies the list of units for the length row.
Value strings(std::vector<std::string> rows) {
  std::vector<Value> values;
  for (const auto& row : rows) values.push_back(Value::string(row));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(values))));
}

// The tests dereference `XServer::get()` directly, so they depend on the base fixture having a
// server running.
class PropertyScreen : public OnXServer {};

// A length row of the panel: Tab into its number field, 1, 2, Return.
TEST_F(PropertyScreen, TypingANumberSetsTheBindingAndTheRowMatchesItsPicture) {
  const tarno_interpreter::ComponentDefinition& harness =
      testing::case_definition("value-harness.tarno", "ValueHarness");
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    auto instance = harness.create(adapter);
    Api api(instance);
    std::vector<std::string> sent;
    api.on_set_code_binding([&](std::string uri, std::int32_t, std::int32_t, std::string name, std::string code) {
      sent.push_back(uri + " " + name + " " + code);
    });
    api.on_test_code_binding([](std::string, std::int32_t, std::int32_t, std::string, std::string) { return true; });
    // Starts from the harness's own record, so fields not set here keep their defaults. The unit
    // index is one of them: it stays at 0, which selects "px", and 12 is committed as "12px".
    Struct value = *instance.get_property("value")->get_if<Struct>();
    value.set_field("kind", Value::enumeration("PropertyValueKind", "Float"));
    value.set_field("value-float", Value::number(10));
    value.set_field("code", Value::string("10px"));
    value.set_field("visual-items", strings({"px", "cm", "mm", "in", "pt", "phx", "rem"}));
    ASSERT_TRUE(instance.set_property(
        "information", Value(Struct{{"name", Value::string("width")}, {"type-name", Value::string("length")},
                                    {"value", Value(value)}, {"display-priority", Value::number(0)}})));
    ASSERT_TRUE(instance.set_property(
        "element", tarno_interpreter::ValueConversion<ElementInformation>::to_value(
                       ElementInformation{"Main", "", 40, "file:///main.tarno", 1, "Rectangle"})));
    ASSERT_TRUE(instance.set_property("show-row", Value::boolean(true)));
    // The picture is compared pixel for pixel, so the size is fixed before the first frame.
    adapter->set_size(i_tarno_core::LogicalSize{200, 80});
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    auto settle = [&] { testing::settle(backend); };
    settle();

    EXPECT_TRUE(testing::shows_case_picture(*adapter, "length-row.png"));

    XServer& x = *XServer::get();
    const Window window = XServer::x_window(adapter->native_window()->sdl());
    // X sends key events to the window with the input focus, so the focus must have arrived before
    // the first key.
    x.focus(window);
    settle();
    // Tab enters the number field, the digits replace the 10 shown there, and Return commits. Each
    // key is released before the next is pressed.
    for (KeySym key : {XK_Tab, XK_1, XK_2, XK_Return}) {
      x.key(key, true);
      x.key(key, false);
    }
    ASSERT_TRUE(pump_until(backend, [&] { return !sent.empty(); }));
    // Comparing the whole list also shows that one commit was made, not one per digit.
    EXPECT_EQ(sent, std::vector<std::string>{"file:///main.tarno width 12px"});
    (void)adapter->window().hide();
  });
}

// The picker on screen: real presses in the field and on the hue track pick a
// colour, and the picker matches its picture.
TEST_F(PropertyScreen, PressingInThePickerPicksAColourAndThePickerMatchesItsPicture) {
  const tarno_interpreter::ComponentDefinition& harness =
      testing::case_definition("picker-harness.tarno", "PickerHarness");
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    auto instance = harness.create(adapter);
    // The buffer holds six hex digits and the closing null; the opacity is left out. The starting
    // colour below gives "2479f4".
    Api(instance).on_color_to_data([](Color c) {
      char hex[7];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red, c.green, c.blue);
      return Struct{{"hex", Value::string(hex)}};
    });
    // A blue with a hue of about 215 degrees, so the hue of 0 expected later can only come from
    // the press on the track.
    std::array<Value, 1> start{tarno_interpreter::ValueConversion<Color>::to_value(Color{0x24, 0x79, 0xf4, 255})};
    ASSERT_TRUE(instance.invoke_global("PickerData", "set-color", start));
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    auto settle = [&] { testing::settle(backend); };
    settle();
    EXPECT_TRUE(testing::shows_case_picture(*adapter, "color-picker.png"));

    XServer& x = *XServer::get();
    const Window window = XServer::x_window(adapter->native_window()->sdl());
    // The pointer's move, the press and the release are each handled before the next is sent, so
    // the press lands where the pointer already is.
    auto press_at = [&](int px, int py) {
      x.move_pointer(window, px, py);
      settle();
      x.button(1, true);
      settle();
      x.button(1, false);
      settle();
    };
    // A property that holds no number reads as -1, which none of the checks below accepts.
    auto number = [&](const char* name) { return instance.get_global_property("PickerData", name)->number_or(-1); };
    // The hue track's left cap is red; the field's right edge, half way down.
    press_at(16 + 4, 228);
    // The field starts at (16, 56). 207 of its 208 pixels across give the saturation, and 74 of
    // its 148 down give a value of 1 - 74/148 = 0.5.
    press_at(16 + 207, 56 + 74);
    EXPECT_NEAR(number("hue"), 0, 1e-6);
    EXPECT_NEAR(number("saturation"), 207 / 208.0, 1e-6);
    EXPECT_NEAR(number("value"), 0.5, 1e-6);
    // At hue 0 red takes the full value, and green and blue keep 1/208 of it: 127.5 / 208 is about
    // 0.61, which becomes 1.
    Color picked = *tarno_interpreter::ValueConversion<Color>::from_value(
        *instance.get_global_property("PickerData", "current-color"));
    // Value 0.5 is 127.5, which rounds down.
    EXPECT_EQ(picked, (Color{127, 1, 1, 255}));
    (void)adapter->window().hide();
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
