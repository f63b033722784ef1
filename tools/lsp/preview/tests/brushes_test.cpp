/*
 * Checks the gradient and colour operations of the brush picker, first by direct calls and then
 * through the callbacks of the `Api` global. Most tests build a list with `stops`, let an
 * operation edit it in place, and read it back with `positions`. The expected values fix how ties,
 * rows out of range, empty lists and missing lists are handled.
 */
#include "lsp/preview/panels/brushes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::GradientStop;
using ui::BrushKind;

constexpr Color kRed{255, 0, 0, 255};
constexpr Color kGreen{0, 255, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};

// An empty vector gives a list without rows, which is not the same as `StopList()`, no list at
// all. The temporary value lives until the whole expression is done, so what `get_if` found in it
// is still there while it is cloned.
StopList stops(std::vector<GradientStop> list) {
  return clone_gradient_stops(*ui::gradient_stops_value(list).get_if<StopList>());
}

// Reads the rows as they stand, without sorting, so a stop put in the wrong row shows up in the
// comparison.
std::vector<float> positions(const StopList& list) {
  std::vector<float> out;
  for (const GradientStop& stop : ui::gradient_stops_of(tarno_interpreter::Value(list))) out.push_back(stop.position);
  return out;
}

TEST(BrushesTest, BrushTextsByKind) {
  const StopList red_to_blue = stops({{kRed, 0}, {kBlue, 1}});
  struct Case {
    BrushKind kind;
    float angle;
    StopList list;
    const char* text;
  };
  // A conic angle is brought into one turn: 450 becomes 90, -90 becomes 270, and 720 becomes 0,
  // which drops the "from" part. A linear angle stays as given, so -90 is kept. Conic stops are
  // written in degrees, 1/3 of 360 being 120deg, the others in percent with two decimals. Stops
  // are sorted by position, and equal ones keep their order: blue stays before red at 33.33%.
  const Case cases[] = {
      {BrushKind::solid, 0, {}, "#00ff00"},
      {BrushKind::linear, 90, red_to_blue, "@linear-gradient(90deg, #ff0000 0.00%, #0000ff 100.00%)"},
      {BrushKind::radial, 0, red_to_blue, "@radial-gradient(circle, #ff0000 0.00%, #0000ff 100.00%)"},
      {BrushKind::conic, 450, red_to_blue, "@conic-gradient(from 90deg, #ff0000 0deg, #0000ff 360deg)"},
      {BrushKind::conic, 0, red_to_blue, "@conic-gradient(#ff0000 0deg, #0000ff 360deg)"},
      {BrushKind::conic, -90, stops({}), "@conic-gradient(from 270deg, )"},
      {BrushKind::conic, 720, stops({}), "@conic-gradient()"},
      {BrushKind::linear, 45, stops({}), "@linear-gradient(45deg)"},
      {BrushKind::linear, -90, stops({}), "@linear-gradient(-90deg)"},
      {BrushKind::radial, 0, {}, "@radial-gradient(circle)"},
      {BrushKind::linear, 0, stops({{kBlue, 1.0f / 3}, {kRed, 1.0f / 3}, {kGreen, 0}}),
       "@linear-gradient(0deg, #00ff00 0.00%, #0000ff 33.33%, #ff0000 33.33%)"},
      {BrushKind::conic, 0, stops({{kRed, 1.0f / 3}}), "@conic-gradient(#ff0000 120deg)"},
  };
  // Green is passed to every case, but only the solid brush uses it; gradients take their colours
  // from the stops.
  for (const Case& c : cases) EXPECT_EQ(as_tarno_brush(c.kind, c.angle, kGreen, c.list), c.text);
  // Alpha 254 adds the pair fe, where the opaque colours above have no alpha digits.
  EXPECT_EQ(color_text(Color{0, 255, 0, 254}), "#00ff00fe");
}

TEST(BrushesTest, RunTimeBrushesHaveTheirKindsAndSortedStops) {
  // Given in descending order, so that red in row 0 of the finished brush proves the sort.
  const StopList list = stops({{kBlue, 1}, {kRed, 0}});
  EXPECT_EQ(create_brush(BrushKind::solid, 0, kGreen, list), Brush(kGreen));
  const Brush linear = create_brush(BrushKind::linear, 30, kGreen, list);
  ASSERT_NE(linear.as_linear_gradient(), nullptr);
  EXPECT_EQ(linear.as_linear_gradient()->angle(), 30);
  EXPECT_EQ(linear.as_linear_gradient()->stops()[0].color, kRed);
  const Brush radial = create_brush(BrushKind::radial, 30, kGreen, list);
  ASSERT_NE(radial.as_radial_gradient(), nullptr);
  EXPECT_FALSE(radial.as_radial_gradient()->explicit_center());
  EXPECT_FALSE(radial.as_radial_gradient()->explicit_radii());
  EXPECT_EQ(radial.as_radial_gradient()->stops().size(), 2u);
  EXPECT_NE(create_brush(BrushKind::conic, 90, kGreen, list).as_conic_gradient(), nullptr);
  // Negative zero sorts before positive zero.
  const auto sorted = sorted_gradient_stops(stops({{kRed, 0.0f}, {kBlue, -0.0f}}));
  // The two zeros are equal under `<`, so a stable sort by that alone would have left red first.
  EXPECT_EQ(sorted[0].color, kBlue);
}

TEST(BrushesTest, AddingAndMovingKeepsThePositionOrder) {
  StopList list = stops({{kRed, 0}, {kGreen, 0.5f}, {kBlue, 1}});
  // A new stop goes in front of one at the same position: row 1, before green.
  EXPECT_EQ(add_gradient_stop(list, {kRed, 0.5f}), 1);
  EXPECT_EQ(positions(list), (std::vector<float>{0, 0.5f, 0.5f, 1}));
  EXPECT_EQ(add_gradient_stop(list, {kRed, 1.7f}), 3);
  EXPECT_EQ(positions(list), (std::vector<float>{0, 0.5f, 0.5f, 1.7f, 1}));

  StopList three = stops({{kRed, 0}, {kGreen, 0.5f}, {kBlue, 1}});
  // The result is the row where the stop ends up: from row 2, position 0.2 falls between 0 and
  // 0.5, which is row 1.
  EXPECT_EQ(move_gradient_stop(three, 2, 0.2f), 1);
  EXPECT_EQ(positions(three), (std::vector<float>{0, 0.2f, 0.5f}));
  StopList again = stops({{kRed, 0}, {kGreen, 0.5f}, {kBlue, 1}});
  // Moved onto green's position, blue stays behind it, whereas an added stop would go in front.
  EXPECT_EQ(move_gradient_stop(again, 2, 0.5f), 2);
  EXPECT_EQ(move_gradient_stop(again, 0, 2), 2);
  EXPECT_EQ(positions(again), (std::vector<float>{0.5f, 0.5f, 2}));
  // There is no row 7: the list stays as it is and the row comes back unchanged.
  EXPECT_EQ(move_gradient_stop(again, 7, 0), 7);

  // Only the first removal has a row to take; 5 and -1 are out of range and change nothing.
  remove_gradient_stop(again, 1);
  remove_gradient_stop(again, 5);
  remove_gradient_stop(again, -1);
  EXPECT_EQ(positions(again), (std::vector<float>{0.5f, 2}));

  // No list: nothing to change.
  EXPECT_EQ(add_gradient_stop(StopList(), {kRed, 0}), 0);
  EXPECT_EQ(move_gradient_stop(StopList(), 0, 1), 0);
}

TEST(BrushesTest, SuggestedStopsInterpolateTheirNeighbours) {
  const StopList list = stops({{kRed, 0}, {kBlue, 0.5f}});
  const GradientStop quarter = suggest_gradient_stop_at_position(list, 0.25f);
  EXPECT_EQ(quarter.position, 0.25f);
  // 0.25 lies halfway between 0 and 0.5, hence the even mix. Calling `mix` here keeps the
  // expectation in step with its rounding.
  EXPECT_EQ(quarter.color, kBlue.mix(kRed, 0.5f));
  const GradientStop late = suggest_gradient_stop_at_position(stops({{kRed, 0}, {kBlue, 0.6f}}), 0.8f);
  EXPECT_EQ(late.position, 0.8f);
  // Past the last stop, at 0.6, blue stands in for both neighbours.
  EXPECT_EQ(late.color, kBlue.mix(kBlue, 0.5f));
  // With no stops to go by, the position is limited to 1 and the colour is an opaque grey.
  EXPECT_EQ(suggest_gradient_stop_at_position(stops({}), 3).position, 1);
  EXPECT_EQ(suggest_gradient_stop_at_position(stops({}), 3).color, (Color{128, 128, 128, 255}));
  const GradientStop at_end = suggest_gradient_stop_at_position(stops({{kRed, 0}, {kBlue, 1}}), 1);
  EXPECT_EQ(at_end.position, 1);
  EXPECT_EQ(at_end.color, kBlue);

  const StopList three = stops({{kRed, 0}, {kGreen, 0.5f}, {kBlue, 1}});
  // Row 3 is one past the last of three stops and continues with its colour at position 1. Row 4
  // is beyond that and gets the grey at 0. Row 2 falls between 0.5 and 1, so it gets 0.75 and
  // their even mix.
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 3).color, kBlue);
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 3).position, 1);
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 4).color, (Color{128, 128, 128, 255}));
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 4).position, 0);
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 0).color, kRed);
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 2).position, 0.75f);
  EXPECT_EQ(suggest_gradient_stop_at_row(three, 2).color, kBlue.mix(kGreen, 0.5f));
  EXPECT_EQ(suggest_gradient_stop_at_row(StopList(), 0).color, (Color{128, 128, 128, 255}));
}

TEST(BrushesTest, ColourConversions) {
  EXPECT_EQ(rgba_to_color(255, 128, 0, 255), (Color{255, 128, 0, 255}));
  // A component outside 0 to 255 is not clamped: the whole colour becomes transparent black.
  EXPECT_EQ(rgba_to_color(256, 0, 0, 255), (Color{0, 0, 0, 0}));
  EXPECT_EQ(rgba_to_color(-1, 0, 0, 255), (Color{0, 0, 0, 0}));
  EXPECT_EQ(string_to_color("#abc"), string_to_color("#aabbcc"));
  EXPECT_EQ(string_to_color("#aabbcc"), (Color{0xaa, 0xbb, 0xcc, 255}));
  // Names are not read here, and the result equals a real transparent black, so `string_is_color`
  // is what tells the two apart.
  EXPECT_EQ(string_to_color("red"), (Color{0, 0, 0, 0}));
  EXPECT_FALSE(string_is_color("red"));
  EXPECT_TRUE(string_is_color("#12345678"));
  // The first text leaves the alpha out, the second has it as the final 80. The numbers run in the
  // reverse of the order in which `Color` is written.
  EXPECT_EQ(color_to_data(Color{255, 128, 0, 128}), (ColorData{"ff8000", "#ff800080", 128, 0, 128, 255}));
}

// The picker's callbacks, called as the editing UI calls them.
TEST(BrushesTest, ThePickerReachesTheOperationsThroughTheApi) {
  i_tarno_core::testing::on_fresh_thread([] {
    testing::LivePreview live("export component A { }");
    const ui::Api api = live.api();
    // The handlers have to be in place before the first call below, since they compute the
    // answers.
    live.install_handlers();
    // The calls below share this list, so each expectation builds on the edits before it.
    ui::Model list = api.invoke_clone_gradient_stops()(stops({{kRed, 0}, {kBlue, 1}}));
    tarno_interpreter::Struct stop{{"color", tarno_interpreter::Value::from(kGreen)},
                                   {"position", tarno_interpreter::Value::number(0.5)}};
    EXPECT_EQ(api.invoke_add_gradient_stop()(list, stop), 1);
    EXPECT_EQ(api.invoke_as_json_brush()(BrushKind::linear, 90, kGreen, list),
              "\"@linear-gradient(90deg, #ff0000 0.00%, #00ff00 50.00%, #0000ff 100.00%)\"");
    // Green moves from 0.5 to 2, behind blue at 1; removing row 0 then leaves 1 and 2.
    EXPECT_EQ(api.invoke_move_gradient_stop()(list, 1, 2), 2);
    api.invoke_remove_gradient_stop()(list, 0);
    EXPECT_EQ(positions(list), (std::vector<float>{1, 2}));
    const auto data = api.invoke_color_to_data()(Color{1, 2, 3, 255});
    EXPECT_EQ(ui::field_or<std::string>(data, "hex", ""), "010203");
    EXPECT_EQ(ui::field_or<std::string>(data, "short-hex", ""), "#010203");
    const auto translucent = api.invoke_color_to_data()(Color{0xab, 0xcd, 0xef, 0x08});
    EXPECT_EQ(ui::field_or<std::string>(translucent, "short-hex", ""), "#abcdef08");
    EXPECT_EQ(api.invoke_string_to_color()("#102030"), (Color{0x10, 0x20, 0x30, 255}));
    EXPECT_TRUE(api.invoke_create_brush()(BrushKind::radial, 0, kGreen, list).as_radial_gradient());
    const auto suggested = api.invoke_suggest_gradient_stop_at_row()(list, 2);
    // Row 2 is one past the end, and the suggestion is 1 although the last stop is at 2. The
    // fallback of -1 makes a missing field fail the check.
    EXPECT_EQ(ui::field_or<float>(suggested, "position", -1), 1);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
