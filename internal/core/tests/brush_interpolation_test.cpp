/*
 * Checks how one brush turns into another at a fraction t, for solid colours and the three kinds
 * of gradient. Brushes are built from compact colour numbers and stop lists, and the results are
 * written out as text, so a failure shows the whole brush. Further tests check that the two ends
 * reuse the stop storage and that a property animation reaches the same mix through the animation
 * driver's clock.
 */
#include "core/graphics/brush.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "core/animations/property_animation.h"

namespace i_tarno_core::graphics {
namespace {

// Colours are written and shown as RRGGBBAA so that expected brushes read like the results.
Color rgba(std::uint32_t value) {
  // Red is in the top byte and alpha in the lowest, and each cast keeps only the low 8 bits:
  // 0x00ff00ff gives green 255 and alpha 255. Packed ARGB has alpha on top, so the two forms must
  // not be mixed up.
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

constexpr std::uint32_t red = 0xff0000ff, blue = 0x0000ffff, lime = 0x00ff00ff,
                        white = 0xffffffff, black = 0x000000ff;

struct Stop {
  std::uint32_t color;
  float position;
};

GradientStops stops(std::initializer_list<Stop> list) {
  // An empty list gives a gradient without stops, which the cases below rely on.
  GradientStops result;
  for (const Stop& stop : list) result.push({rgba(stop.color), stop.position});
  return result;
}
Brush solid(std::uint32_t color) { return rgba(color); }
Brush linear(float angle, std::initializer_list<Stop> list) { return LinearGradient{angle, stops(list)}; }
Brush radial(std::initializer_list<Stop> list) { return RadialGradient{stops(list)}; }
Brush conic(std::initializer_list<Stop> list) { return ConicGradient{stops(list)}; }

std::string render_color(const Color& color) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
}
std::string render_stops(const GradientStops& list) {
  std::string text = "[";
  for (const GradientStop& stop : list) {
    // The opening bracket is one character, so a longer text means that a stop was already
    // written.
    if (text.size() > 1) text += ", ";
    text += fmt::format("{} {}", render_color(stop.color), stop.position);
  }
  return text + "]";
}
std::string render(const Brush& brush) {
  // There is one overload per kind and no catch-all, so a new kind of brush does not compile here
  // until it gets a text of its own. Only the linear text has an angle.
  struct Visitor {
    std::string operator()(const Color& color) const { return "solid " + render_color(color); }
    std::string operator()(const LinearGradient& gradient) const {
      return fmt::format("linear {} {}", gradient.angle, render_stops(gradient.stops));
    }
    std::string operator()(const RadialGradient& gradient) const {
      return "radial " + render_stops(gradient.stops);
    }
    std::string operator()(const ConicGradient& gradient) const {
      return "conic " + render_stops(gradient.stops);
    }
  };
  return std::visit(Visitor{}, brush.variant());
}

struct Case {
  const char* name;
  Brush from, to;
  float t;
  const char* expected;
};

TEST(BrushInterpolation, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Channels mix separately and round to the nearest: half of 255 is 127.5, shown as 80, and a
  // quarter of the way from 255 to 0 is 191.25, shown as bf. Stops are paired by index and their
  // positions mix too, so 1 and 0.5 meet at 0.75. At 0 and 1 the ends come back unchanged; mixing
  // there would turn a solid start into a gradient or repeat a stop. A gradient without stops
  // mixes as fully transparent.
  const Case cases[] = {
      {"solid colours mix", solid(black), solid(white), 0.5f, "solid #808080ff"},
      {"below 0 clamps to the start", solid(black), solid(white), -0.5f, "solid #000000ff"},
      {"above 1 clamps to the target", solid(black), solid(white), 1.5f, "solid #ffffffff"},
      {"NaN gives the start", solid(black), solid(white), nan, "solid #000000ff"},
      {"t = 0 keeps a solid start against a gradient", solid(white), linear(90, {{red, 0}, {blue, 1}}),
       0, "solid #ffffffff"},
      {"t = 1 gives the target gradient", solid(white), linear(90, {{red, 0}, {blue, 1}}), 1,
       "linear 90 [#ff0000ff 0, #0000ffff 1]"},
      {"t = 0 keeps the start's stop count", linear(0, {{red, 0}, {blue, 1}}),
       linear(0, {{red, 0}, {lime, 0.5f}, {blue, 1}}), 0, "linear 0 [#ff0000ff 0, #0000ffff 1]"},
      {"linear gradients mix stops and angles", linear(0, {{red, 0}, {blue, 1}}),
       linear(90, {{blue, 0.5f}, {red, 1}}), 0.5f, "linear 45 [#800080ff 0.25, #800080ff 1]"},
      {"the shorter stop list repeats its last stop", linear(0, {{red, 0}, {blue, 1}}),
       linear(0, {{red, 0}, {lime, 0.5f}, {blue, 1}}), 0.5f,
       "linear 0 [#ff0000ff 0, #008080ff 0.75, #0000ffff 1]"},
      {"a solid start fills the target's stops", solid(white), linear(90, {{red, 0}, {blue, 1}}),
       0.5f, "linear 90 [#ff8080ff 0, #8080ffff 1]"},
      {"a solid target keeps the start's shape", linear(90, {{red, 0}, {blue, 1}}), solid(white),
       0.5f, "linear 90 [#ff8080ff 0, #8080ffff 1]"},
      {"an empty gradient fades in from transparent", linear(0, {}), linear(90, {{red, 0}, {blue, 1}}),
       0.5f, "linear 45 [#80000080 0, #00008080 1]"},
      {"two empty gradients stay empty", linear(0, {}), radial({}), 0.5f, "radial []"},
      {"different kinds take the target's kind", linear(0, {{red, 0}, {blue, 1}}),
       radial({{blue, 0}, {red, 1}}), 0.5f, "radial [#800080ff 0, #800080ff 1]"},
      {"a linear target brings its own angle", radial({{red, 0}}), linear(30, {{blue, 0.2f}, {lime, 1}}),
       0.5f, "linear 30 [#800080ff 0.1, #808000ff 0.5]"},
      {"conic gradients mix stop by stop", conic({{red, 0}, {blue, 1}}), conic({{blue, 0}, {red, 1}}),
       0.25f, "conic [#bf0040ff 0, #4000bfff 1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(Brush::interpolate(c.from, c.to, c.t)), c.expected);
  }
}

// The stop block a gradient brush points at; none for a solid colour.
const void* stop_block(const Brush& brush) {
  return std::visit(
      [](const auto& value) -> const void* {
        // The parameter is a const reference, so its type has to be decayed before it can equal
        // Color. The test has to be if constexpr, as a colour has no stops and the other branch
        // would not compile for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Color>)
          return nullptr;
        else
          return value.stops.block();
      },
      brush.variant());
}

// An animation at rest reads its ends on every frame: they must not copy the stops.
TEST(BrushInterpolation, EndsShareTheStops) {
  Brush from = linear(0, {{red, 0}, {blue, 1}});
  Brush to = radial({{blue, 0}});
  // Equal addresses show that the result refers to the same block, which equal contents would not.
  // Both ends are named variables, so their blocks outlive the temporary results.
  EXPECT_EQ(stop_block(Brush::interpolate(from, to, 0)), stop_block(from));
  EXPECT_EQ(stop_block(Brush::interpolate(from, to, 1)), stop_block(to));
}

TEST(BrushInterpolation, DefaultIsTransparent) { EXPECT_EQ(render(Brush()), "solid #00000000"); }

}  // namespace
}  // namespace i_tarno_core::graphics

namespace i_tarno_core::animations {
namespace {

TEST(BrushInterpolation, AnimatesThroughPropertyAnimation) {
  using graphics::Brush;
  // The start lies one second after whatever the driver's clock reads now, so the test only moves
  // time forward, even if the driver was used before.
  Instant base = current_animation_driver().global_instant().get_untracked().plus_milliseconds(1000);
  current_animation_driver().update_animations(base);
  PropertyValueAnimationData<Brush> data;
  data.from_value = graphics::Color{0, 0, 0, 255};
  data.to_value = graphics::Color{255, 255, 255, 255};
  data.start_time = base;
  data.details = PropertyAnimation{.duration = 100};
  // This comes after both values and the details are set, as it reads all three; to_value has to
  // hold a value before it is dereferenced.
  data.spring = start_spring(data.details, data.from_value, *data.to_value, 0.0f);

  // The computation takes no time argument, so the driver has to be moved before each call. 50 of
  // 100 milliseconds is halfway, and 127.5 rounds to 128.
  current_animation_driver().update_animations(base.plus_milliseconds(50));
  auto [middle, middle_finished] = data.compute_interpolated_value();
  EXPECT_EQ(middle, Brush(graphics::Color{128, 128, 128, 255}));
  EXPECT_FALSE(middle_finished);

  // Exactly at the duration the animation already counts as finished and gives the target itself.
  current_animation_driver().update_animations(base.plus_milliseconds(100));
  auto [end, end_finished] = data.compute_interpolated_value();
  EXPECT_EQ(end, *data.to_value);
  EXPECT_TRUE(end_finished);
}

}  // namespace
}  // namespace i_tarno_core::animations
