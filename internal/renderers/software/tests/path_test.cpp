#include "renderers/software/draw_functions/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "renderers/software/scene/paths.h"
#include "renderers/software/scene/render_to_buffer.h"
#include "renderers/software/scene/scene.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::PathClose;
using i_tarno_core::graphics::PathData;
using i_tarno_core::graphics::PathElement;
using i_tarno_core::graphics::PathLineTo;
using i_tarno_core::graphics::PathMoveTo;
using i_tarno_core::graphics::PathTransform;
using i_tarno_core::graphics::TransformedPathIterator;

PathCommands commands_of(std::vector<PathElement> elements, RenderingRotation rotation = RenderingRotation::none,
                         std::uint16_t width = 11, std::uint16_t height = 11) {
  const PathData data = PathData::from_elements(i_tarno_core::SharedVector<PathElement>::from(elements));
  TransformedPathIterator events(*data.iter(), PathTransform{});
  return convert_path_data_to_rasterizer_path(events, width, height, rotation, 1, 0, 0);
}

PathCommands square(float x0, float y0, float x1, float y1) {
  return commands_of({PathMoveTo{x0, y0}, PathLineTo{x1, y0}, PathLineTo{x1, y1}, PathLineTo{x0, y1}, PathClose{}});
}

TEST(Path, EventsBecomeRotatedCommandsAndOpenEndsAddNothing) {
  const PathCommands open = commands_of({PathMoveTo{0, 0}, PathLineTo{10, 10}});
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1].kind, PathCommandKind::line_to);
  const PathCommands closed = commands_of({PathMoveTo{0, 0}, PathLineTo{10, 10}, PathClose{}});
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_EQ(closed[2].kind, PathCommandKind::close);
  // A half turn maps (0, 0) to (width, height) and back.
  const PathCommands turned = commands_of({PathMoveTo{0, 0}, PathLineTo{10, 10}}, RenderingRotation::rotate_180);
  EXPECT_EQ(turned[0].points[0], 10);
  EXPECT_EQ(turned[0].points[1], 10);
  EXPECT_EQ(turned[1].points[0], 0);
  EXPECT_EQ(turned[1].points[1], 0);
}

TEST(Path, FillsByTheirRuleInsideTheWindowOnly) {
  std::vector<std::uint8_t> mask;
  rasterize_path(square(2, 2, 8, 8), FillStyle{}, {0, 0, 10, 10}, mask);
  ASSERT_EQ(mask.size(), 100u);
  EXPECT_EQ(mask[5 * 10 + 5], 255);
  EXPECT_EQ(mask[1 * 10 + 1], 0);
  EXPECT_EQ(mask[2 * 10 + 2], 255);
  EXPECT_EQ(mask[8 * 10 + 8], 0);
  // Two nested squares: even-odd leaves a hole, non-zero (same direction) does not.
  PathCommands nested = square(0, 0, 10, 10);
  const PathCommands inner = square(3, 3, 7, 7);
  nested.insert(nested.end(), inner.begin(), inner.end());
  rasterize_path(nested, FillStyle{i_tarno_core::items::FillRule::evenodd}, {0, 0, 10, 10}, mask);
  EXPECT_EQ(mask[5 * 10 + 5], 0);
  EXPECT_EQ(mask[1 * 10 + 1], 255);
  rasterize_path(nested, FillStyle{}, {0, 0, 10, 10}, mask);
  EXPECT_EQ(mask[5 * 10 + 5], 255);
  // A path of 100,000 px squared costs a mask of the window alone.
  rasterize_path(square(-50000, -50000, 50000, 50000), FillStyle{}, {40000, 40000, 16, 8}, mask);
  ASSERT_EQ(mask.size(), 128u);
  for (std::uint8_t m : mask) EXPECT_EQ(m, 255);
}

// A shape in a small part of a large window is accumulated over its own part only: the
// window's pixels are those of the same shape in windows that hold just its part, and
// nothing outside it.
TEST(Path, AShapeInAPartOfALargeWindowCoversTheSamePixels) {
  const PathCommands star = commands_of({PathMoveTo{120, 100}, PathLineTo{160, 190}, PathLineTo{100, 130},
                                         PathLineTo{170, 120}, PathLineTo{110, 180}, PathClose{}});
  StrokeStyle stroke;
  stroke.width = 6;
  stroke.join = i_tarno_core::items::LineJoin::miter;
  const auto check = [&](const auto& style) {
    std::vector<std::uint8_t> large, part;
    rasterize_path(star, style, {0, 0, 400, 300}, large);
    rasterize_path(star, style, {80, 80, 110, 130}, part);
    std::size_t covered = 0;
    for (std::int32_t y = 0; y < 300; ++y)
      for (std::int32_t x = 0; x < 400; ++x) {
        const std::uint8_t value = large[static_cast<std::size_t>(y) * 400 + x];
        const bool inside = x >= 80 && x < 190 && y >= 80 && y < 210;
        ASSERT_EQ(value, inside ? part[static_cast<std::size_t>(y - 80) * 110 + (x - 80)] : 0) << x << ", " << y;
        covered += value != 0;
      }
    EXPECT_GT(covered, 1000u);
  };
  {
    SCOPED_TRACE("filled, even-odd");
    check(FillStyle{i_tarno_core::items::FillRule::evenodd});
  }
  {
    SCOPED_TRACE("filled");
    check(FillStyle{});
  }
  {
    SCOPED_TRACE("stroked");
    check(stroke);
  }
}

TEST(Path, StrokesHaveWidthCapsAndDashes) {
  std::vector<std::uint8_t> mask;
  const PathCommands line = commands_of({PathMoveTo{2, 5}, PathLineTo{30, 5}});
  StrokeStyle stroke;
  stroke.width = 2;
  rasterize_path(line, stroke, {0, 0, 32, 10}, mask);
  EXPECT_EQ(mask[4 * 32 + 10], 255);
  EXPECT_EQ(mask[5 * 32 + 10], 255);
  EXPECT_EQ(mask[6 * 32 + 10], 0);
  EXPECT_EQ(mask[5 * 32 + 1], 0);
  stroke.cap = i_tarno_core::items::LineCap::square;
  rasterize_path(line, stroke, {0, 0, 32, 10}, mask);
  EXPECT_EQ(mask[5 * 32 + 1], 255);
  stroke.cap = i_tarno_core::items::LineCap::butt;
  stroke.dashes = {4, 2};
  rasterize_path(line, stroke, {0, 0, 32, 10}, mask);
  // Dashes of 4 from x = 2, gaps of 2: [2, 6) on, [6, 8) off, [8, 12) on.
  EXPECT_EQ(mask[5 * 32 + 4], 255);
  EXPECT_EQ(mask[5 * 32 + 6], 0);
  EXPECT_EQ(mask[5 * 32 + 7], 0);
  EXPECT_EQ(mask[5 * 32 + 9], 255);
  stroke.dash_offset = 4;
  rasterize_path(line, stroke, {0, 0, 32, 10}, mask);
  EXPECT_EQ(mask[5 * 32 + 3], 0);
  EXPECT_EQ(mask[5 * 32 + 5], 255);
}

// What a scan converter of 16-bit point counts or a fixed-point stroker stumbles over
// draws: a stroke far wider than everything, dashes finer than its precision, lines that
// never leave their point (with caps that make them visible, and without).
TEST(Path, ExtremeStrokesDrawWithinTheWindow) {
  using i_tarno_core::items::LineCap;
  i_tarno_core::testing::on_fresh_thread([] {
    auto state = i_tarno_core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    std::vector<std::uint8_t> mask;
    const PathCommands line = commands_of({PathMoveTo{2, 5}, PathLineTo{30, 5}});
    StrokeStyle wide;
    wide.width = 1e9f;
    rasterize_path(line, wide, {0, 0, 32, 10}, mask);
    // Butt ends: the band between x = 2 and 30, over every row.
    for (const int row : {0, 9}) {
      EXPECT_EQ(mask[row * 32 + 2], 255);
      EXPECT_EQ(mask[row * 32 + 29], 255);
      EXPECT_EQ(mask[row * 32 + 1], 0);
      EXPECT_EQ(mask[row * 32 + 30], 0);
    }
    wide.cap = LineCap::round;
    rasterize_path(line, wide, {0, 0, 32, 10}, mask);
    EXPECT_EQ(mask, std::vector<std::uint8_t>(320, 255));

    // A zigzag of 20,000 segments as wide: round joins cover everything at once; miter
    // joins at the widest that matters draw the same.
    std::vector<PathElement> zigzag{PathMoveTo{0, 0}};
    for (int i = 1; i <= 20'000; ++i) zigzag.push_back(PathLineTo{static_cast<float>(i % 64), static_cast<float>(i % 2 * 10)});
    const PathCommands many = commands_of(zigzag, RenderingRotation::none, 65, 11);
    wide.cap = LineCap::butt;
    for (const auto join : {i_tarno_core::items::LineJoin::round, i_tarno_core::items::LineJoin::miter}) {
      wide.join = join;
      rasterize_path(many, wide, {0, 0, 32, 10}, mask);
      EXPECT_EQ(mask, std::vector<std::uint8_t>(320, 255));
    }

    StrokeStyle fine;
    fine.width = 2;
    fine.dashes = {0.0001f, 0.0001f};
    rasterize_path(line, fine, {0, 0, 32, 10}, mask);
    // Half on, half off: half covered, then drawn without dashes past the budget.
    EXPECT_NEAR(mask[5 * 32 + 3], 128, 2);
    EXPECT_EQ(mask[5 * 32 + 29], 255);
    EXPECT_EQ(mask[7 * 32 + 3], 0);
    EXPECT_EQ(state->debug_lines,
              std::vector<std::string>{"A path's stroke has more than 16384 dashes: the rest of it is drawn without dashes"});
    // Drawn again, as at every frame, the same stroke says nothing more; another one does.
    rasterize_path(line, fine, {0, 0, 32, 10}, mask);
    EXPECT_EQ(state->debug_lines.size(), 1u);
    fine.dash_offset = 0.00005f;
    rasterize_path(line, fine, {0, 0, 32, 10}, mask);
    EXPECT_EQ(state->debug_lines.size(), 2u);

    const PathCommands dot = commands_of({PathMoveTo{5, 5}, PathLineTo{5, 5}});
    const PathCommands closed_dot = commands_of({PathMoveTo{5, 5}, PathClose{}});
    StrokeStyle thick;
    thick.width = 4;
    for (const PathCommands* commands : {&dot, &closed_dot}) {
      thick.cap = LineCap::butt;
      rasterize_path(*commands, thick, {0, 0, 10, 10}, mask);
      EXPECT_EQ(mask, std::vector<std::uint8_t>(100, 0));
      thick.cap = LineCap::round;
      rasterize_path(*commands, thick, {0, 0, 10, 10}, mask);
      EXPECT_EQ(mask[5 * 10 + 5], 255);
      EXPECT_EQ(mask[2 * 10 + 2], 0);
      thick.cap = LineCap::square;
      rasterize_path(*commands, thick, {0, 0, 10, 10}, mask);
      EXPECT_EQ(mask[3 * 10 + 3], 255);
      EXPECT_EQ(mask[2 * 10 + 2], 0);
    }
  });
}

// The strokes of one frame share a budget of dashes: the first ones are dashed, then one
// is cut where the budget runs out and the later ones are drawn without dashes. The console
// is told once, not again while the next frames run out too; a single stroke past its own
// limit says so as before.
TEST(Path, TheStrokesOfAFrameShareABudgetOfDashes) {
  enum Drawn { dashed, cut, solid };
  constexpr const char* kFrame = "A frame's strokes have more than 65536 dashes: the rest of them are drawn without dashes";
  constexpr const char* kPath = "A path's stroke has more than 16384 dashes: the rest of it is drawn without dashes";
  struct Frame {
    // Lines 300 px long of 15,000 dashes, or a line of 20,000 dashes.
    int lines = 0;
    bool long_line = false;
    std::vector<Drawn> drawn;
    std::vector<std::string> told;
  };
  const std::vector<Frame> frames = {
      {6, false, {dashed, dashed, dashed, dashed, cut, solid}, {kFrame}},
      {6, false, {dashed, dashed, dashed, dashed, cut, solid}, {}},
      {3, false, {dashed, dashed, dashed}, {}},
      {6, false, {dashed, dashed, dashed, dashed, cut, solid}, {kFrame}},
      {1, true, {cut}, {kPath}},
  };
  i_tarno_core::testing::on_fresh_thread([&] {
    auto state = i_tarno_core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    const PathCommands line = commands_of({PathMoveTo{0, 5}, PathLineTo{300, 5}}, RenderingRotation::none, 401, 11);
    const PathCommands long_line = commands_of({PathMoveTo{0, 5}, PathLineTo{400, 5}}, RenderingRotation::none, 401, 11);
    StrokeStyle fine;
    fine.width = 2;
    fine.dashes = {0.01f, 0.01f};
    DashBudget budget;
    std::vector<std::uint8_t> mask;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const Frame& frame = frames[f];
      budget.start_frame();
      state->debug_lines.clear();
      for (int i = 0; i < frame.lines; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const PixelWindow window{0, 0, frame.long_line ? 400 : 300, 10};
        rasterize_path(frame.long_line ? long_line : line, fine, window, mask, &budget);
        // Dashes half on, half off cover half of a pixel; a solid stroke all of it.
        const std::uint8_t start = mask[5 * window.width + 2], end = mask[5 * window.width + window.width - 3];
        const Drawn drawn = frame.drawn[static_cast<std::size_t>(i)];
        if (drawn == solid)
          EXPECT_EQ(start, 255);
        else
          EXPECT_NEAR(start, 128, 2);
        if (drawn == dashed)
          EXPECT_NEAR(end, 128, 2);
        else
          EXPECT_EQ(end, 255);
      }
      EXPECT_EQ(state->debug_lines, frame.told);
    }
  });
}

// Geometry far beyond the window (coordinates of ±10^38, an arc of radius 10^38, strokes
// 10^30 px wide) is cut before it is flattened or stroked, and draws what it covers.
TEST(Path, GeometryFarOutsideTheWindowDrawsWhatItCovers) {
  using i_tarno_core::graphics::PathArcTo;
  using i_tarno_core::graphics::PathCubicTo;
  using i_tarno_core::items::LineJoin;
  const std::vector<PathElement> far_shape{PathMoveTo{-1e38f, -1e38f}, PathLineTo{1e38f, -1e38f},
                                           PathArcTo{1e38f, 1e38f, 1e38f, 1e38f, 0, false, true},
                                           PathLineTo{-1e38f, 1e38f}, PathClose{}};
  // Its long edge passes the window's rows far left and right of it and crosses its
  // columns 10^11 below it, past the rows an integer counts.
  const std::vector<PathElement> below{PathMoveTo{-1e12f, 1e12f}, PathLineTo{1e12f, -8e11f},
                                       PathLineTo{1e12f, 1e12f}, PathClose{}};
  const std::vector<PathElement> through{PathMoveTo{-1e38f, 16}, PathLineTo{1e38f, 16},
                                         PathArcTo{-1e38f, 16, 1e38f, 1e38f, 0, false, true}};
  // Flat at (0, 0) where it crosses the window, curving with a radius of 2^126 (about
  // 8.5 × 10^37), its ends as far away; exact in floats.
  const float k = 0x1p126f;
  const std::vector<PathElement> wide_curve{PathMoveTo{-3 * k, 3 * k}, PathCubicTo{-k, -k, k, -k, 3 * k, 3 * k}};
  enum class Expect { nothing, everything, band_through_the_middle };
  struct Case {
    const char* name;
    const std::vector<PathElement>* path;
    float width;  // 0 fills
    LineJoin join;
    PixelWindow window;
    Expect expect;
  };
  const PixelWindow window{0, 0, 32, 32}, centred{-16, -16, 32, 32};
  const Case cases[] = {
      {"a shape 10^38 away stroked 10^30 wide with round joins", &far_shape, 1e30f, LineJoin::round, window, Expect::nothing},
      {"the same with miter joins", &far_shape, 1e30f, LineJoin::miter, window, Expect::nothing},
      {"a line through the window 10^30 wide", &through, 1e30f, LineJoin::round, window, Expect::everything},
      {"a triangle filled below the window", &below, 0, LineJoin::miter, window, Expect::nothing},
      {"the shape filled around the window", &far_shape, 0, LineJoin::miter, window, Expect::everything},
      {"a curve of radius about 10^38 crossing the window, 2 px wide", &wide_curve, 2, LineJoin::round, centred,
       Expect::band_through_the_middle},
      {"the same curve filled below its flat part", &wide_curve, 0, LineJoin::miter, {-16, -40, 32, 32}, Expect::nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathCommands commands = commands_of(*c.path, RenderingRotation::none, 33, 33);
    std::vector<std::uint8_t> mask;
    if (c.width > 0) {
      StrokeStyle stroke;
      stroke.width = c.width;
      stroke.join = c.join;
      rasterize_path(commands, stroke, c.window, mask);
    } else {
      rasterize_path(commands, FillStyle{}, c.window, mask);
    }
    ASSERT_EQ(mask.size(), 32u * 32u);
    switch (c.expect) {
      case Expect::nothing: EXPECT_EQ(mask, std::vector<std::uint8_t>(mask.size(), 0)); break;
      case Expect::everything: EXPECT_EQ(mask, std::vector<std::uint8_t>(mask.size(), 255)); break;
      case Expect::band_through_the_middle:
        for (int x : {0, 16, 31}) {
          SCOPED_TRACE(x);
          EXPECT_GT(mask[15 * 32 + x], 200);
          EXPECT_GT(mask[16 * 32 + x], 200);
          EXPECT_EQ(mask[13 * 32 + x], 0);
          EXPECT_EQ(mask[18 * 32 + x], 0);
        }
        break;
    }
  }
}

// A signed integer of any size, as much arithmetic as the exact tests of far geometry need.
class Doubled {
 public:
  Doubled() = default;
  explicit Doubled(std::int64_t v) : negative_(v < 0) {
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    for (; m != 0; m >>= 32) limbs_.push_back(static_cast<std::uint32_t>(m));
  }
  static Doubled power_of_two(int n) {
    Doubled d;
    d.limbs_.assign(static_cast<std::size_t>(n / 32) + 1, 0);
    d.limbs_.back() = std::uint32_t{1} << (n % 32);
    return d;
  }
  friend Doubled operator-(Doubled a) {
    if (!a.limbs_.empty()) a.negative_ = !a.negative_;
    return a;
  }
  friend Doubled operator+(const Doubled& a, const Doubled& b) {
    if (a.negative_ == b.negative_) return with_sign(add(a.limbs_, b.limbs_), a.negative_);
    if (!less(a.limbs_, b.limbs_)) return with_sign(subtract(a.limbs_, b.limbs_), a.negative_);
    return with_sign(subtract(b.limbs_, a.limbs_), b.negative_);
  }
  friend Doubled operator-(const Doubled& a, const Doubled& b) { return a + -b; }
  friend Doubled operator*(const Doubled& a, const Doubled& b) {
    std::vector<std::uint32_t> r(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        const std::uint64_t t = std::uint64_t{a.limbs_[i]} * b.limbs_[j] + r[i + j] + carry;
        r[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      r[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    return with_sign(std::move(r), a.negative_ != b.negative_);
  }
  friend bool operator<(const Doubled& a, const Doubled& b) {
    if (a.negative_ != b.negative_) return a.negative_;
    return a.negative_ ? less(b.limbs_, a.limbs_) : less(a.limbs_, b.limbs_);
  }
  friend bool operator>(const Doubled& a, const Doubled& b) { return b < a; }
  friend bool operator<(const Doubled& a, int b) { return a < Doubled(b); }
  friend bool operator>(const Doubled& a, int b) { return Doubled(b) < a; }

 private:
  using Limbs = std::vector<std::uint32_t>;
  static Doubled with_sign(Limbs limbs, bool negative) {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    Doubled d;
    d.limbs_ = std::move(limbs);
    d.negative_ = negative && !d.limbs_.empty();
    return d;
  }
  static bool less(Limbs a, Limbs b) {
    while (!a.empty() && a.back() == 0) a.pop_back();
    while (!b.empty() && b.back() == 0) b.pop_back();
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = a.size(); i-- > 0;)
      if (a[i] != b[i]) return a[i] < b[i];
    return false;
  }
  static Limbs add(const Limbs& a, const Limbs& b) {
    Limbs r(std::max(a.size(), b.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
      const std::uint64_t t = std::uint64_t{i < a.size() ? a[i] : 0u} + (i < b.size() ? b[i] : 0u) + carry;
      r[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    r.back() = static_cast<std::uint32_t>(carry);
    return r;
  }
  // a − b, a not less than b.
  static Limbs subtract(const Limbs& a, const Limbs& b) {
    Limbs r(a.size(), 0);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::int64_t t = std::int64_t{a[i]} - (i < b.size() ? b[i] : 0u) - borrow;
      borrow = t < 0 ? 1 : 0;
      if (t < 0) t += std::int64_t{1} << 32;
      r[i] = static_cast<std::uint32_t>(t);
    }
    return r;
  }
  Limbs limbs_;
  bool negative_ = false;
};

// Far geometry (points up to 10^38 px away, strokes up to 10^19 px wide) covers each pixel
// it holds whole and leaves each it misses whole empty, which exact arithmetic on the
// points decides: a convex fill, a stroked segment (butt ends) or a disc, or a ring for a
// stroked circle. An arc of radius 10^38 is drawn as curves straying about 10^34 px from it,
// so its cases keep the window far from its edge.
TEST(Path, FarGeometryCoversWhatExactArithmeticSays) {
  using i_tarno_core::graphics::PathArcTo;
  enum class Shape { polygon, segment, disc, ring };
  struct Case {
    const char* name;
    Shape shape;
    std::vector<std::pair<float, float>> points;  // the polygon; the segment's ends; the centre
    float width;                                  // the stroke's; 0 fills
    float radius;
    PixelWindow window;
  };
  const float big = 1e38f;
  const PixelWindow window{0, 0, 120, 80}, centred{-60, -40, 120, 80};
  const Case cases[] = {
      {"a stroke 10^5 px wide along a line 10^38 px long", Shape::segment, {{-big, -big}, {big, big}}, 1e5f, 0, window},
      {"a stroke 10^19 px wide along a line 10^20 px long", Shape::segment, {{-1e20f, -1e20f}, {1e20f, 1e20f}}, 1e19f, 0,
       window},
      {"a stroke 20 px wide across the window's diagonal", Shape::segment, {{-big, -big}, {big, big}}, 20, 0, centred},
      {"a steep stroke 9 px wide", Shape::segment, {{-1e30f, -big}, {1e30f, big}}, 9, 0, centred},
      {"a level stroke 10 px wide", Shape::segment, {{big, 40}, {-big, 40}}, 10, 0, window},
      {"a stroke 100 px wide passing the window", Shape::segment, {{-big, -big}, {big, big}}, 100, 0, {1000, 0, 120, 80}},
      {"a triangle below the window", Shape::polygon, {{-big, big}, {big, -8e37f}, {big, big}}, 0, 0, window},
      {"the same triangle turned the other way", Shape::polygon, {{big, big}, {big, -8e37f}, {-big, big}}, 0, 0, window},
      {"its mirror image", Shape::polygon, {{big, big}, {-big, -8e37f}, {-big, big}}, 0, 0, window},
      {"a triangle cut by the window's diagonal", Shape::polygon, {{-big, -big}, {big, big}, {big, -big}}, 0, 0, centred},
      {"a steep triangle cut through the window", Shape::polygon, {{-1e30f, -big}, {1e30f, big}, {-big, big}}, 0, 0,
       centred},
      {"a triangle around the window", Shape::polygon, {{-big, -big}, {big, -big}, {0, big}}, 0, 0, window},
      {"a disc of radius 10^38 beside the window", Shape::disc, {{0, 1.2e38f}}, 0, big, window},
      {"a disc of radius 10^38 holding the window", Shape::disc, {{0, 8e37f}}, 0, big, window},
      {"a circle of radius 10^38 stroked 10^37 px wide through the window", Shape::ring, {{0, big}}, 1e37f, big, window},
  };
  // Every value here is a multiple of one half: twice it is an integer, exactly.
  const auto exact = [](float v) {
    int exponent = 0;
    const double mantissa = std::frexp(static_cast<double>(v), &exponent);
    const auto m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    const int shift = exponent - 52;
    return shift >= 0 ? Doubled(m) * Doubled::power_of_two(shift) : Doubled(m / (std::int64_t{1} << -shift));
  };
  const auto cross = [](const Doubled& ax, const Doubled& ay, const Doubled& bx, const Doubled& by, const Doubled& px,
                        const Doubled& py) { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); };
  enum class Pixel { covered, empty, edge };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PathElement> elements;
    if (c.shape == Shape::disc || c.shape == Shape::ring) {
      const auto [x, y] = c.points[0];
      elements = {PathMoveTo{x - c.radius, y}, PathArcTo{x + c.radius, y, c.radius, c.radius, 0, false, true},
                  PathArcTo{x - c.radius, y, c.radius, c.radius, 0, false, true}, PathClose{}};
    } else {
      elements.push_back(PathMoveTo{c.points[0].first, c.points[0].second});
      for (std::size_t i = 1; i < c.points.size(); ++i) elements.push_back(PathLineTo{c.points[i].first, c.points[i].second});
      if (c.shape == Shape::polygon) elements.push_back(PathClose{});
    }
    const PathCommands commands = commands_of(elements, RenderingRotation::none, 121, 81);
    std::vector<std::uint8_t> mask;
    if (c.width > 0) {
      StrokeStyle stroke;
      stroke.width = c.width;
      rasterize_path(commands, stroke, c.window, mask);
    } else {
      rasterize_path(commands, FillStyle{}, c.window, mask);
    }
    ASSERT_EQ(mask.size(), 120u * 80u);
    // Each of a convex shape's pixels is covered when its four corners are inside, empty when
    // they are all beyond one of its sides.
    const auto classify = [&](int px, int py) {
      std::array<std::pair<Doubled, Doubled>, 4> corners;
      for (int i = 0; i < 4; ++i) corners[i] = {Doubled(2 * (px + (i & 1))), Doubled(2 * (py + (i >> 1)))};
      const auto all = [&](auto&& f) { return std::all_of(corners.begin(), corners.end(), [&](const auto& k) { return f(k.first, k.second); }); };
      // Twice the half width.
      const Doubled half = exact(c.width / 2);
      switch (c.shape) {
        case Shape::polygon: {
          const std::size_t n = c.points.size();
          const auto side = [&](std::size_t i, const Doubled& x, const Doubled& y) {
            const auto& [ax, ay] = c.points[i];
            const auto& [bx, by] = c.points[(i + 1) % n];
            return cross(exact(ax), exact(ay), exact(bx), exact(by), x, y);
          };
          // The sign of the polygon's turn.
          const Doubled turn = cross(exact(c.points[0].first), exact(c.points[0].second), exact(c.points[1].first),
                                      exact(c.points[1].second), exact(c.points[2].first), exact(c.points[2].second));
          bool inside = true;
          for (std::size_t i = 0; i < n; ++i) {
            if (all([&](const Doubled& x, const Doubled& y) { return side(i, x, y) * turn < 0; })) return Pixel::empty;
            inside = inside && all([&](const Doubled& x, const Doubled& y) { return side(i, x, y) * turn > 0; });
          }
          return inside ? Pixel::covered : Pixel::edge;
        }
        case Shape::segment: {
          const Doubled ax = exact(c.points[0].first), ay = exact(c.points[0].second), bx = exact(c.points[1].first),
                         by = exact(c.points[1].second);
          const Doubled length2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay), reach2 = half * half * length2;
          const auto across = [&](const Doubled& x, const Doubled& y) { return cross(ax, ay, bx, by, x, y); };
          const auto along = [&](const Doubled& x, const Doubled& y) { return (x - ax) * (bx - ax) + (y - ay) * (by - ay); };
          for (const int sign : {1, -1})
            if (all([&](const Doubled& x, const Doubled& y) { const Doubled v = across(x, y); return v * Doubled(sign) > 0 && v * v > reach2; }))
              return Pixel::empty;
          if (all([&](const Doubled& x, const Doubled& y) { return along(x, y) < 0; }) ||
              all([&](const Doubled& x, const Doubled& y) { return along(x, y) > length2; }))
            return Pixel::empty;
          return all([&](const Doubled& x, const Doubled& y) {
                   const Doubled v = across(x, y), s = along(x, y);
                   return v * v < reach2 && s > 0 && s < length2;
                 })
                     ? Pixel::covered
                     : Pixel::edge;
        }
        case Shape::disc:
        case Shape::ring: {
          const Doubled cx = exact(c.points[0].first), cy = exact(c.points[0].second), r = exact(c.radius);
          const Doubled outer = c.shape == Shape::disc ? r : r + half, inner = c.shape == Shape::disc ? Doubled() : r - half;
          const auto d2 = [&](const Doubled& x, const Doubled& y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
          // The window is far from the edges here, so a corner's side holds for its pixel.
          if (all([&](const Doubled& x, const Doubled& y) { return d2(x, y) > outer * outer || d2(x, y) < inner * inner; }))
            return Pixel::empty;
          return all([&](const Doubled& x, const Doubled& y) { return d2(x, y) < outer * outer && d2(x, y) > inner * inner; })
                     ? Pixel::covered
                     : Pixel::edge;
        }
      }
      return Pixel::edge;
    };
    int covered = 0, empty = 0, wrong = 0;
    // Every other pixel of every other row: the exact arithmetic is slow.
    for (int y = 0; y < 80; y += 2)
      for (int x = y % 4 / 2; x < 120; x += 2) {
        const Pixel expected = classify(c.window.x + x, c.window.y + y);
        const std::uint8_t got = mask[static_cast<std::size_t>(y) * 120 + static_cast<std::size_t>(x)];
        if (expected == Pixel::covered) ++covered;
        if (expected == Pixel::empty) ++empty;
        if ((expected == Pixel::covered && got != 255) || (expected == Pixel::empty && got != 0)) {
          if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << ", " << y << " is " << int{got};
        }
      }
    EXPECT_EQ(wrong, 0) << covered << " pixels covered, " << empty << " empty";
    // Every case has pixels of the kinds it is about.
    EXPECT_GT(covered + empty, 120 * 80 / 8);
  }
}

// A circle of 100,000 points, filled and stroked: far more points than 16 bits count.
TEST(Path, PathsOfManyPointsDraw) {
  std::vector<PathElement> elements;
  constexpr int kPoints = 100'000;
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * 3.14159265358979 * i / kPoints;
    const float x = static_cast<float>(50 + 40 * std::cos(angle)), y = static_cast<float>(50 + 40 * std::sin(angle));
    if (i == 0)
      elements.push_back(PathMoveTo{x, y});
    else
      elements.push_back(PathLineTo{x, y});
  }
  elements.push_back(PathClose{});
  const PathCommands circle = commands_of(elements, RenderingRotation::none, 101, 101);
  std::vector<std::uint8_t> mask;
  rasterize_path(circle, FillStyle{}, {0, 0, 100, 100}, mask);
  EXPECT_EQ(mask[50 * 100 + 50], 255);
  EXPECT_EQ(mask[50 * 100 + 12], 255);
  EXPECT_EQ(mask[50 * 100 + 8], 0);
  EXPECT_EQ(mask[5 * 100 + 5], 0);
  StrokeStyle stroke;
  stroke.width = 4;
  rasterize_path(circle, stroke, {0, 0, 100, 100}, mask);
  EXPECT_EQ(mask[50 * 100 + 50], 0);
  EXPECT_EQ(mask[50 * 100 + 10], 255);
  EXPECT_EQ(mask[50 * 100 + 13], 0);
  EXPECT_EQ(mask[50 * 100 + 7], 0);
}

// Shapes of thousands of segments far shorter than a pixel draw as the same shapes of a few
// segments do, filled and stroked (the software renderer thins them before it draws).
TEST(Path, TinySegmentsDrawAsTheShapeTheyTrace) {
  struct Case {
    const char* name;
    std::vector<PathElement> tiny, coarse;
  };
  const auto line_of = [](int n, float x0, float y0, float x1, float y1) {
    std::vector<PathElement> e{PathMoveTo{x0, y0}};
    for (int i = 1; i <= n; ++i) e.push_back(PathLineTo{x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n});
    return e;
  };
  std::vector<PathElement> square_tiny, square{PathMoveTo{10, 10}, PathLineTo{90, 10}, PathLineTo{90, 90},
                                               PathLineTo{10, 90}, PathClose{}};
  const std::pair<float, float> corners[] = {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}};
  square_tiny.push_back(PathMoveTo{10, 10});
  for (int side = 0; side < 4; ++side)
    for (int i = 1; i <= 20'000; ++i) {
      const float t = i / 20'000.0f;
      square_tiny.push_back(PathLineTo{static_cast<float>(corners[side].first + (corners[side + 1].first - corners[side].first) * t),
                                       static_cast<float>(corners[side].second + (corners[side + 1].second - corners[side].second) * t)});
    }
  square_tiny.push_back(PathClose{});
  const Case cases[] = {
      {"a diagonal of 80,000 segments", line_of(80'000, 5, 5, 95, 80), line_of(1, 5, 5, 95, 80)},
      {"a square of 80,000 segments", square_tiny, square},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathCommands tiny = commands_of(c.tiny, RenderingRotation::none, 101, 101);
    const PathCommands coarse = commands_of(c.coarse, RenderingRotation::none, 101, 101);
    StrokeStyle stroke;
    stroke.width = 3;
    std::vector<std::uint8_t> a, b;
    for (int fill = 0; fill < 2; ++fill) {
      if (fill) {
        rasterize_path(tiny, FillStyle{}, {0, 0, 100, 100}, a);
        rasterize_path(coarse, FillStyle{}, {0, 0, 100, 100}, b);
      } else {
        rasterize_path(tiny, stroke, {0, 0, 100, 100}, a);
        rasterize_path(coarse, stroke, {0, 0, 100, 100}, b);
      }
      ASSERT_EQ(a.size(), b.size());
      int worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
      EXPECT_LE(worst, 40) << (fill ? "filled" : "stroked");
    }
  }
}

// Lends the picture's own pixels, `width` a line.
template <class P>
struct PictureTarget {
  std::vector<P>& pixels;
  std::int32_t width = 40;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    draw(std::span<P>(pixels).subspan(static_cast<std::size_t>(y * width + range.start),
                                      static_cast<std::size_t>(range.end - range.start)));
  }
};

template <class P>
std::vector<P> draw_path_both_ways(bool line_by_line, const PathPaint& paint) {
  std::vector<P> pixels(40 * 30, P::opaque_rgb(10, 20, 30));
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, 40, 30};
  FramePools pools;
  const PathCommands commands = commands_of({PathMoveTo{1, 1}, PathLineTo{35, 4}, PathLineTo{20, 28}, PathClose{}});
  const RoundedClip clip{{0, 0, 40, 30}, {12, 0, 0, 0}};
  const auto issue = [&](ProcessScene& processor) {
    process_path(processor, {0, 0, 40, 30}, {0, 0, 40, 30}, commands, paint, FillStyle{}, RoundedClips(&clip, 1));
  };
  if (!line_by_line) {
    RenderToBuffer<P> processor(TargetPixelSlice<P>{pixels, 40}, region, 1, pools);
    issue(processor);
    return pixels;
  }
  Scene scene;
  PrepareScene prepare(1, pools, scene.items, scene.store);
  issue(prepare);
  scene.start(region);
  render_scene_line_by_line(scene, P::opaque_rgb(10, 20, 30), PictureTarget<P>{pixels});
  return pixels;
}

TEST(Path, LineByLineFramesDrawPathsLikeWholeBufferFrames) {
  using i_tarno_core::graphics::Color;
  GradientStopPool stops;
  std::optional<GradientPaint> gradient;
  gradient_commands(i_tarno_core::graphics::LinearGradientBrush::make(45, {{Color{255, 0, 0, 255}, 0}, {Color{0, 0, 255, 128}, 1}}),
                    255, RenderingRotation::none, {0, 0, 40, 30}, {0, 0, 40, 30}, 1, stops,
                    [&](const PhysicalRect& g, AnyGradientCommand c) { gradient = GradientPaint{g, c}; });
  ASSERT_TRUE(gradient);
  for (const PathPaint& paint : {PathPaint(Color{0, 128, 255, 200}), PathPaint(*gradient)}) {
    const auto whole = draw_path_both_ways<Rgb565Pixel>(false, paint);
    EXPECT_EQ(whole, draw_path_both_ways<Rgb565Pixel>(true, paint));
    EXPECT_NE(whole[10 * 40 + 20], Rgb565Pixel::opaque_rgb(10, 20, 30));
    // Outside the triangle and in the clipped corner nothing changed.
    EXPECT_EQ(whole[28 * 40 + 2], Rgb565Pixel::opaque_rgb(10, 20, 30));
    EXPECT_EQ(whole[1 * 40 + 2], Rgb565Pixel::opaque_rgb(10, 20, 30));
  }
}

}  // namespace
// Rows asked for many at a time are summed four at a time, several columns at once; asked
// for one at a time, row by row: the bytes are the same, for fills that wind several
// times, partial coverage of every value and strokes, at columns of every alignment.
TEST(Path, RowsSummedFourAtATimeGiveTheBytesOfOneRowAtATime) {
  std::vector<PathElement> spiral{PathMoveTo{3.3f, 2.1f}};
  for (int i = 1; i < 400; ++i) {
    const double a = i * 0.37, r = 5 + i * 0.11;
    spiral.push_back(PathLineTo{static_cast<float>(50 + r * std::cos(a)), static_cast<float>(37 + r * std::sin(a))});
  }
  const PathCommands commands = commands_of(spiral);
  StrokeStyle stroke;
  stroke.width = 1.7f;
  for (const PixelWindow window : {PixelWindow{0, 0, 101, 77}, PixelWindow{3, 1, 90, 70}, PixelWindow{-7, 5, 61, 33}}) {
    const auto compare = [&](const auto& style) {
      std::vector<std::uint8_t> all(static_cast<std::size_t>(window.width * window.height));
      PathCoverage(commands, style, window).next_rows(window.height, all);
      std::vector<std::uint8_t> one(all.size());
      PathCoverage rows(commands, style, window);
      for (std::int32_t y = 0; y < window.height; ++y)
        rows.next_rows(1, std::span(one).subspan(static_cast<std::size_t>(y * window.width)));
      EXPECT_EQ(all, one) << window.x << ", " << window.y;
      std::size_t partial = 0;
      for (const std::uint8_t v : all) partial += v != 0 && v != 255;
      EXPECT_GT(partial, 30u);
    };
    compare(FillStyle{});
    compare(stroke);
  }
}

// A path whose edges would take more room than its window's cells goes into cells of the
// whole window as its edges come; one with few edges for its window keeps them by bands.
// The spiral in a small window, and the same spiral with a dot far below it in a window
// tall enough that its edges stay in bands, give the spiral's rows the same bytes.
TEST(Path, APathOfManyEdgesForItsWindowGivesTheBytesOfOneKeptByBands) {
  std::vector<PathElement> spiral{PathMoveTo{3.3f, 2.1f}};
  for (int i = 1; i < 400; ++i) {
    const double a = i * 0.37, r = 5 + i * 0.11;
    spiral.push_back(PathLineTo{static_cast<float>(50 + r * std::cos(a)), static_cast<float>(37 + r * std::sin(a))});
  }
  std::vector<PathElement> with_dot = spiral;
  for (const PathElement element : {PathElement{PathMoveTo{50, 5000}}, PathElement{PathLineTo{51, 5000}},
                                    PathElement{PathLineTo{51, 5001}}, PathElement{PathClose{}}})
    with_dot.push_back(element);
  StrokeStyle stroke;
  stroke.width = 1.7f;
  const PixelWindow small{0, 0, 101, 77}, tall{0, 0, 101, 5002};
  const auto rows_of = [](const PathCommands& commands, const auto& style, const PixelWindow& window) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height));
    PathCoverage coverage(commands, style, window);
    // A band at a time, as a frame asks for them.
    for (std::int32_t y = 0; y < window.height; y += 32)
      coverage.next_rows(32, std::span(mask).subspan(static_cast<std::size_t>(y * window.width)));
    mask.resize(static_cast<std::size_t>(window.width) * 77);
    return mask;
  };
  const auto compare = [&](const auto& style) {
    const std::vector<std::uint8_t> whole = rows_of(commands_of(spiral), style, small);
    EXPECT_EQ(whole, rows_of(commands_of(with_dot), style, tall));
    std::size_t partial = 0;
    for (const std::uint8_t v : whole) partial += v != 0 && v != 255;
    EXPECT_GT(partial, 30u);
  };
  compare(FillStyle{});
  compare(stroke);
}

// Overlapping translucent paths, filled and stroked, some clipped, each in its own part of
// a 120 × 100 buffer, some taller than a band: drawn as one batch, band by band through
// all of them, every pixel is what drawing them one after another gives it, in a
// whole-buffer frame and in a line-by-line one.
TEST(Path, ABatchOfPathsDrawnBandByBandGivesThePixelsOfDrawingThemOneByOne) {
  using i_tarno_core::graphics::Color;
  GradientStopPool stops;
  std::optional<GradientPaint> gradient;
  gradient_commands(
      i_tarno_core::graphics::LinearGradientBrush::make(30, {{Color{255, 0, 0, 200}, 0}, {Color{0, 0, 255, 90}, 1}}),
      255, RenderingRotation::none, {0, 0, 120, 100}, {0, 0, 120, 100}, 1, stops,
      [&](const PhysicalRect& g, AnyGradientCommand c) {
        gradient = GradientPaint{g, c};
      });
  ASSERT_TRUE(gradient);
  StrokeStyle stroke;
  stroke.width = 5;
  stroke.join = i_tarno_core::items::LineJoin::round;
  const RoundedClip clip{{5, 3, 100, 90}, {20, 0, 9, 0}};
  struct Job {
    PixelWindow rect;
    PhysicalRect visible;
    PathCommands commands;
    PathPaint paint;
    PathStyle style;
    bool clipped;
  };
  const std::vector<Job> jobs{
      {{0, 0, 120, 100},
       {0, 0, 120, 100},
       commands_of({PathMoveTo{2, 2}, PathLineTo{118, 40}, PathLineTo{30, 98}, PathClose{}}),
       Color{0, 128, 255, 120},
       FillStyle{},
       false},
      {{10, 7, 100, 90},
       {10, 7, 100, 80},
       commands_of({PathMoveTo{0, 80}, PathLineTo{50, 0}, PathLineTo{99, 85}, PathClose{}}),
       Color{255, 60, 0, 90},
       stroke,
       true},
      {{0, 0, 120, 100},
       {0, 33, 120, 50},
       commands_of({PathMoveTo{60, 0}, PathLineTo{119, 99}, PathLineTo{0, 99}, PathClose{}}),
       *gradient,
       FillStyle{i_tarno_core::items::FillRule::evenodd},
       false},
      {{20, 50, 90, 45},
       {20, 50, 90, 45},
       commands_of({PathMoveTo{0, 0}, PathLineTo{89, 10}, PathLineTo{10, 44}, PathClose{}}),
       Color{30, 200, 90, 255},
       FillStyle{},
       true},
      {{0, 0, 120, 100},
       {0, 0, 120, 100},
       commands_of({PathMoveTo{5, 90}, PathLineTo{115, 5}}),
       Color{250, 250, 0, 160},
       stroke,
       false},
  };
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, 120, 100};
  const auto issue = [&](ProcessScene& processor, bool batched) {
    PathBatch batch;
    for (const Job& job : jobs) {
      const RoundedClips clips = job.clipped ? RoundedClips(&clip, 1) : RoundedClips();
      if (batched)
        batch.add(processor, job.rect, job.visible, job.commands, job.paint, job.style, clips);
      else
        process_path(processor, job.rect, job.visible, job.commands, job.paint, job.style, clips);
    }
    batch.flush(processor);
  };
  const auto whole_buffer = [&](bool batched) {
    std::vector<DumbBufferPixelXrgb888> pixels(120 * 100, DumbBufferPixelXrgb888::opaque_rgb(10, 20, 30));
    FramePools pools;
    RenderToBuffer<DumbBufferPixelXrgb888> processor(TargetPixelSlice<DumbBufferPixelXrgb888>{pixels, 120}, region, 1,
                                                     pools);
    issue(processor, batched);
    return pixels;
  };
  const std::vector<DumbBufferPixelXrgb888> one_by_one = whole_buffer(false);
  EXPECT_TRUE(whole_buffer(true) == one_by_one);
  // The paths drew: where the first two overlap the pixel is neither the background nor
  // either path alone.
  EXPECT_NE(one_by_one[40 * 120 + 60], DumbBufferPixelXrgb888::opaque_rgb(10, 20, 30));

  std::vector<PremultipliedRgbaColor> lines(120 * 100, PremultipliedRgbaColor::opaque_rgb(10, 20, 30));
  FramePools pools;
  Scene scene;
  PrepareScene prepare(1, pools, scene.items, scene.store);
  issue(prepare, true);
  scene.start(region);
  render_scene_line_by_line(scene, PremultipliedRgbaColor::opaque_rgb(10, 20, 30),
                            PictureTarget<PremultipliedRgbaColor>{lines, 120});
  std::vector<PremultipliedRgbaColor> expected(120 * 100, PremultipliedRgbaColor::opaque_rgb(10, 20, 30));
  {
    FramePools whole_pools;
    RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{expected, 120}, region, 1,
                                                     whole_pools);
    issue(processor, false);
  }
  EXPECT_TRUE(lines == expected);
}

}  // namespace i_tarno_renderer_software
