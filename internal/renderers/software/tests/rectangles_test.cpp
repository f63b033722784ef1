/*
 * Hands rectangle descriptions to process_rectangle_impl through a recording ProcessScene and
 * compares the primitives it is given back with the expected ones. A rectangle goes in at
 * process_rectangle, is split there into fills, rounded outlines and gradients, and each of these
 * returns to the recorder as a line of text with its clipped position and size. The order of the
 * lines counts, since later primitives are painted over earlier ones. What a line of text can't
 * hold, such as clip amounts, inner colours and gradient outlines, is kept in vectors beside it.
 * One test goes a step further and draws the recorded outline to pixels, line by line.
 */
#include "renderers/software/scene/process_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "renderers/software/draw_functions/rounded_rectangle.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::LinearGradientBrush;

// Writes down every primitive it receives.
class Recorder final : public ProcessScene {
 public:
  // One entry for each call in the order received; the tests compare the whole vector, so an
  // extra, missing or swapped primitive fails them.
  std::vector<std::string> calls;
  // Filled together with a "rounded" entry in `calls`, but indexed on its own: the first rounded
  // rectangle is rounded[0] even when it is the second call.
  std::vector<RoundedRectangle> rounded;
  // Holds an entry for each linear gradient, an empty optional where the gradient came without an
  // outline clip.
  std::vector<std::optional<ShapeClip>> gradient_clips;

  void process_scene_texture(const SceneTexture&, const PhysicalRect&, RoundedClips) override { calls.push_back("texture"); }
  void process_shared_buffer(SharedBufferCommand, const PhysicalRect&, RoundedClips) override { calls.push_back("shared"); }
  void process_target_texture(const TargetTexture&, const PhysicalRect&, RoundedClips) override { calls.push_back("target"); }
  // Passes itself on as the receiver, so the pieces the rectangle is split into arrive at the
  // other methods of this same object.
  void process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) override {
    process_rectangle_impl(*this, args, clip, clips);
  }
  void process_simple_rectangle(const PhysicalRect& g, PremultipliedRgbaColor c, RoundedClips) override {
    // The colour is written premultiplied, so a translucent fill would show its channels already
    // scaled by its alpha.
    calls.push_back(fmt::format("fill {} {} {}x{} ({} {} {} {})", g.x, g.y, g.width, g.height, c.red, c.green, c.blue, c.alpha));
  }
  void process_rounded_rectangle(const PhysicalRect& g, const RoundedRectangle& r, RoundedClips) override {
    calls.push_back(fmt::format("rounded {} {} {}x{}", g.x, g.y, g.width, g.height));
    rounded.push_back(r);
  }
  void process_linear_gradient(const PhysicalRect& g, const LinearGradientCommand&, RoundedClips,
                               std::optional<ShapeClip> extra) override {
    calls.push_back(fmt::format("linear {} {} {}x{}", g.x, g.y, g.width, g.height));
    gradient_clips.push_back(extra);
  }
  void process_radial_gradient(const PhysicalRect&, const RadialGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {
    calls.push_back("radial");
  }
  void process_conic_gradient(const PhysicalRect&, const ConicGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {
    calls.push_back("conic");
  }
  void process_box_shadow(const PhysicalRect&, const BoxShadowCommand&, RoundedClips) override { calls.push_back("shadow"); }
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return 1; }

 private:
  FramePools pools_;
};

// With the default border the width is 0 and the rectangle is just its background. Radii are left
// at their defaults; tests that want rounded corners set args.radius afterwards.
DrawRectangleArgs rect(float x, float y, float w, float h, const Brush& background, float border_width = 0,
                       const Brush& border = Color{}) {
  DrawRectangleArgs args;
  args.x = x;
  args.y = y;
  args.width = w;
  args.height = h;
  args.background = background;
  args.border_width = border_width;
  args.border = border;
  return args;
}

// Wide enough that a case is clipped only where its own coordinates go below 0 or past 200.
const PhysicalRect screen{0, 0, 200, 200};
const Color kBlue{0, 0, 255, 255};

TEST(Rectangles, ABorderedRectangleIsAFillAndFourStripsInOrder) {
  Recorder recorder;
  // A border of 2 on a 10x10 box leaves 10 - 2 * 2 = 6 px of fill, starting at (2, 2). The top and
  // bottom strips take the full width and the side strips only the 6 rows between them, so no
  // corner is painted twice, which would show with a translucent border.
  recorder.process_rectangle(rect(0, 0, 10, 10, kBlue, 2, Color{255, 0, 0, 255}), screen, {});
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"fill 2 2 6x6 (0 0 255 255)", "fill 0 0 10x2 (255 0 0 255)",
                                                      "fill 0 8 10x2 (255 0 0 255)", "fill 0 2 2x6 (255 0 0 255)",
                                                      "fill 8 2 2x6 (255 0 0 255)"}));
}

TEST(Rectangles, ClassificationCases) {
  struct Case {
    const char* name;
    DrawRectangleArgs args;
    std::vector<std::string> calls;
  };
  DrawRectangleArgs almost_round = rect(0, 0, 10, 10, kBlue);
  // Corners below one pixel count as square, so the expected call is a plain fill, not a rounded
  // rectangle.
  almost_round.radius = {0.9f, 0.9f, 0.9f, 0.9f};
  // The expected colour of a translucent border is worked out ahead: red at alpha 128 over opaque
  // blue gives red 128, blue 255 * 127 / 255 = 127 and alpha 255. The strips are therefore opaque
  // and the fill needs no pixels under them. Too wide a border on a height of 7 becomes 4, so rows
  // 0 to 3 and 3 to 6 would share row 3.
  const Case cases[] = {
      {"outside the clip", rect(300, 300, 10, 10, LinearGradientBrush::make(0, {{kBlue, 0}, {kBlue, 1}})), {}},
      {"radius below a pixel", almost_round, {"fill 0 0 10x10 (0 0 255 255)"}},
      {"transparent border", rect(0, 0, 10, 10, kBlue, 5, Color{255, 0, 0, 0}), {"fill 0 0 10x10 (0 0 255 255)"}},
      {"translucent border over the fill", rect(0, 0, 4, 4, kBlue, 1, Color{255, 0, 0, 128}),
       {"fill 1 1 2x2 (0 0 255 255)", "fill 0 0 4x1 (128 0 127 255)", "fill 0 3 4x1 (128 0 127 255)",
        "fill 0 1 1x2 (128 0 127 255)", "fill 3 1 1x2 (128 0 127 255)"}},
      // A border wider than half the rectangle is reduced to half of it.
      {"too wide a border", rect(0, 0, 10, 6, kBlue, 20, Color{255, 0, 0, 255}),
       {"fill 0 0 10x3 (255 0 0 255)", "fill 0 3 10x3 (255 0 0 255)"}},
      // Half of an odd height rounds up: no line of the fill is left between the halves,
      // and strips that would overlap are one box.
      {"too wide a border on an odd height", rect(0, 0, 10, 7, kBlue, 20, Color{255, 0, 0, 255}),
       {"fill 0 0 10x7 (255 0 0 255)"}},
      {"too wide a translucent border on an odd width", rect(0, 0, 5, 10, kBlue, 20, Color{255, 0, 0, 128}),
       {"fill 0 0 5x10 (128 0 127 255)"}},
      {"clipped", rect(-5, -5, 20, 20, kBlue), {"fill 0 0 15x15 (0 0 255 255)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, as `calls` only grows.
    Recorder recorder;
    recorder.process_rectangle(c.args, screen, {});
    EXPECT_EQ(recorder.calls, c.calls);
  }
}

TEST(Rectangles, RoundedRectanglesKeepTheirClipAmounts) {
  Recorder recorder;
  DrawRectangleArgs args = rect(-30, 10, 100, 40, kBlue, 3, Color{0, 0, 0, 255});
  args.radius = {8, 8, 8, 8};
  // The box spans x -30 to 70 and y 10 to 50, the clip x 0 to 200 and y 0 to 30. What shows is
  // 70x20 at (0, 10), with 30 px cut off at the left and 20 at the bottom. The drawing code needs
  // these amounts to place the curves of the corners that lie outside the clip.
  recorder.process_rectangle(args, {0, 0, 200, 30}, {});
  // Stops the test before rounded[0] is read if no rounded rectangle arrived.
  ASSERT_EQ(recorder.calls, (std::vector<std::string>{"rounded 0 10 70x20"}));
  const RoundedRectangle& r = recorder.rounded[0];
  EXPECT_EQ(r.left_clip, 30);
  EXPECT_EQ(r.right_clip, 0);
  EXPECT_EQ(r.top_clip, 0);
  EXPECT_EQ(r.bottom_clip, 20);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.inner_color, (PremultipliedRgbaColor{0, 0, 255, 255}));
}

// A rounded rectangle of an odd height whose border is wider than half of it is border
// on every line, its middle one too.
TEST(Rectangles, ATooWideBorderOfARoundedRectangleLeavesNoLineOfItsInside) {
  Recorder recorder;
  DrawRectangleArgs args = rect(0, 0, 30, 7, kBlue, 20, Color{255, 0, 0, 255});
  args.radius = {2, 2, 2, 2};
  recorder.process_rectangle(args, screen, {});
  ASSERT_EQ(recorder.rounded.size(), 1u);
  for (std::int16_t line = 0; line < 7; ++line) {
    // Starts out transparent black; pixels the rounded corners leave untouched pass the check
    // below, which only rules out the pure blue of the background.
    std::vector<PremultipliedRgbaColor> pixels(30);
    draw_rounded_rectangle_line<PremultipliedRgbaColor>(0, 7, line, recorder.rounded[0], pixels, 0, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      EXPECT_NE(pixels[i], (PremultipliedRgbaColor{0, 0, 255, 255})) << "line " << line << ", pixel " << i;
  }
}

TEST(Rectangles, AGradientInsideRoundedCornersIsClippedToTheOutline) {
  const Brush gradient = LinearGradientBrush::make(90, {{kBlue, 0}, {Color{255, 0, 0, 255}, 1}});
  // The two alphas take different paths: an opaque border covers the gradient below it, a
  // translucent one lets it show through.
  for (std::uint8_t border_alpha : {std::uint8_t{255}, std::uint8_t{128}}) {
    Recorder recorder;
    DrawRectangleArgs args = rect(0, 0, 50, 30, gradient, 4, Color{0, 0, 0, border_alpha});
    args.radius = {10, 0, 0, 0};
    recorder.process_rectangle(args, screen, {});
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], "linear 0 0 50x30");
    EXPECT_EQ(recorder.calls[1], "rounded 0 0 50x30");
    // Checked before it is dereferenced by the lines below.
    ASSERT_TRUE(recorder.gradient_clips[0]);
    EXPECT_EQ(recorder.gradient_clips[0]->radius.top_left, 10);
    // Under the opaque border the clip is moved in by the border's 4 px, as nothing of the
    // gradient shows there. Under the translucent one it stays at the outer edge, since the border
    // has to be blended over the gradient.
    EXPECT_EQ(recorder.gradient_clips[0]->inner_border, border_alpha == 255 ? 4 : 0);
    // The gradient has already painted the inside, so the outline that follows must have a
    // transparent inside or it would cover it.
    EXPECT_EQ(recorder.rounded[0].inner_color, PremultipliedRgbaColor{});
  }
  // Without rounded corners reaching in, no outline clip.
  Recorder square;
  square.process_rectangle(rect(0, 0, 50, 30, gradient), screen, {});
  ASSERT_EQ(square.gradient_clips.size(), 1u);
  EXPECT_FALSE(square.gradient_clips[0]);
}

}  // namespace
}  // namespace i_tarno_renderer_software
