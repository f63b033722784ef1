// The colour picker headless: its state global's colour maths, the field and
// sliders under the pointer, the hex and opacity entry, the recent colours and
// Apply, and the tabs; the engine's side is played through `Api`.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/tests/ui_harness.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// Colours cross into the interpreter as a generic Value. The conversion goes through
// ValueConversion in both directions, so what `current` reads back can be compared with what was
// set.
Value color_value(Color c) { return tarno_interpreter::ValueConversion<Color>::to_value(c); }

// The fixture shared by the tests: it owns the window, plays the engine's side through `api` and
// logs what the picker sends. The handlers registered in the constructor capture `this`, so a
// Picker must stay where it was built and must not be copied or moved.
struct Picker : testing::PlatformWindow {
  Api api{instance};
  std::vector<Color> recent;  // the engine's list, newest first
  // One entry per written binding, the property name and the code joined by a space. Where a test
  // sets no edited property the name is empty, which is why expected entries such as " #ff0000"
  // start with a space.
  std::vector<std::string> codes;

  Picker() : PlatformWindow(testing::case_definition("picker-harness.tarno", "PickerHarness")) {
    testing::answer_colors(api);
    answer_keyboard_moves(api);
    // The engine's list: newest first, no duplicates, at most nine.
    api.on_add_recent_color([this](Color c) {
      // Erasing before inserting moves a repeated colour to the front: with blue, red in the list,
      // applying red gives red, blue. Cutting to nine after the insert drops the oldest.
      std::erase(recent, c);
      recent.insert(recent.begin(), c);
      if (recent.size() > 9) recent.resize(9);
      std::vector<Value> rows;
      for (Color r : recent) rows.push_back(color_value(r));
      // The picker gets a new model holding the whole list at each change, so `recent` and what
      // the swatches show stay equal.
      api.set_recent_colors(i_tarno_core::model::VecModel<Value>::make(std::move(rows)));
    });
    api.on_set_code_binding([this](std::string, std::int32_t, std::int32_t, std::string property, std::string code) {
      codes.push_back(property + " " + code);
    });
    // The tests' coordinates are absolute and rest on this 240px width: with 16px margins the
    // field and the tracks are 208px wide, from x 16 to 224. Another size would move the pieces
    // away from the clicks.
    adapter->window().dispatch_event({WindowEvent::Resized{{240, 400}}});
    advance();
  }

  // The property must exist in PickerData, as the result is dereferenced unchecked. A misspelt
  // name does not give a default.
  Value data(std::string_view name) const { return *instance.get_global_property("PickerData", name); }
  // A property that holds no number reads as -1, a value that none of the expectations use, so a
  // wrong type shows up as a failed comparison.
  double number(std::string_view name) const { return data(name).number_or(-1); }
  // The assertion leaves only this helper when it fails, not the calling test. The `advance` gives
  // the picker its turn to react before the test reads anything back.
  void set_data(std::string_view name, Value value) {
    ASSERT_TRUE(instance.set_global_property("PickerData", name, std::move(value)));
    advance();
  }
  // This is the colour the picker computes from hue, saturation, value and opacity, not the one
  // handed to `set_color`. Opacity is a whole percent there, so an alpha of 128 becomes 50% and
  // comes back as 127.
  Color current() const {
    return *tarno_interpreter::ValueConversion<Color>::from_value(data("current-color"));
  }
  void set_color(Color c) {
    std::array<Value, 1> arguments{color_value(c)};
    ASSERT_TRUE(instance.invoke_global("PickerData", "set-color", arguments));
    advance();
  }

  // The picker edits the simulation data's readable and writable value `name`.
  void edit_simulation_data(const char* name) {
    // Both properties have to be set for a write to go to the simulation data. Callers wrap this
    // method in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here returns from the helper and
    // would let the test run on.
    ASSERT_TRUE(instance.set_global_property("WindowManager", "edit-mode",
                                             Value::enumeration("PropertyWidgetMode", "preview-data")));
    ASSERT_TRUE(instance.set_global_property(
        "WindowManager", "edited-preview-data",
        Value(Struct{{"name", Value::string(name)}, {"has-getter", Value::boolean(true)},
                     {"has-setter", Value::boolean(true)}, {"edit-mode", Value::number(0)}})));
    advance();
  }

  void press(float x, float y) { pointer.press({x, y}); }
  void move(float x, float y) { pointer.move({x, y}); }
  void release() { pointer.release(); }
  void click(float x, float y) { pointer.click({x, y}); }
  // One key event is sent per byte, so the text must be ASCII. A key coded in several bytes, like
  // the arrow in `to_end`, has to go to `key` whole.
  void type(const std::string& text) {
    for (char c : text) key(std::string(1, c));
  }
  // A click leaves the cursor where it lands; this puts it after the text.
  void to_end() {
    // Ten presses outnumber the characters of the texts edited here; a full hex colour with its
    // hash has nine. Presses beyond the end leave the cursor at the end.
    for (int i = 0; i < 10; ++i) key("\xEF\x9C\x83");  // U+F703, right
  }
};

// Opacity is cut to a whole percent, not rounded: 191 of 255 is 74.9% and gives 74, and 1 of 255
// gives 0. For {10, 20, 30} the largest channel is 30 and the spread 20, so saturation is 20 / 30,
// value 30 / 255 and hue 60 * (4 - 10 / 20) = 210. A grey has no spread, and its hue and
// saturation are 0.
TEST(PickerData, SetColorSplitsAColourIntoHueSaturationValueAndOpacity) {
  struct Case {
    Color color;
    double hue, saturation, value, alpha;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, 0, 1, 1, 100},
      {{255, 0, 128, 255}, 329.88, 1, 1, 100},
      {{0, 0, 0, 255}, 0, 0, 0, 100},
      {{128, 128, 128, 128}, 0, 0, 128 / 255.0, 50},
      {{0, 255, 0, 191}, 120, 1, 1, 74},
      {{10, 20, 30, 1}, 210, 20 / 30.0, 30 / 255.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {}", c.color.red, c.color.green, c.color.blue, c.color.alpha));
    // Each case builds its own Picker on its own thread, so a colour set by one case cannot carry
    // over into the next.
    on_fresh_thread([&] {
      Picker p;
      p.set_color(c.color);
      EXPECT_NEAR(p.number("hue"), c.hue, 0.01);
      EXPECT_NEAR(p.number("saturation"), c.saturation, 1e-5);
      EXPECT_NEAR(p.number("value"), c.value, 1e-5);
      EXPECT_EQ(p.number("alpha"), c.alpha);
    });
  }
}

// Where the pieces lie with the colour tab shown: the 40px header, the field
// at (16, 56), the hue and opacity tracks, the entry row, the recent colours.
constexpr float kFieldX = 16, kFieldY = 56, kHueY = 228, kOpacityY = 256, kRecentY = 330;

TEST(ColorArea, PressAndDragSetSaturationAndValue) {
  on_fresh_thread([] {
    Picker p;
    // Saturation grows with x over 208px and value falls with y over 148px: 104 / 208 is 0.5 and 1
    // - 37 / 148 is 0.75.
    p.press(kFieldX + 104, kFieldY + 37);
    EXPECT_NEAR(p.number("saturation"), 0.5, 1e-6);
    EXPECT_NEAR(p.number("value"), 0.75, 1e-6);
    // The lowest row inside the field is 147, so value is 1 - 147 / 148 and does not quite reach
    // 0. A y of 148 would already lie outside and be ignored.
    p.move(kFieldX + 52, kFieldY + 148 - 1);
    EXPECT_NEAR(p.number("saturation"), 0.25, 1e-6);
    EXPECT_NEAR(p.number("value"), 1 / 148.0, 1e-6);
    // Outside the field nothing changes; back inside it follows again.
    p.move(kFieldX + 300, kFieldY + 200);
    EXPECT_NEAR(p.number("saturation"), 0.25, 1e-6);
    // The top left corner is saturation 0 and value 1, which is white at whatever hue. The drag is
    // still active here, as the button has been held since the press.
    p.move(kFieldX, kFieldY);
    EXPECT_NEAR(p.number("saturation"), 0, 1e-6);
    EXPECT_NEAR(p.number("value"), 1, 1e-6);
    p.release();
    // The colour follows from the four values.
    p.set_data("hue", Value::number(0));
    // Dragging in the field sets neither hue nor opacity, so both are given here before the full
    // colour is compared.
    p.set_data("alpha", Value::number(100));
    EXPECT_EQ(p.current(), (Color{255, 255, 255, 255}));
  });
}

// The ends of each track are inset by 8px, which leaves 192px for the range. At 9px the hue is 1 /
// 192 of 359, and the opacity of 0.52% becomes 1, while `set-color` would cut it to 0. At 104px
// the fraction is 96 / 192, so hue is 179.5 and opacity 50. The click at 4px lies before the range
// and gives 0.
TEST(ColorArea, TheTracksSetHueAndOpacity) {
  struct Case {
    float x;
    double hue, alpha;
  };
  const Case cases[] = {{kFieldX + 4, 0, 0}, {kFieldX + 9, 359 / 192.0, 1}, {kFieldX + 104, 179.5, 50},
                        {kFieldX + 200, 359, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    on_fresh_thread([&] {
      Picker p;
      p.click(c.x, kHueY);
      EXPECT_NEAR(p.number("hue"), c.hue, 1e-4);
      p.click(c.x, kOpacityY);
      EXPECT_EQ(p.number("alpha"), c.alpha);
    });
  }
}

// The hue track differs from the field, which ignores the pointer outside it. The move to 150px
// gives a hue of about 265.5; the next one lies past the right end and 30px lower, and still takes
// the hue to 359.
TEST(ColorArea, AReleaseBeyondTheHueTrackSnapsToItsEnd) {
  on_fresh_thread([] {
    Picker p;
    p.press(kFieldX + 104, kHueY);
    p.move(kFieldX + 150, kHueY);
    p.move(kFieldX + 230, kHueY + 30);
    p.release();
    EXPECT_NEAR(p.number("hue"), 359, 1e-4);
  });
}

// The hex text to hue, saturation, value and, with eight digits, opacity.
TEST(ColorEntryRow, TheHexTextSetsTheColour) {
  struct Case {
    const char* typed;
    double hue, saturation, value, alpha;
  };
  // The colour before typing is blue at 40%, so a hue of 240 means the text was refused, as with a
  // typed hash or five digits. Short forms double each digit: f80 is ff8800, with hue 60 * 136 /
  // 255 = 32. The fourth digit of f808 leaves the opacity at 40, whereas the last two of FF000040
  // set it: 64 / 255 is 25%.
  const Case cases[] = {
      {"00ff00", 120, 1, 1, 40},      {"ff8000", 60 * 128 / 255.0, 1, 1, 40}, {"f80", 32, 1, 1, 40},
      {"f808", 32, 1, 1, 40},          {"FF000040", 0, 1, 1, 25},               {"808080", 0, 0, 128 / 255.0, 40},
      {"#ff0000", 240, 1, 1, 40},      {"12345", 240, 1, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      Picker p;
      // An alpha of 102 is exactly 40%, so the cases without eight digits can show that the
      // opacity is kept.
      p.set_color({0, 0, 255, 102});
      // The hex text is the first stop of the Tab key. Reaching it by key and not by a click means
      // `to_end` is not needed before deleting.
      p.key("\t");
      // Nine backspaces cover a hash and eight digits. Those left over find an empty field and do
      // nothing.
      p.type(std::string(9, '\x08'));
      p.type(c.typed);
      p.key("\n");
      EXPECT_NEAR(p.number("hue"), c.hue, 0.01);
      EXPECT_NEAR(p.number("saturation"), c.saturation, 1e-5);
      EXPECT_NEAR(p.number("value"), c.value, 1e-5);
      EXPECT_EQ(p.number("alpha"), c.alpha);
    });
  }
}

TEST(ColorEntryRow, TheOpacityFieldIsClampedAndCommittedOnReturn) {
  struct Case {
    const char* typed;
    double alpha;
  };
  // The text is limited to 0 to 100 on commit, so 1000 gives 100, and an empty field counts as 0
  // and does not restore the old value.
  const Case cases[] = {{"75", 75}, {"1000", 100}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      Picker p;
      p.set_color({0, 0, 255, 255});
      // The first Tab reaches the hex text, the second the opacity field.
      p.key("\t");
      p.key("\t");
      p.type(std::string(4, '\x08'));
      p.type(c.typed);
      // Typing alone commits nothing.
      EXPECT_EQ(p.number("alpha"), 100);
      p.key("\n");
      EXPECT_EQ(p.number("alpha"), c.alpha);
    });
  }
}

// Apply remembers the colour and writes its text; the row shows the list
// newest first, without duplicates, nine at most, and a swatch loads its colour.
TEST(RecentColors, ApplyKeepsThemInOrderAndASwatchLoadsOne) {
  on_fresh_thread([] {
    Picker p;
    // Three Tabs lead past the hex text and the opacity field to Apply, and the space presses it.
    // The later calls start with the focus on Apply and need three Tabs again, so this relies on
    // the tab order having exactly three stops. Another focusable control in the colour tab would
    // break the count.
    auto apply = [&](Color c) {
      p.set_color(c);
      p.key("\t");
      p.key("\t");
      p.key("\t");
      p.key(" ");
    };
    // Red comes twice with another colour between, so the second time has to move it to the front
    // of the list instead of adding a third entry. The written codes are a plain log and keep
    // both.
    apply({255, 0, 0, 255});
    apply({0, 0, 255, 128});
    apply({255, 0, 0, 255});
    // Opacity 50% is alpha 127: the picker keeps whole percents.
    ASSERT_EQ(p.recent, (std::vector<Color>{{255, 0, 0, 255}, {0, 0, 255, 127}}));
    // An opaque colour is written with six digits, a translucent one with eight. The 7f is 127,
    // the alpha that 50% turns into.
    EXPECT_EQ(p.codes, (std::vector<std::string>{" #ff0000", " #0000ff7f", " #ff0000"}));
    // Nine new greys on top of the two older colours make eleven, so red and blue drop out. What
    // remains runs from grey 8 at the front to grey 0 at the back.
    for (std::uint8_t i = 0; i < 9; ++i) apply({i, i, i, 255});
    ASSERT_EQ(p.recent.size(), 9u);
    EXPECT_EQ(p.recent.front(), (Color{8, 8, 8, 255}));
    EXPECT_EQ(p.recent.back(), (Color{0, 0, 0, 255}));
    // The second swatch is the colour applied before the last.
    p.click(16 + 24 + 8, kRecentY);
    EXPECT_EQ(p.current(), (Color{7, 7, 7, 255}));
    EXPECT_EQ(p.number("alpha"), 100);
  });
}

TEST(RecentColors, ASwatchWithOpacityLoadsItTruncated) {
  on_fresh_thread([] {
    Picker p;
    // The list is set directly and not through Apply, which would already have reduced the alpha
    // of 128 to 127. This way the swatch itself has to turn 128 into 50%.
    p.api.set_recent_colors(i_tarno_core::model::VecModel<Value>::make({color_value({128, 128, 128, 128})}));
    p.advance();
    p.click(16 + 8, kRecentY);
    EXPECT_NEAR(p.number("hue"), 0, 1e-6);
    EXPECT_NEAR(p.number("saturation"), 0, 1e-6);
    EXPECT_NEAR(p.number("value"), 128 / 255.0, 1e-6);
    EXPECT_EQ(p.number("alpha"), 50);
  });
}

TEST(PickerModeBar, TheButtonsSwitchTheTabsAndTheContent) {
  on_fresh_thread([] {
    Picker p;
    // The tab is compared by the name of its enumeration variant, read afresh at each call.
    auto tab = [&] { return std::string(p.data("current-tab").get_if<tarno_interpreter::EnumerationValue>()->variant); };
    // The height is taken before the first switch, so that returning to the colour tab can be
    // checked against it without spelling out the full layout.
    const double full = p.instance.get_property("picker-height")->number_or(0);
    // The mode buttons start at x 12 and lie 25px apart: colour at 12, gradient at 37, svg at 62,
    // global at 87. The added 12 puts the click inside the button, and y 20 is the middle of the
    // 40px header.
    p.click(37 + 12, 20);
    EXPECT_EQ(tab(), "gradient");
    EXPECT_EQ(std::string(p.data("brush-kind").get_if<tarno_interpreter::EnumerationValue>()->variant), "linear");
    p.click(62 + 12, 20);
    EXPECT_EQ(tab(), "svg");
    // Neither the colour tools nor the recent colours: the header, the list and the last spacer.
    EXPECT_EQ(p.instance.get_property("picker-height")->number_or(0), 40 + 236 + 12);
    p.click(12 + 12, 20);
    EXPECT_EQ(tab(), "color");
    EXPECT_EQ(std::string(p.data("brush-kind").get_if<tarno_interpreter::EnumerationValue>()->variant), "solid");
    EXPECT_EQ(p.instance.get_property("picker-height")->number_or(0), full);
    // Without brushes the gradient button is gone and the others move left.
    ASSERT_TRUE(p.instance.set_property("is-brush", Value::boolean(false)));
    p.advance();
    // With the gradient button gone svg moves to 37 and global to 62, so the place that chose svg
    // above now chooses global.
    p.click(62 + 12, 20);
    EXPECT_EQ(tab(), "global");
  });
}

TEST(ColorPicker, TheStopPickerShowsOnlyTheColourTools) {
  on_fresh_thread([] {
    Picker p;
    const double full = p.instance.get_property("picker-height")->number_or(0);
    // Mode 2 is the stop picker. The tab stays on gradient, since this picker edits a stop of the
    // gradient and the tab must survive its use.
    ASSERT_TRUE(p.instance.set_property("mode", Value::number(2)));
    p.set_data("current-tab", Value::enumeration("PickerTab", "gradient"));
    // No Apply button below the recent colours, no mode bar above.
    EXPECT_LT(p.instance.get_property("picker-height")->number_or(0), full);
    // In the full picker this spot is the svg button. Here the click must change nothing.
    p.click(62 + 12, 20);
    EXPECT_EQ(std::string(p.data("current-tab").get_if<tarno_interpreter::EnumerationValue>()->variant), "gradient");
    // The hue track answers at the same height as in the full picker, so the header still takes
    // its 40px although the mode buttons are absent.
    p.click(kFieldX + 104, kHueY);
    EXPECT_NEAR(p.number("hue"), 179.5, 1e-4);
    p.click(240 - 20, 20);
    EXPECT_EQ(p.instance.get_property("closes")->number_or(0), 1);
  });
}

// Builds the value of `gradient-stops`: one struct per row with a colour and a position from 0 to
// 1. The rows keep the order given and are not sorted, so pass them in ascending position.
Value stops(std::vector<std::pair<Color, double>> rows) {
  std::vector<Value> values;
  for (auto [c, position] : rows)
    values.push_back(Value(Struct{{"color", color_value(c)}, {"position", Value::number(position)}}));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(values))));
}

// The value must hold an enumeration. For another type `get_if` gives null, and that is
// dereferenced here.
std::string variant(const Value& value) {
  return std::string(value.get_if<tarno_interpreter::EnumerationValue>()->variant);
}

// Loading a value: the tab, the brush kind and mode, the gradient type and the colour.
TEST(PickerData, LoadingAValueChoosesTheTabAndTheColour) {
  struct Case {
    const char* name;
    const char* kind;
    const char* brush_kind;
    const char* code;
    const char* value_string;
    const char* tab;
    const char* brush_mode;
    const char* gradient_type;
    Color color;
  };
  // The code and its kind choose the tab. A gradient brush kind opens the gradient tab, a literal
  // the colour tab, a name that counts as a CSS colour the svg tab, and another name the global
  // one. The brush value is the same red in every case, so the last row shows that an empty code
  // makes the picker ignore it and fall back to its default blue. A solid value leaves the
  // gradient type at linear.
  const Case cases[] = {
      {"literal colour", "Color", "solid", "#ff000080", "", "color", "color", "linear", {255, 0, 0, 127}},
      {"css name", "Color", "solid", "Colors.red", "Colors.red", "svg", "color", "linear", {255, 0, 0, 127}},
      {"palette entry", "Brush", "solid", "Palette.accent", "Palette.accent", "global", "color", "linear",
       {255, 0, 0, 127}},
      {"conic gradient", "Brush", "conic", "@conic-gradient(red 0deg)", "", "gradient", "conic", "conic",
       {255, 0, 0, 127}},
      {"radial gradient", "Brush", "radial", "@radial-gradient(red 0%)", "", "gradient", "radial", "radial",
       {255, 0, 0, 127}},
      {"no code, no recent colour", "Color", "solid", "", "", "color", "color", "linear", {0x24, 0x79, 0xf4, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Picker p;
      p.api.on_is_css_color([](std::string text) { return text == "red" || text == "Colors.red"; });
      // The same model is handed back, which is enough here as this test does not edit the stops.
      p.api.on_clone_gradient_stops([](Model model) { return model; });
      // The struct starts as a copy of the current property's value, so fields the test does not
      // name keep what they had.
      Struct value = *p.instance.get_global_property("WindowManager", "edited-property")
                          ->get_if<Struct>()
                          ->get_field("value")
                          ->get_if<Struct>();
      value.set_field("kind", Value::enumeration("PropertyValueKind", c.kind));
      value.set_field("brush-kind", Value::enumeration("BrushKind", c.brush_kind));
      value.set_field("code", Value::string(c.code));
      value.set_field("value-string", Value::string(c.value_string));
      value.set_field("value-brush", color_value({255, 0, 0, 128}));
      value.set_field("gradient-stops", stops({{{255, 0, 0, 128}, 0}, {{0, 0, 255, 255}, 1}}));
      std::array<Value, 1> arguments{Value(value)};
      ASSERT_TRUE(p.instance.invoke_global("PickerData", "init-with-property-value", arguments));
      p.advance();
      EXPECT_EQ(variant(p.data("current-tab")), c.tab);
      EXPECT_EQ(variant(p.data("brush-kind")), c.brush_kind);
      EXPECT_EQ(variant(p.data("brush-mode")), c.brush_mode);
      EXPECT_EQ(variant(p.data("gradient-type")), c.gradient_type);
      EXPECT_EQ(p.current(), c.color);
      EXPECT_EQ(*p.data("is-brush").get_if<bool>(), std::string(c.kind) == "Brush");
    });
  }
}

TEST(PickerData, AValueWithoutCodeStartsFromTheNewestRecentColour) {
  on_fresh_thread([] {
    Picker p;
    // The newest colour is the first row, so the first of the two must be loaded and the second
    // ignored.
    p.api.set_recent_colors(i_tarno_core::model::VecModel<Value>::make(
        {color_value({10, 200, 30, 255}), color_value({1, 2, 3, 255})}));
    // Kind and code are enough for this path: the empty code sends the picker to the recent
    // colours.
    Struct value;
    value.set_field("kind", Value::enumeration("PropertyValueKind", "Color"));
    value.set_field("code", Value::string(""));
    std::array<Value, 1> arguments{Value(value)};
    ASSERT_TRUE(p.instance.invoke_global("PickerData", "init-with-property-value", arguments));
    p.advance();
    EXPECT_EQ(p.current(), (Color{10, 200, 30, 255}));
  });
}

// While the stop picker is shown the colour tools edit the selected stop.
TEST(PickerData, TheStopPickerRewritesTheSelectedStop) {
  on_fresh_thread([] {
    Picker p;
    p.set_data("gradient-stops", stops({{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 0.75}}));
    // The index has to be set before the stop picker is shown, because showing it loads the colour
    // of the stop selected at that moment, here the blue one.
    p.set_data("current-stop-index", Value::number(1));
    ASSERT_TRUE(p.instance.invoke_global("WindowManager", "show-gradient-stop-picker", {}));
    p.advance();
    EXPECT_EQ(p.current(), (Color{0, 0, 255, 255}));
    ASSERT_TRUE(p.instance.set_property("mode", Value::number(2)));
    p.click(kFieldX + 4, kHueY);  // hue 0: red
    // The row is read back from the picker's model. The colour must be new and the position of
    // 0.75 untouched, so a change of colour may not rebuild the stop with a default position.
    const Value row = *p.data("gradient-stops").get_if<tarno_interpreter::ModelValue>()->row_data(1);
    const Struct& stop = *row.get_if<Struct>();
    EXPECT_EQ(*tarno_interpreter::ValueConversion<Color>::from_value(Value(*stop.get_field("color"))),
              (Color{255, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(stop.get_field("position")->number_or(0), 0.75);
    // A tab change closes the stop picker.
    p.set_data("current-tab", Value::enumeration("PickerTab", "svg"));
    EXPECT_FALSE(*p.instance.get_global_property("WindowManager", "showing-gradient-stop-picker")->get_if<bool>());
  });
}

// A simulation-data colour is written back at every change.
TEST(PickerData, ASimulationDataColourIsWrittenAtOnce) {
  on_fresh_thread([] {
    Picker p;
    std::vector<std::string> sent;
    p.api.on_set_json_preview_data([&](std::string, std::string name, std::string json, bool) {
      sent.push_back(name + " " + json);
      return std::string();
    });
    // The colour is set before the simulation data is edited, so this change is not logged. Full
    // red also fixes saturation and value at 1, which leaves the hue click as the one thing that
    // decides the result.
    p.set_color({255, 0, 0, 255});
    ASSERT_NO_FATAL_FAILURE(p.edit_simulation_data("tint"));
    // At hue 179.5 green is 255 and blue 255 * (1 - 0.5 / 60) = 252.9, written as fd. The press
    // and the release at one spot must lead to a single write.
    p.click(kFieldX + 104, kHueY);
    // Hue 179.5: a touch short of cyan.
    EXPECT_EQ(sent, std::vector<std::string>{"tint \"#00fffd\""});
  });
}

// The engine's stop operations on the picker's model: kept sorted by position.
struct Stops {
  static double position(const Model& model, std::size_t row) {
    return model.row_data(row)->get_if<Struct>()->get_field("position")->number_or(0);
  }
  static Value stop(Color c, double position) {
    return Value(Struct{{"color", color_value(c)}, {"position", Value::number(position)}});
  }
  // Moves one row up or down until its neighbours are in order and returns where it ended. The
  // other rows must already be sorted. The comparisons are strict, so a stop that meets an equal
  // position halts there and does not pass it. For 0.75, 0.5, 1 and row 0 there is one swap, and
  // the result is 1.
  static std::int32_t sort_from(const Model& model, std::size_t row) {
    // The test for row 0 must come first: the index is unsigned, and row - 1 would wrap to a huge
    // number.
    while (row > 0 && position(model, row - 1) > position(model, row)) {
      // Both rows are copied out before either is written, as the first write replaces a value the
      // second one needs.
      Value a = *model.row_data(row - 1), b = *model.row_data(row);
      model.set_row_data(row - 1, b);
      model.set_row_data(row, a);
      --row;
    }
    while (row + 1 < model.row_count() && position(model, row + 1) < position(model, row)) {
      Value a = *model.row_data(row), b = *model.row_data(row + 1);
      model.set_row_data(row, b);
      model.set_row_data(row + 1, a);
      ++row;
    }
    return static_cast<std::int32_t>(row);
  }
  static void install(Api& api) {
    // The rows go into a new model, so edits made on the clone leave the source model's rows
    // alone.
    api.on_clone_gradient_stops([](Model model) {
      std::vector<Value> rows;
      for (std::size_t i = 0; i < model.row_count(); ++i) rows.push_back(*model.row_data(i));
      return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
    });
    // The new stop is appended and then sorted into place, which makes the last row the one to
    // start from. The returned row tells the picker where the stop now is.
    api.on_add_gradient_stop([](Model model, Struct stop) {
      (void)model.push_row(Value(stop));
      return sort_from(model, model.row_count() - 1);
    });
    // The position is stored as given, without a limit. Keeping it between 0 and 1 is left to the
    // picker.
    api.on_move_gradient_stop([](Model model, std::int32_t row, float to) {
      Struct stop = *model.row_data(row)->get_if<Struct>();
      stop.set_field("position", Value::number(to));
      model.set_row_data(row, Value(stop));
      return sort_from(model, row);
    });
    api.on_remove_gradient_stop([](Model model, std::int32_t row) { (void)model.remove_row(row); });
    api.on_suggest_gradient_stop_at_position([](Model, float at) {
      return *stop({128, 128, 128, 255}, std::clamp(at, 0.f, 1.f)).get_if<Struct>();
    });
    // Suggests a stop half way between the given row and the one before it, or at 1 when the row
    // lies past the last. A row inside the model must therefore be at least 1. The odd colour {1,
    // 2, 3} tells it from the grey suggested for a click on the bar.
    api.on_suggest_gradient_stop_at_row([](Model model, std::int32_t row) {
      const double p = static_cast<std::size_t>(row) < model.row_count()
                           ? (position(model, row - 1) + position(model, row)) / 2
                           : 1;
      return *stop({1, 2, 3, 255}, p).get_if<Struct>();
    });
  }
};

// Starts on the gradient tab with opaque red at 0 and blue with alpha 128 at 1. The base
// constructor has run by then, so the window is sized and the click on the tab finds its button.
struct GradientPicker : Picker {
  GradientPicker() {
    // The handlers come first, so the engine's side can already answer when the stops are set and
    // the tab opens.
    Stops::install(api);
    set_data("gradient-stops", stops({{{255, 0, 0, 255}, 0}, {{0, 0, 255, 128}, 1}}));
    click(37 + 12, 20);  // the gradient tab
  }
  // Positions are given in whole percents, because they come from pixels and float arithmetic.
  // Rounding allows an exact comparison; 0.625 reads as 63.
  std::vector<double> positions() const {
    Model model = *data("gradient-stops").get_if<tarno_interpreter::ModelValue>();
    std::vector<double> out;
    for (std::size_t i = 0; i < model.row_count(); ++i) out.push_back(std::round(Stops::position(model, i) * 100));
    return out;
  }
  Color stop_color(std::size_t row) const {
    Model model = *data("gradient-stops").get_if<tarno_interpreter::ModelValue>();
    return *tarno_interpreter::ValueConversion<Color>::from_value(
        Value(*model.row_data(row)->get_if<Struct>()->get_field("color")));
  }
};

// The gradient tab's pieces: the kind row (56px), the bar (50px, the handles
// 30px down), "Stops" with its add button (30px), then 32px per stop row.
constexpr float kBarY = 40 + 56 + 15, kHandleY = 40 + 56 + 30, kAddY = 40 + 56 + 50 + 15, kRowsY = 40 + 56 + 50 + 30;

TEST(GradientEditor, StopsAreAddedByTheBarAndByTheAddButton) {
  on_fresh_thread([] {
    GradientPicker p;
    // The bar spans the full 208px without the inset of the colour tracks, so 52px is 52 / 208 =
    // 0.25. The new stop sorts in between the two and becomes the current one.
    p.click(16 + 52, kBarY);
    EXPECT_EQ(p.positions(), (std::vector<double>{0, 25, 100}));
    EXPECT_EQ(p.number("current-stop-index"), 1);
    // After the current stop, half way to the next.
    p.click(210 + 12, kAddY);
    EXPECT_EQ(p.positions(), (std::vector<double>{0, 25, 63, 100}));
    EXPECT_EQ(p.number("current-stop-index"), 2);
  });
}

TEST(GradientEditor, DraggingAHandlePastItsNeighbourReordersTheStops) {
  on_fresh_thread([] {
    GradientPicker p;
    p.click(16 + 104, kBarY);  // a grey stop at 50
    ASSERT_EQ(p.positions(), (std::vector<double>{0, 50, 100}));
    // Drag the first (red) stop right past the grey one.
    p.press(16, kHandleY);
    // The press alone already selects the stop, before the pointer moves.
    EXPECT_EQ(p.number("current-stop-index"), 0);
    // The drag goes in two steps: 60 / 208 is 0.29 and still before the grey stop at 0.5, while
    // 156 / 208 is 0.75 and beyond it. The handle must keep hold of the red stop although its row
    // changes from 0 to 1.
    p.move(16 + 60, kHandleY);
    p.move(16 + 156, kHandleY);
    p.release();
    EXPECT_EQ(p.positions(), (std::vector<double>{50, 75, 100}));
    EXPECT_EQ(p.stop_color(1), (Color{255, 0, 0, 255}));
    EXPECT_EQ(p.number("current-stop-index"), 1);
    // A drag is no click: the stop picker stays closed.
    EXPECT_FALSE(*p.instance.get_global_property("WindowManager", "showing-gradient-stop-picker")->get_if<bool>());
    // Past the end it stops at 1.
    p.press(16 + 156, kHandleY);
    // This is the last column inside the window and 15px past the end of the bar. The `Stops`
    // handler would store 1.07, so the limit of 1 has to come from the picker.
    p.move(239, kHandleY);
    p.release();
    EXPECT_EQ(p.positions(), (std::vector<double>{50, 100, 100}));
  });
}

TEST(GradientEditor, AClickOnAHandleOpensTheStopsColour) {
  on_fresh_thread([] {
    GradientPicker p;
    // The blue stop at position 1 has its handle at the right end, 208px along the bar. Press and
    // release without a move count as a click, which selects the stop and opens its colour.
    p.click(16 + 208, kHandleY);
    EXPECT_EQ(p.number("current-stop-index"), 1);
    EXPECT_TRUE(*p.instance.get_global_property("WindowManager", "showing-gradient-stop-picker")->get_if<bool>());
    EXPECT_EQ(p.current(), (Color{0, 0, 255, 127}));
  });
}

TEST(GradientStopRow, ThePositionFieldMovesTheStopAndTheMinusRemovesIt) {
  on_fresh_thread([] {
    GradientPicker p;
    p.click(16 + 104, kBarY);
    ASSERT_EQ(p.positions(), (std::vector<double>{0, 50, 100}));
    // The first row's position field: 150 is 100, and the stop moves to the end.
    p.click(16 + 20, kRowsY + 16);
    p.to_end();
    // Deleting works backwards from the cursor, so `to_end` has to come first. Four backspaces
    // empty a position field.
    p.type(std::string(4, '\x08'));
    p.type("150");
    p.key("\n");
    // Equal positions keep their order: the red stop stays before the blue one.
    EXPECT_EQ(p.positions(), (std::vector<double>{50, 100, 100}));
    // The current index follows the stop to its new row and does not stay at 0, where the grey
    // stop is now.
    EXPECT_EQ(p.number("current-stop-index"), 1);
    EXPECT_EQ(p.stop_color(1), (Color{255, 0, 0, 255}));
    // Remove the middle stop, then the first: one stop left, no minus button.
    p.click(210 + 12, kRowsY + 32 + 16);
    EXPECT_EQ(p.positions(), (std::vector<double>{50, 100}));
    // The grey stop at 50 goes, and the blue one at 100 is left.
    p.click(210 + 12, kRowsY + 16);
    EXPECT_EQ(p.positions(), (std::vector<double>{100}));
    // The handler would remove the last row too, so it is the picker that keeps a gradient from
    // losing its last stop.
    p.click(210 + 12, kRowsY + 16);
    EXPECT_EQ(p.positions(), (std::vector<double>{100}));
  });
}

TEST(GradientStopRow, TheHexFieldKeepsTheStopsOpacityUnlessItBringsOne) {
  struct Case {
    const char* typed;
    Color color;
  };
  // Both cases edit the blue stop, whose alpha is 128. Six digits leave exactly 128 and not 127,
  // so the byte is kept here without passing through a percentage. With eight digits the last two
  // set it: hex 40 is 64.
  const Case cases[] = {{"00ff00", {0, 255, 0, 128}}, {"00ff0040", {0, 255, 0, 64}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      GradientPicker p;
      // The second stop's row lies 32px below the first, and this x falls in its hex field, to the
      // right of the position field.
      p.click(70 + 35 + 30, kRowsY + 32 + 16);
      p.to_end();
      p.type(std::string(9, '\x08'));
      p.type(c.typed);
      p.key("\n");
      EXPECT_EQ(p.stop_color(1), c.color);
      EXPECT_DOUBLE_EQ(p.positions()[1], 100);
    });
  }
}

TEST(GradientEditor, TheAngleIsTypedInDegrees) {
  struct Case {
    const char* typed;
    double angle;
  };
  // The angle is brought into the range from 0 up to but not including 360: -90 + 360 is 270, 725
  // - 720 is 5, and ten full turns give 0.
  const Case cases[] = {{"-90", 270}, {"725", 5}, {"3600", 0}, {"45", 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      GradientPicker p;
      p.click(184 + 10, 40 + 28);
      p.to_end();
      p.type(std::string(4, '\x08'));
      p.type(c.typed);
      p.key("\n");
      EXPECT_DOUBLE_EQ(p.number("angle"), c.angle);
    });
  }
}

TEST(GradientEditor, ApplyWritesTheGradientsCode) {
  on_fresh_thread([] {
    GradientPicker p;
    // The handler spells out its arguments instead of real code, so the test can see which kind,
    // angle and stops the picker passes on.
    p.api.on_as_tarno_brush([](BrushKind kind, float angle, Color, Model stops) {
      return fmt::format("gradient {} {} {}", static_cast<int>(kind), angle, stops.row_count());
    });
    p.set_data("angle", Value::number(30));
    // Kind, angle, three fields in each of the two stop rows, then Apply.
    for (int i = 0; i < 9; ++i) p.key("\t");
    p.key(" ");
    // `back` on an empty vector is undefined, so the test must stop here if Apply wrote nothing.
    ASSERT_FALSE(p.codes.empty());
    // The 1 is the number of the linear kind, 30 the angle and 2 the count of stops.
    EXPECT_EQ(p.codes.back(), " gradient 1 30 2");
  });
}

// The lists ask the engine with their fixed atoms and the search text.
TEST(PaletteLists, TheQueryNamesTheListAndCarriesTheSearchText) {
  on_fresh_thread([] {
    Picker p;
    std::vector<std::string> queries;
    // The entries go back unfiltered. The test is about the query text, so the rows shown do not
    // depend on it.
    p.api.on_filter_palettes([&](Model entries, std::string query) {
      queries.push_back(query);
      return entries;
    });
    // Builds one palette row from a copy of the current property's value, with its colour and kind
    // replaced.
    auto entry = [&](const char* name, Color c) {
      Struct value = *p.instance.get_global_property("WindowManager", "edited-property")
                          ->get_if<Struct>()
                          ->get_field("value")
                          ->get_if<Struct>();
      value.set_field("value-brush", color_value(c));
      value.set_field("kind", Value::enumeration("PropertyValueKind", "Color"));
      return Value(Struct{{"name", Value::string(name)}, {"value", Value(value)}});
    };
    p.api.set_palettes(i_tarno_core::model::VecModel<Value>::make(
        {entry("Colors.aqua", {0, 255, 255, 255}), entry("Colors.red", {255, 0, 0, 255})}));
    p.click(62 + 12, 20);
    // Opening the tab must already have asked once, and `back` needs at least one entry.
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back(), "^Colors. '%is_brush:yes  ");
    // The search field lies under a 12px gap below the header.
    p.click(120, 40 + 12 + 12);
    p.type("re");
    EXPECT_EQ(queries.back(), "^Colors. '%is_brush:yes  re");
    // The global list asks for what the svg list leaves out, hence the leading exclamation mark.
    // The text typed in the other list does not come along.
    p.click(87 + 12, 20);
    EXPECT_EQ(queries.back(), "!^Colors. '%is_brush:yes  ");
    // Clearing `is-brush` must bring a new query without a click, and this one filters by the kind
    // instead of the brush mark.
    ASSERT_TRUE(p.instance.set_property("is-brush", Value::boolean(false)));
    p.advance();
    EXPECT_EQ(queries.back(), "!^Colors. '%kind:Color  ");
  });
}

// A named colour's row writes its name as an element property's binding; a
// simulation-data value holds no binding, so it takes the row's colour.
TEST(PaletteLists, ARowWritesItsNameOrInSimulationDataItsColour) {
  on_fresh_thread([] {
    Picker p;
    p.api.on_filter_palettes([](Model entries, std::string) { return entries; });
    // A solid brush becomes six hex digits, without its alpha. Other kinds give a question mark,
    // which would show up in the expected text if the picker passed the wrong kind.
    p.api.on_as_tarno_brush([](BrushKind kind, float, Color c, Model) {
      return kind == BrushKind::solid ? fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue) : std::string("?");
    });
    std::vector<std::string> sent;
    p.api.on_set_json_preview_data([&](std::string, std::string name, std::string json, bool) {
      sent.push_back(name + " " + json);
      return std::string();
    });
    Struct value = *p.instance.get_global_property("WindowManager", "edited-property")
                        ->get_if<Struct>()
                        ->get_field("value")
                        ->get_if<Struct>();
    value.set_field("value-brush", color_value({0, 255, 255, 255}));
    value.set_field("kind", Value::enumeration("PropertyValueKind", "Color"));
    p.api.set_palettes(i_tarno_core::model::VecModel<Value>::make(
        {Value(Struct{{"name", Value::string("Colors.aqua")}, {"value", Value(value)}})}));
    // The tab is opened on each call, so the row is in place whatever the previous step left on
    // screen.
    const auto pick_the_row = [&] {
      p.click(62 + 12, 20);
      // The first row, under the 12px gap and the search field.
      p.click(120, 40 + 12 + 24 + 12);
    };
    // The property needs a name here, as the expected binding is logged under it. The type is a
    // brush, so the gradient button is present and svg lies at 62.
    ASSERT_TRUE(p.instance.set_global_property(
        "WindowManager", "edited-property",
        Value(Struct{{"name", Value::string("background")}, {"type-name", Value::string("brush")},
                     {"value", Value(value)}, {"display-priority", Value::number(0)}})));
    pick_the_row();
    EXPECT_EQ(p.codes, std::vector<std::string>{"background Colors.aqua"});

    ASSERT_NO_FATAL_FAILURE(p.edit_simulation_data("tint"));
    pick_the_row();
    EXPECT_EQ(sent, std::vector<std::string>{"tint \"#00ffff\""});
    // The count is still that of the first pick, so choosing the row for simulation data wrote no
    // second binding.
    EXPECT_EQ(p.codes.size(), 1u);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
