// Drop shadows of a rectangle's painted shape, blurred analytically line by line without
// an intermediate image: up to three rounded rectangles ("shapes") with signed strengths
// (fill, border outside, border inside), a Gaussian's standard deviation and a colour.
// For every line the vertical blur of each shape is summarised in at most 16 horizontal
// bands (`shape_bands`); every pixel sums, over the bands, the band's weight times the
// horizontal coverage of the blurred band, both from one table of the Gaussian tail.
//
// Fixed point: lengths 8 fractional bits (1 px = 256), weights and strengths 15 (1.0 =
// 32768), pixel coverage 16. Nothing is allocated while a line is drawn: the bands live on
// the stack, and the straight-row profiles of a frame in one pool kept by the processor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/item_rendering/border_rect_layout.h"
#include "renderers/software/box_shadow/shadow_cache.h"
#include "renderers/software/draw_functions/gradients.h"
#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

// round(32768 × Q(i / 64)), Q the upper tail of the standard normal distribution.
extern const std::array<std::uint16_t, 193> gaussian_tail;

// The share (15 bits) of a Gaussian of deviation `sigma` lying on the covered side of an
// edge at distance `d` (8 fractional bits, positive inside); `inv` is 2²⁹ / sigma.
std::int32_t blurred_coverage(std::int32_t d, std::int32_t sigma, std::uint32_t inv);

struct ShadowShape {
  std::int32_t radius_top_left = 0, radius_top_right = 0, radius_bottom_right = 0, radius_bottom_left = 0;
  // Edges, not sizes, relative to the command's geometry.
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Negative for a shape that removes shadow.
  std::int32_t strength = 0;
};

// Written whole when made; no default values, so that a line's array of them is not
// cleared each time (`{}` still zeroes one).
struct ShadowBand {
  std::int64_t sum_left, sum_right;
  std::int32_t first_left, first_right;
  std::int32_t band_left, band_right;
  std::int32_t band_weight;
  std::uint32_t samples;
};

// The vertical blur of `shape` around the line centred at `y`, as at most 16 bands of
// nearly constant extent; answers how many were written. `inv` is 2²⁹ / sigma.
std::size_t shape_bands(const ShadowShape& shape, std::int32_t sigma, std::uint32_t inv, std::int32_t y,
                        std::span<ShadowBand, 16> bands);

// The horizontal coverages of the rows a single shape's corners do not reach.
struct StraightRowProfile {
  const std::vector<std::uint8_t>* pool = nullptr;
  // Columns [0, solid_start) and then [solid_end, width) of the geometry.
  std::uint32_t first = 0, count = 0;
  std::int32_t solid_start = 0, solid_end = 0;
  // Rows from `first_line` to `end_line` (geometry lines) lie in the straight part.
  std::span<const std::uint8_t> alphas() const { return {pool->data() + first, count}; }
};

struct BoxShadowCommand {
  std::optional<StraightRowProfile> profile;
  std::array<ShadowShape, 3> shapes{};
  std::int32_t sigma = 256;
  PremultipliedRgbaColor color;
  std::uint8_t shape_count = 0;
  // The same shadow drawn before over this geometry, blended instead of worked out again.
  std::shared_ptr<const ShadowImage> image;
  // Else, where it has rows alike (`identical_rows`), one of them made for this drawing
  // (its only row), blended on each.
  std::shared_ptr<const ShadowImage> middle_row;
};

template <BlendablePixel P>
void draw_line(const BoxShadowCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right);

// The rows of the box (from its top, [first, end)) that `draw_line` draws alike: those
// whose vertical reach lies wholly in every shape's straight part, where the blur leaves
// one row, its edges' profile around a flat inside. Empty where the shape is too short
// for its corners and blur.
struct IdenticalRows {
  std::int32_t first = 0, end = 0;
  std::int32_t count() const { return end > first ? end - first : 0; }
};
IdenticalRows identical_rows(const BoxShadowCommand& command, const PhysicalRect& geometry);

// A shadow without blur: a plain rounded rectangle of the shadow colour.
struct ShadowRectangle {
  FloatRect rect;
  // Top-left, top-right, bottom-right, bottom-left.
  std::array<float, 4> radii{};
  i_tarno_core::graphics::Color color;
  std::uint8_t alpha = 255;
};

struct BlurredShadow {
  PhysicalRect geometry;
  BoxShadowCommand command;
};

using DropShadow = std::variant<std::monostate, ShadowRectangle, BlurredShadow>;

struct DropShadowPlacement {
  // The shadow colour with the current opacity applied.
  i_tarno_core::graphics::Color color;
  std::optional<PhysicalRect> physical_clip;
  // Physical position of the item (offsets included), before rotation.
  float offset_x = 0, offset_y = 0;
  RenderingRotation rotation = RenderingRotation::none;
  // The window in physical pixels, before rotation.
  float screen_width = 0, screen_height = 0;
};

// The shapes of `options` placed and rotated into the buffer: nothing, a rectangle for a
// single unblurred shape, or a blurred command over its clipped bounding box. A box
// outside 16-bit coordinates draws nothing.
DropShadow process_drop_shadow(const i_tarno_core::item_rendering::BoxShadowOptions& options,
                               const DropShadowPlacement& placement, std::vector<std::uint8_t>& profile_pool);

}  // namespace i_tarno_renderer_software
