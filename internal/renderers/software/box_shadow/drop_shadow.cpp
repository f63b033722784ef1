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

struct FloatShape {
  float x = 0, y = 0, width = 0, height = 0;
  Radii radii{};
  float strength = 0;
};

float brush_opacity(const Brush& brush) {
  if (const auto* solid = brush.as_solid_color()) return static_cast<float>(solid->alpha) / 255.0f;
  return 1;
}

// At most three; a fixed array, so a shadow allocates nothing.
struct Shapes {
  std::array<FloatShape, 3> items;
  std::size_t count = 0;
  void push_back(const FloatShape& shape) { items[count++] = shape; }
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  FloatShape* begin() { return items.data(); }
  FloatShape* end() { return items.data() + count; }
  FloatShape& operator[](std::size_t i) { return items[i]; }
};

Shapes painted_shapes(const BoxShadowOptions& options) {
  Shapes shapes;
  const float s = options.spread;
  if (const std::optional<Radii> opaque = options.opaque_source_radius()) {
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
    if (strength != 0 && rect.width > 0 && rect.height > 0) {
      shapes.push_back({rect.x, rect.y, rect.width, rect.height, radii, strength});
    }
  };
  add(layout.background_rect, layout.background_radii, (1 - border) * fill);
  Radii outside{}, inside{};
  for (std::size_t i = 0; i < 4; ++i) {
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
  const FloatShape s = shape;
  switch (rotation) {
    case RenderingRotation::none: return;
    case RenderingRotation::rotate_90:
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

std::int32_t fixed(float v) { return saturating_cast<std::int32_t>(std::round(v * 256)); }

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
  if (first_line >= end_line) return std::nullopt;
  const std::uint32_t inv = 536870912u / static_cast<std::uint32_t>(sigma);
  StraightRowProfile profile;
  profile.pool = &pool;
  profile.first = static_cast<std::uint32_t>(pool.size());
  profile.solid_start = static_cast<std::int32_t>(std::clamp<std::int64_t>(floor_div(shape.left + reach + 127, 256), 0, width));
  profile.solid_end = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(floor_div(shape.right - reach + 128, 256), profile.solid_start, width));
  const auto column = [&](std::int32_t c) {
    const std::int64_t x = std::int64_t{c} * 256 + 128;
    const std::int64_t covered = blurred_coverage(clamp_to<std::int32_t>(x - shape.left), sigma, inv) -
                                 blurred_coverage(clamp_to<std::int32_t>(x - shape.right), sigma, inv);
    pool.push_back(static_cast<std::uint8_t>((std::max<std::int64_t>(covered, 0) * 255 + 16384) >> 15));
  };
  for (std::int32_t c = 0; c < profile.solid_start; ++c) column(c);
  for (std::int32_t c = profile.solid_end; c < width; ++c) column(c);
  profile.count = static_cast<std::uint32_t>(pool.size()) - profile.first;
  return profile;
}

}  // namespace

DropShadow process_drop_shadow(const BoxShadowOptions& options, const DropShadowPlacement& placement,
                               std::vector<std::uint8_t>& profile_pool) {
  const float s = options.spread;
  if (placement.color.alpha == 0 || !(options.width + 2 * s > 0) || !(options.height + 2 * s > 0)) return {};
  Shapes shapes = painted_shapes(options);
  if (shapes.empty()) return {};
  for (FloatShape& shape : shapes) {
    fit_radii(shape);
    shape.x += placement.offset_x;
    shape.y += placement.offset_y;
    rotate_shape(shape, placement.rotation, placement.screen_width, placement.screen_height);
  }
  if (shapes.size() == 1 && !(options.blur > 0)) {
    const FloatShape& shape = shapes[0];
    const float alpha = std::clamp(std::round(shape.strength * 255), 0.0f, 255.0f);
    return ShadowRectangle{{shape.x, shape.y, shape.width, shape.height}, shape.radii, placement.color,
                           static_cast<std::uint8_t>(alpha)};
  }
  if (!placement.physical_clip) return {};
  const float grow = options.blur > 0 ? options.blur : 1;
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
  if (!(x1 > x0 && y1 > y0) || x0 < -32768 || y0 < -32768 || x1 - x0 > 32767 || y1 - y0 > 32767) return {};
  BlurredShadow result;
  result.geometry = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                     static_cast<std::int16_t>(y1 - y0)};
  BoxShadowCommand& command = result.command;
  const float half_blur = options.blur / 2;
  command.sigma = std::clamp(saturating_cast<std::int32_t>(std::round(256 * std::sqrt(half_blur * half_blur + 0.083333336f))), 1,
                             8388608);
  const std::int64_t reach = 3 * std::int64_t{command.sigma};
  command.color = PremultipliedRgbaColor::premultiply(placement.color);
  const std::int64_t width256 = std::int64_t{result.geometry.width} * 256;
  const std::int64_t height256 = std::int64_t{result.geometry.height} * 256;
  for (const FloatShape& shape : shapes) {
    ShadowShape& out = command.shapes[command.shape_count++];
    const auto radius = [](float r) { return std::min(fixed(r), 268435456); };
    out.radius_top_left = radius(shape.radii[0]);
    out.radius_top_right = radius(shape.radii[1]);
    out.radius_bottom_right = radius(shape.radii[2]);
    out.radius_bottom_left = radius(shape.radii[3]);
    const float x = shape.x - static_cast<float>(result.geometry.x), y = shape.y - static_cast<float>(result.geometry.y);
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
    for (const FloatShape& shape : shapes) {
      if (!(shape.width > 0 && shape.height > 0) || !(shape.strength > 0)) continue;
      strongest += shape.strength * std::min(1.0, shape.width / spread) * std::min(1.0, shape.height / spread);
    }
    if (strongest * command.color.alpha < 0.25) return {};
  }
  if (command.shape_count == 1) {
    ShadowShape& only = command.shapes[0];
    const std::uint32_t k = 2 * static_cast<std::uint32_t>(std::max(only.strength, 0));
    const auto scale = [k](std::uint8_t c) { return static_cast<std::uint8_t>(std::min<std::uint64_t>((std::uint64_t{c} * k + 32768) >> 16, 255)); };
    const std::uint8_t alpha = scale(command.color.alpha);
    command.color = alpha == 0 ? PremultipliedRgbaColor{}
                               : PremultipliedRgbaColor{scale(command.color.red), scale(command.color.green),
                                                        scale(command.color.blue), alpha};
    only.strength = 32768;
    command.profile = make_profile(only, command.sigma, result.geometry.width, result.geometry.height, profile_pool);
  }
  return result;
}

}  // namespace i_tarno_renderer_software
