// From a box shadow's options to what the processor draws: the shapes of the painted
// source (or its opaque outline), placed, rotated, and either handed back as a plain
// rounded rectangle (no blur) or converted to the fixed-point command.
#include <algorithm>
#include <cmath>

#include "renderers/software/box_shadow/box_shadow.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Brush;
using i_tarno_core::item_rendering::BoxShadowOptions;
using FloatPhysicalRect = i_tarno_core::item_rendering::PhysicalRect;
using i_tarno_core::item_rendering::Radii;

namespace {

// A shape in float pixels. The radii run top-left, top-right, bottom-right, bottom-left, and a
// strength of 1 is a full shadow, with negative values taking shadow away.
struct FloatShape {
  float x = 0, y = 0, width = 0, height = 0;
  Radii radii{};
  float strength = 0;
};

// A brush that is not a solid colour counts as opaque here. Where a translucent gradient fills the
// item, `alpha_varies` sends the shadow to the image path, which uses the gradient's real alpha.
float brush_opacity(const Brush& brush) {
  if (const auto* solid = brush.as_solid_color()) return static_cast<float>(solid->alpha) / 255.0f;
  return 1;
}

// At most three; a fixed array, so a shadow allocates nothing.
struct Shapes {
  std::array<FloatShape, 3> items;
  std::size_t count = 0;
  // Has no bounds check: `painted_shapes` pushes either one shape or at most three.
  void push_back(const FloatShape& shape) { items[count++] = shape; }
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  FloatShape* begin() { return items.data(); }
  FloatShape* end() { return items.data() + count; }
  FloatShape& operator[](std::size_t i) { return items[i]; }
};

// Describes the painted source as overlapping shapes whose strengths add up to its alpha at a
// point. Positions are relative to the item, before offset and rotation. An empty result means
// there is nothing to cast a shadow.
Shapes painted_shapes(const BoxShadowOptions& options) {
  Shapes shapes;
  const float s = options.spread;
  if (const std::optional<Radii> opaque = options.opaque_source_radius()) {
    // The spread grows the outline on both sides: a width of 100 with a spread of 5 starts at -5
    // and is 110 wide.
    FloatShape shape{-s, -s, options.width + 2 * s, options.height + 2 * s, {}, 1};
    for (std::size_t i = 0; i < 4; ++i) shape.radii[i] = i_tarno_core::item_rendering::spread_radius((*opaque)[i], s);
    shapes.push_back(shape);
    return shapes;
  }
  if (!options.shape) return shapes;
  const auto& layout = *options.shape;
  const float fill = options.source_background ? brush_opacity(*options.source_background) : 0;
  const float bw = layout.border_width;
  const float border = bw <= 0 ? 0 : brush_opacity(layout.border_brush);
  const float hw = bw / 2;
  const auto add = [&](const FloatPhysicalRect& rect, Radii radii, float strength) {
    // Shapes without area or strength are left out, which keeps simple cases at a single shape.
    // With an opaque fill, for instance, the inner border shape has strength 0 and is not added.
    if (strength != 0 && rect.width > 0 && rect.height > 0) {
      shapes.push_back({rect.x, rect.y, rect.width, rect.height, radii, strength});
    }
  };
  // The three strengths reproduce the border painted over the fill. For fill 0.5 and border 0.8
  // they are 0.1, 0.8 and -0.4: where the border lies over the fill the sum is 0.9, and inside the
  // border it is 0.5, the fill alone.
  add(layout.background_rect, layout.background_radii, (1 - border) * fill);
  Radii outside{}, inside{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The border rectangle runs along the middle of the stroke, so radii grow by half the border
    // width outwards and shrink by it inwards. A square corner stays square outside, and the inner
    // radius stops at 0.
    outside[i] = layout.border_radii[i] > 0 ? layout.border_radii[i] + hw : 0;
    inside[i] = std::max(layout.border_radii[i] - hw, 0.0f);
  }
  const FloatPhysicalRect& b = layout.border_rect;
  add({b.x - hw, b.y - hw, b.width + bw, b.height + bw}, outside, border);
  add({b.x + hw, b.y + hw, b.width - bw, b.height - bw}, inside, -border * (1 - fill));
  return shapes;
}

// Radii never below 0, and scaled together when two on one side add up to more than it.
void fit_radii(FloatShape& shape) {
  for (float& r : shape.radii) r = std::max(r, 0.0f);
  const Radii& r = shape.radii;
  float factor = 1;
  // Finds the one factor that makes the tightest side fit. With radii 80 and 40 on a side of 100
  // it is 100 / 120, and the corners become about 66.7 and 33.3. Scaling the four alike keeps the
  // proportions between them.
  const auto limit = [&](float side, float sum) {
    if (sum > side) factor = std::min(factor, side / sum);
  };
  limit(shape.width, r[0] + r[1]);
  limit(shape.width, r[2] + r[3]);
  limit(shape.height, r[1] + r[2]);
  limit(shape.height, r[3] + r[0]);
  for (float& radius : shape.radii) radius *= factor;
}

void rotate_shape(FloatShape& shape, RenderingRotation rotation, float screen_width, float screen_height) {
  // A copy, since the assignments below overwrite the shape while its old values are still being
  // read.
  const FloatShape s = shape;
  switch (rotation) {
    case RenderingRotation::none: return;
    case RenderingRotation::rotate_90:
      // The old bottom edge becomes the left one, so the bottom-left radius moves to the top left.
      // On a screen 200 high, a shape at (10, 20) of 30 × 40 ends up at (140, 10) with a size of
      // 40 × 30.
      shape = {screen_height - s.y - s.height, s.x, s.height, s.width, {s.radii[3], s.radii[0], s.radii[1], s.radii[2]}, s.strength};
      return;
    case RenderingRotation::rotate_180:
      shape = {screen_width - s.x - s.width, screen_height - s.y - s.height, s.width, s.height,
               {s.radii[2], s.radii[3], s.radii[0], s.radii[1]}, s.strength};
      return;
    case RenderingRotation::rotate_270:
      shape = {s.y, screen_width - s.x - s.width, s.height, s.width, {s.radii[1], s.radii[2], s.radii[3], s.radii[0]}, s.strength};
      return;
  }
}

// Pixels to 8 fractional bits, so 1.5 becomes 384. Values out of range saturate and do not wrap.
std::int32_t fixed(float v) { return saturating_cast<std::int32_t>(std::round(v * 256)); }

// Stores one row of horizontal coverages for the lines that no corner influences. The entries are
// appended to the shared pool, and the profile keeps an offset into it, so the pool may grow later
// but must stay at the same address and keep its contents while the command is in use.
std::optional<StraightRowProfile> make_profile(const ShadowShape& shape, std::int32_t sigma, std::int32_t width,
                                               std::int32_t height, std::vector<std::uint8_t>& pool) {
  const std::int64_t reach = 3 * std::int64_t{sigma};
  const std::int64_t straight_top =
      std::min<std::int64_t>(std::int64_t{shape.top} + std::max(shape.radius_top_left, shape.radius_top_right), shape.bottom);
  const std::int64_t straight_bottom = std::max<std::int64_t>(
      std::int64_t{shape.bottom} - std::max(shape.radius_bottom_right, shape.radius_bottom_left), straight_top);
  const std::int64_t first_line = straight_top <= shape.top ? 0 : std::max<std::int64_t>(floor_div(straight_top + reach + 127, 256), 0);
  const std::int64_t end_line =
      straight_bottom >= shape.bottom ? height : std::min<std::int64_t>(floor_div(straight_bottom - reach + 128, 256), height);
  // No line could use the profile, so nothing is put in the pool and drawing falls back to the
  // bands.
  if (first_line >= end_line) return std::nullopt;
  const std::uint32_t inv = 536870912u / static_cast<std::uint32_t>(sigma);
  StraightRowProfile profile;
  profile.pool = &pool;
  profile.first = static_cast<std::uint32_t>(pool.size());
  // First column whose centre lies the full reach inside the left edge. The matching end is
  // clamped to no less than this, so a shape narrower than the blur has no solid part and its
  // whole width is stored.
  profile.solid_start = static_cast<std::int32_t>(std::clamp<std::int64_t>(floor_div(shape.left + reach + 127, 256), 0, width));
  profile.solid_end = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(floor_div(shape.right - reach + 128, 256), profile.solid_start, width));
  const auto column = [&](std::int32_t c) {
    const std::int64_t x = std::int64_t{c} * 256 + 128;
    const std::int64_t covered = blurred_coverage(clamp_to<std::int32_t>(x - shape.left), sigma, inv) -
                                 blurred_coverage(clamp_to<std::int32_t>(x - shape.right), sigma, inv);
    // Rounds the 15-bit share to 8 bits: 32768 becomes 255 and 16384 becomes 128.
    pool.push_back(static_cast<std::uint8_t>((std::max<std::int64_t>(covered, 0) * 255 + 16384) >> 15));
  };
  // Left columns first, then directly those right of the solid part. `draw_straight_line` finds
  // the right-hand ones by this order, so it must not change on one side alone.
  for (std::int32_t c = 0; c < profile.solid_start; ++c) column(c);
  for (std::int32_t c = profile.solid_end; c < width; ++c) column(c);
  profile.count = static_cast<std::uint32_t>(pool.size()) - profile.first;
  return profile;
}


// Whether the source's alpha varies over it: a translucent gradient fills or borders it.
bool alpha_varies(const BoxShadowOptions& options) {
  const auto varies = [](const Brush& brush) { return !brush.as_solid_color() && !brush.is_fully_opaque(); };
  // Without an outline or a background there is nothing for the image path to rasterise, and
  // `varying_shadow_image` reads both without checking.
  if (!options.shape || !options.source_background) return false;
  return varies(*options.source_background) || (options.shape->border_width > 0 && varies(options.shape->border_brush));
}

// The coverage of pixel centre (x, y) by a rounded rectangle, anti-aliased over a pixel of
// `k` pixels.
float rounded_coverage(const FloatShape& shape, float x, float y, float k) {
  const float l = shape.x, t = shape.y, r = shape.x + shape.width, b = shape.y + shape.height;
  if (!(shape.width > 0 && shape.height > 0)) return 0;
  // The corner whose quadrant holds the point, its radius and centre.
  const bool left = x < (l + r) / 2, top = y < (t + b) / 2;
  // Follows the order of the radii, in which bottom-right is 2 and bottom-left is 3.
  const float radius = shape.radii[top ? (left ? 0 : 1) : (left ? 3 : 2)];
  const float cx = left ? l + radius : r - radius, cy = top ? t + radius : b - radius;
  float distance;
  // The arc counts only in the square between the corner's centre and its outer point. Elsewhere
  // the nearest straight side gives the distance.
  if (radius > 0 && (left ? x < cx : x > cx) && (top ? y < cy : y > cy)) {
    distance = std::hypot(x - cx, y - cy) - radius;
  } else {
    distance = std::max(std::max(l - x, x - r), std::max(t - y, y - b));
  }
  // On the outline the coverage is 0.5. With k = 2, a point half a pixel outside gets 0.5 - 0.25 =
  // 0.25.
  return std::clamp(0.5f - distance / k, 0.0f, 1.0f);
}

// The alpha of `brush` painted over `item` at the centres of `rows` × `columns` texels of
// `k` pixels from (x0, y0), all in buffer pixels.
void brush_alphas(const Brush& brush, const FloatShape& item, float x0, float y0, float k, std::int32_t columns,
                  std::int32_t rows, RenderingRotation rotation, float scale_factor, std::vector<float>& out) {
  // Cleared first, so that a brush yielding neither a colour nor a command leaves an alpha of 0
  // throughout.
  out.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0.0f);
  if (const auto* solid = brush.as_solid_color()) {
    std::fill(out.begin(), out.end(), static_cast<float>(solid->alpha) / 255.0f);
    return;
  }
  // The gradient drawn in texels, as the renderer draws it in pixels.
  const FloatRect in_texels{(item.x - x0) / k, (item.y - y0) / k, item.width / k, item.height / k};
  GradientStopPool pool;
  std::optional<AnyGradientCommand> command;
  PhysicalRect geometry;
  // Answers in one of two ways: a plain colour as the return value, or a command handed to the
  // callback, which is kept here and drawn row by row below. The scale factor is divided by `k` as
  // the coordinates are in texels.
  const GradientResult result = gradient_commands(
      brush, 255, rotation, in_texels, {0, 0, static_cast<float>(columns), static_cast<float>(rows)}, scale_factor / k, pool,
      [&](const PhysicalRect& g, AnyGradientCommand c) {
        geometry = g;
        command = std::move(c);
      });
  if (const auto* color = std::get_if<i_tarno_core::graphics::Color>(&result)) {
    std::fill(out.begin(), out.end(), static_cast<float>(color->alpha) / 255.0f);
    return;
  }
  if (!command) return;
  std::vector<PremultipliedRgbaColor> line(static_cast<std::size_t>(columns));
  for (std::int32_t y = 0; y < rows; ++y) {
    // The gradient is blended onto the line, so the line must be transparent before each row for
    // its alpha to be that of the brush alone.
    std::fill(line.begin(), line.end(), PremultipliedRgbaColor{});
    draw_line<PremultipliedRgbaColor>(*command, geometry, static_cast<std::int16_t>(y), std::span(line), 0, 0);
    for (std::int32_t x = 0; x < columns; ++x) {
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)] =
          static_cast<float>(line[static_cast<std::size_t>(x)].alpha) / 255.0f;
    }
  }
}

// `values` (rows of `columns`) blurred along rows by a Gaussian of `sigma` texels, zero past
// the ends; `stride` steps along a row and `pitch` from row to row, so one routine does both
// directions.
void blur_texels(std::vector<float>& values, std::int32_t count, std::int32_t lines, std::size_t stride, std::size_t pitch,
                 float sigma) {
  // Written this way round so that a sigma that is not a number also leaves the values as they
  // are.
  if (!(sigma > 0)) return;
  const auto reach = static_cast<std::int32_t>(std::ceil(3 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
  float total = 0;
  for (std::int32_t i = -reach; i <= reach; ++i) {
    const float w = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
    kernel[static_cast<std::size_t>(i + reach)] = w;
    total += w;
  }
  // Makes the weights add up to 1, so a flat area further than the reach from the ends keeps its
  // value.
  for (float& w : kernel) w /= total;
  std::vector<float> line(static_cast<std::size_t>(count));
  for (std::int32_t l = 0; l < lines; ++l) {
    float* row = values.data() + static_cast<std::size_t>(l) * pitch;
    // Works on a copy of the row, because the results are written back in place and later texels
    // still need the old neighbours.
    for (std::int32_t i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i) * stride];
    for (std::int32_t i = 0; i < count; ++i) {
      // The window is cut at the ends without rescaling the weights, which is what makes the
      // outside count as zero.
      const std::int32_t from = std::max(i - reach, 0), to = std::min(i + reach, count - 1);
      float sum = 0;
      for (std::int32_t j = from; j <= to; ++j) sum += line[static_cast<std::size_t>(j)] * kernel[static_cast<std::size_t>(j - i + reach)];
      row[static_cast<std::size_t>(i) * stride] = sum;
    }
  }
}

// A shadow whose source's alpha varies (a translucent gradient) over `geometry`: what the
// item draws (its fill, then its border over it) rasterised at a texel of `k` pixels
// (larger for wider blurs, as they soften it anyway), blurred, and coloured, as the
// premultiplied pixels to blend.
std::shared_ptr<const ShadowImage> varying_shadow_image(const BoxShadowOptions& options, const DropShadowPlacement& placement,
                                                        const PhysicalRect& geometry) {
  const auto& layout = *options.shape;
  const float sigma = options.blur > 0 ? options.blur / 2 : 0;
  const float reach = std::ceil(3 * sigma);
  float k = 1;
  // The largest power of two up to a quarter of sigma: 4 for a sigma of 20. The blur then measures
  // 4 to 8 texels, so the kernel's size does not grow with the blur. The upper limit keeps an
  // infinite sigma out of the logarithm.
  if (sigma >= 8) k = std::exp2(std::floor(std::log2(std::min(sigma, 1e30f) / 4)));
  // The two extra texels leave a margin of one on either side of the blurred area.
  const auto texels = [&](float pixels) { return static_cast<std::int32_t>(std::ceil(pixels / k)) + 2; };
  // At most 4 Mi texels, softer past them.
  while (static_cast<double>(texels(geometry.width + 2 * reach)) * texels(geometry.height + 2 * reach) > 4194304.0) k *= 2;
  const std::int32_t columns = texels(geometry.width + 2 * reach), rows = texels(geometry.height + 2 * reach);
  // The grid starts the reach plus one texel before the geometry, so source outside the visible
  // part still blurs into it.
  const float x0 = static_cast<float>(geometry.x) - reach - k, y0 = static_cast<float>(geometry.y) - reach - k;

  // Repeats the steps `process_drop_shadow` applies to its shapes, in the same order, so that the
  // image lies exactly where the geometry was computed.
  const auto placed = [&](const FloatPhysicalRect& rect, const Radii& radii) {
    FloatShape shape{rect.x, rect.y, rect.width, rect.height, radii, 1};
    fit_radii(shape);
    shape.x += placement.offset_x;
    shape.y += placement.offset_y;
    rotate_shape(shape, placement.rotation, placement.screen_width, placement.screen_height);
    return shape;
  };
  // Gradients are laid out over the whole item and not over the fill or the border, so both
  // brushes are given this rectangle.
  const FloatShape item = placed({0, 0, layout.outer_width, layout.outer_height}, {});
  const float bw = layout.border_width, hw = bw / 2;
  Radii outside{}, inside{};
  for (std::size_t i = 0; i < 4; ++i) {
    outside[i] = layout.border_radii[i] > 0 ? layout.border_radii[i] + hw : 0;
    inside[i] = std::max(layout.border_radii[i] - hw, 0.0f);
  }
  const FloatPhysicalRect& b = layout.border_rect;
  const FloatShape fill = placed(layout.background_rect, layout.background_radii);
  const FloatShape ring_outside = placed({b.x - hw, b.y - hw, b.width + bw, b.height + bw}, outside);
  const FloatShape ring_inside = placed({b.x + hw, b.y + hw, b.width - bw, b.height - bw}, inside);

  std::vector<float> alpha, border_alpha;
  brush_alphas(*options.source_background, item, x0, y0, k, columns, rows, placement.rotation, options.scale_factor, alpha);
  if (bw > 0) brush_alphas(layout.border_brush, item, x0, y0, k, columns, rows, placement.rotation, options.scale_factor, border_alpha);
  for (std::int32_t y = 0; y < rows; ++y) {
    for (std::int32_t x = 0; x < columns; ++x) {
      const float px = x0 + (static_cast<float>(x) + 0.5f) * k, py = y0 + (static_cast<float>(y) + 0.5f) * k;
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
      float a = alpha[i] * rounded_coverage(fill, px, py, k);
      if (bw > 0) {
        // The border is what its outer shape covers and its inner one does not, held at 0 where
        // the two rounded coverages cross.
        const float ring = std::max(rounded_coverage(ring_outside, px, py, k) - rounded_coverage(ring_inside, px, py, k), 0.0f);
        const float over = border_alpha[i] * ring;
        // Border over fill: a border alpha of 0.8 on a fill of 0.5 gives 0.8 + 0.5 × 0.2 = 0.9.
        a = over + a * (1 - over);
      }
      alpha[i] = a;
    }
  }
  // A Gaussian can be split into two passes. The first steps through the texels of a row; the
  // second swaps counts and strides to run down the columns of the result. Sigma is divided by `k`
  // to be in texels.
  blur_texels(alpha, columns, rows, 1, static_cast<std::size_t>(columns), sigma / k);
  blur_texels(alpha, rows, columns, static_cast<std::size_t>(columns), 1, sigma / k);

  auto image = std::make_shared<ShadowImage>();
  image->width = geometry.width;
  image->height = geometry.height;
  image->rows.resize(static_cast<std::size_t>(geometry.height));
  image->pixels.resize(static_cast<std::size_t>(geometry.width) * static_cast<std::size_t>(geometry.height));
  const PremultipliedRgbaColor color = PremultipliedRgbaColor::premultiply(placement.color);
  // Clamped, since interpolation also reads the next texel and rounding may step outside the grid.
  const auto at = [&](std::int32_t x, std::int32_t y) {
    x = std::clamp(x, 0, columns - 1);
    y = std::clamp(y, 0, rows - 1);
    return alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)];
  };
  for (std::int32_t y = 0; y < geometry.height; ++y) {
    ShadowImage::Row& row = image->rows[static_cast<std::size_t>(y)];
    // Rows are stored one after another at full width, so a row's offset is its number times the
    // width and its end is the width.
    row.offset = static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(geometry.width);
    row.end = geometry.width;
    const float ty = (static_cast<float>(geometry.y + y) + 0.5f - y0) / k - 0.5f;
    const auto ty0 = static_cast<std::int32_t>(std::floor(ty));
    const float fy = ty - static_cast<float>(ty0);
    for (std::int32_t x = 0; x < geometry.width; ++x) {
      // Texel centres lie at halves, hence the 0.5 taken off. At sigma 8, with k = 2 and a reach
      // of 24, the first pixel is at 26.5 / 2 - 0.5 = 12.75, so texel 13 counts for 0.75 and texel
      // 12 for 0.25.
      const float tx = (static_cast<float>(geometry.x + x) + 0.5f - x0) / k - 0.5f;
      const auto tx0 = static_cast<std::int32_t>(std::floor(tx));
      const float fx = tx - static_cast<float>(tx0);
      const float a = (at(tx0, ty0) * (1 - fx) + at(tx0 + 1, ty0) * fx) * (1 - fy) +
                      (at(tx0, ty0 + 1) * (1 - fx) + at(tx0 + 1, ty0 + 1) * fx) * fy;
      const auto q = static_cast<std::uint32_t>(std::clamp(std::lround(a * 255.0f), 0l, 255l));
      image->pixels[row.offset + static_cast<std::size_t>(x)] = color.scaled(q);
    }
  }
  return image;
}
}  // namespace

DropShadow process_drop_shadow(const BoxShadowOptions& options, const DropShadowPlacement& placement,
                               std::vector<std::uint8_t>& profile_pool) {
  const float s = options.spread;
  // The negated comparisons also reject sizes that are not numbers.
  if (placement.color.alpha == 0 || !(options.width + 2 * s > 0) || !(options.height + 2 * s > 0)) return {};
  Shapes shapes = painted_shapes(options);
  if (shapes.empty()) return {};
  // Offsets are in unrotated coordinates, so the shape is moved first and rotated after.
  for (FloatShape& shape : shapes) {
    fit_radii(shape);
    shape.x += placement.offset_x;
    shape.y += placement.offset_y;
    rotate_shape(shape, placement.rotation, placement.screen_width, placement.screen_height);
  }
  const bool varies = alpha_varies(options);
  // A single sharp shape can be drawn as an ordinary rounded rectangle, which needs no clip here.
  // Several shapes go on even without blur, because their strengths must be summed per pixel
  // before blending.
  if (shapes.size() == 1 && !(options.blur > 0) && !varies) {
    const FloatShape& shape = shapes[0];
    const float alpha = std::clamp(std::round(shape.strength * 255), 0.0f, 255.0f);
    return ShadowRectangle{{shape.x, shape.y, shape.width, shape.height}, shape.radii, placement.color,
                           static_cast<std::uint8_t>(alpha)};
  }
  if (!placement.physical_clip) return {};
  const float grow = options.blur > 0 ? options.blur : 1;
  // Starting from the infinities, a set of shapes without area gives an inverted box, which the
  // check below turns into no shadow.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const FloatShape& shape : shapes) {
    if (!(shape.width > 0 && shape.height > 0)) continue;
    min_x = std::min(min_x, shape.x - grow);
    min_y = std::min(min_y, shape.y - grow);
    max_x = std::max(max_x, shape.x + shape.width + grow);
    max_y = std::max(max_y, shape.y + shape.height + grow);
  }
  const double x0 = std::max<double>(std::floor(min_x), placement.physical_clip->x);
  const double y0 = std::max<double>(std::floor(min_y), placement.physical_clip->y);
  const double x1 = std::min<double>(std::ceil(max_x), placement.physical_clip->right());
  const double y1 = std::min<double>(std::ceil(max_y), placement.physical_clip->bottom());
  // The geometry is held in 16-bit numbers, and the casts that follow rely on these limits.
  if (!(x1 > x0 && y1 > y0) || x0 < -32768 || y0 < -32768 || x1 - x0 > 32767 || y1 - y0 > 32767) return {};
  BlurredShadow result;
  result.geometry = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                     static_cast<std::int16_t>(y1 - y0)};
  BoxShadowCommand& command = result.command;
  const float half_blur = options.blur / 2;
  // The added term keeps edges soft without a blur: sigma is then 256 × 0.2887, or 74, whose reach
  // is under one pixel. A blur of 10 gives 1282. The upper limit of 2^23 leaves the reciprocal
  // 2^29 / sigma at 64 or more.
  command.sigma = std::clamp(saturating_cast<std::int32_t>(std::round(256 * std::sqrt(half_blur * half_blur + 0.083333336f))), 1,
                             8388608);
  const std::int64_t reach = 3 * std::int64_t{command.sigma};
  command.color = PremultipliedRgbaColor::premultiply(placement.color);
  const std::int64_t width256 = std::int64_t{result.geometry.width} * 256;
  const std::int64_t height256 = std::int64_t{result.geometry.height} * 256;
  for (const FloatShape& shape : shapes) {
    ShadowShape& out = command.shapes[command.shape_count++];
    // The cap of 2^28 keeps the squared radii in `corner_inset` within 64 bits.
    const auto radius = [](float r) { return std::min(fixed(r), 268435456); };
    out.radius_top_left = radius(shape.radii[0]);
    out.radius_top_right = radius(shape.radii[1]);
    out.radius_bottom_right = radius(shape.radii[2]);
    out.radius_bottom_left = radius(shape.radii[3]);
    const float x = shape.x - static_cast<float>(result.geometry.x), y = shape.y - static_cast<float>(result.geometry.y);
    // An edge far outside the box is pulled in to where its corner and the blur's reach still end
    // before the box begins. Visible pixels come out the same, and the numbers stay small enough
    // for 32 bits. The other three edges are treated alike.
    out.left = clamp_to<std::int32_t>(
        std::max<std::int64_t>(fixed(x), -(std::max(out.radius_top_left, out.radius_bottom_left) + reach)));
    out.top = clamp_to<std::int32_t>(std::max<std::int64_t>(fixed(y), -(std::max(out.radius_top_left, out.radius_top_right) + reach)));
    out.right = clamp_to<std::int32_t>(std::min<std::int64_t>(
        fixed(x + shape.width), std::max(out.radius_top_right, out.radius_bottom_right) + width256 + reach));
    out.bottom = clamp_to<std::int32_t>(std::min<std::int64_t>(
        fixed(y + shape.height), std::max(out.radius_bottom_right, out.radius_bottom_left) + height256 + reach));
    out.strength = saturating_cast<std::int32_t>(std::round(shape.strength * 32768));
  }
  // A shadow blurred far wider than its shape is too faint to change a pixel: at its
  // strongest, a blurred box's coverage is below its width and its height each over
  // σ√(2π), and a pixel takes none of the colour below half a step of its alpha. Such a
  // shadow is not drawn, rather than every pixel of a window-sized blur worked out to
  // nothing (with room for the tables' rounding).
  {
    const double spread = command.sigma / 256.0 * 2.5066282746310002;
    double strongest = 0;
    // Shapes with negative strength are left out, as they can only weaken the shadow and this must
    // be an upper bound. An opaque 10 × 10 shape with a sigma of 200 px has a spread of about 501
    // and reaches 0.0004 × 255 = 0.1, so it is dropped.
    for (const FloatShape& shape : shapes) {
      if (!(shape.width > 0 && shape.height > 0) || !(shape.strength > 0)) continue;
      strongest += shape.strength * std::min(1.0, shape.width / spread) * std::min(1.0, shape.height / spread);
    }
    if (strongest * command.color.alpha < 0.25) return {};
  }
  // The image has exactly the size of the geometry, so `draw_line` blends it and does not use the
  // shapes.
  if (varies) {
    // The blur of what the item draws, the alpha of its gradient included.
    command.image = varying_shadow_image(options, placement, result.geometry);
    return result;
  }
  // With one shape the strength is folded into the colour, because the profile stores horizontal
  // coverage alone and knows no strength. Strength 16384 gives k = 32768, which halves the
  // channels.
  if (command.shape_count == 1) {
    ShadowShape& only = command.shapes[0];
    const std::uint32_t k = 2 * static_cast<std::uint32_t>(std::max(only.strength, 0));
    const auto scale = [k](std::uint8_t c) { return static_cast<std::uint8_t>(std::min<std::uint64_t>((std::uint64_t{c} * k + 32768) >> 16, 255)); };
    const std::uint8_t alpha = scale(command.color.alpha);
    command.color = alpha == 0 ? PremultipliedRgbaColor{}
                               : PremultipliedRgbaColor{scale(command.color.red), scale(command.color.green),
                                                        scale(command.color.blue), alpha};
    // Set to full now that the colour carries the strength; otherwise the bands would apply it a
    // second time on lines near the corners.
    only.strength = 32768;
    command.profile = make_profile(only, command.sigma, result.geometry.width, result.geometry.height, profile_pool);
  }
  return result;
}

}  // namespace i_tarno_renderer_software
