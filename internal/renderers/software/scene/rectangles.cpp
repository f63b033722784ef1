// Rectangle classification: which primitives a rectangle request becomes.
#include <algorithm>
#include <array>
#include <cmath>

#include "renderers/software/saturating.h"
#include "renderers/software/scene/process_scene.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Color;

namespace {

std::int16_t to16(float v) { return saturating_cast<std::int16_t>(v); }

// Lays a premultiplied border over the fill, so that one drawing of the result looks like both.
// Border red 128 with alpha 128 over an opaque fill of red 255 gives 128 + 127 = 255 and alpha
// 255. The sums stay within 8 bits as long as no channel exceeds its alpha.
PremultipliedRgbaColor composite_border(PremultipliedRgbaColor border, PremultipliedRgbaColor fill) {
  const std::uint32_t inverse = 255u - border.alpha;
  const auto channel = [inverse](std::uint8_t b, std::uint8_t f) { return static_cast<std::uint8_t>(b + div255(f * inverse)); };
  return {channel(border.red, fill.red), channel(border.green, fill.green), channel(border.blue, fill.blue),
          static_cast<std::uint8_t>(border.alpha + fill.alpha - div255(std::uint32_t{border.alpha} * fill.alpha))};
}

// The rectangle's own rounded outline as a clip of its gradient, when a corner reaches into
// the gradient's area.
std::optional<ShapeClip> outline_clip(const CornerRadii16& r, std::int16_t lc, std::int16_t rc, std::int16_t tc, std::int16_t bc,
                                      const PhysicalRect& gradient, std::int16_t inner_border) {
  // Positions are measured from the rectangle's own top-left corner: the gradient spans lc..m
  // across and tc..o down. A corner matters when its radius square overlaps that area. In a width
  // of 100 with radius 10, a gradient cut to 20..80 meets no corner and needs no clip.
  const std::int32_t w = gradient.width, h = gradient.height;
  const std::int32_t m = lc + w, o = tc + h, full_width = m + rc, full_height = o + bc;
  const bool top_left = r.top_left > 0 && lc < r.top_left && tc < r.top_left && m > 0 && o > 0;
  const bool top_right = r.top_right > 0 && tc < r.top_right && lc < full_width && full_width - r.top_right < m && o > 0;
  const bool bottom_right = r.bottom_right > 0 && lc < full_width && full_width - r.bottom_right < m && tc < full_height &&
                            full_height - r.bottom_right < o;
  const bool bottom_left =
      r.bottom_left > 0 && lc < r.bottom_left && m > 0 && tc < full_height && full_height - r.bottom_left < o;
  if (!(top_left || top_right || bottom_right || bottom_left)) return std::nullopt;
  return ShapeClip{r, lc, rc, tc, bc, inner_border};
}

// The rectangle's edges rounded to pixels: left, top, right, bottom.
std::array<std::int32_t, 4> pixel_edges(const DrawRectangleArgs& args) {
  // The far edges round the sum, not the size, so rectangles sharing an edge meet without a gap: x
  // 0.4 with width 10.3 ends at 11, where a neighbour starting at 10.7 begins.
  return {round_to_pixel<std::int16_t>(args.x), round_to_pixel<std::int16_t>(args.y),
          round_to_pixel<std::int16_t>(args.x + args.width), round_to_pixel<std::int16_t>(args.y + args.height)};
}

}  // namespace

// Has to stay in step with process_rectangle_impl: a pixel reported here but not painted opaque
// there would break the promise made to the caller.
std::optional<PhysicalRect> opaque_cover(const DrawRectangleArgs& args, const PhysicalRect& clip) {
  const Color* background = args.background.as_solid_color();
  if (args.alpha != 255 || !background || background->alpha != 255) return std::nullopt;
  // The same 16-bit conversion as in process_rectangle_impl, so both agree on which corners count
  // as square.
  if (std::any_of(args.radius.begin(), args.radius.end(), [](float r) { return to16(r) != 0; })) return std::nullopt;
  const float min_x = std::max(args.x, static_cast<float>(clip.x));
  const float min_y = std::max(args.y, static_cast<float>(clip.y));
  const float max_x = std::min(args.x + args.width, static_cast<float>(clip.right()));
  const float max_y = std::min(args.y + args.height, static_cast<float>(clip.bottom()));
  if (!(max_x > min_x) || !(max_y > min_y)) return std::nullopt;
  // The fill and the border strips (composited over the opaque fill) together paint the
  // whole rectangle.
  const auto [x0, y0, x1, y1] = pixel_edges(args);
  const std::int32_t left = std::max(x0, std::int32_t{clip.x}), right = std::min(x1, clip.right());
  const std::int32_t top = std::max(y0, std::int32_t{clip.y}), bottom = std::min(y1, clip.bottom());
  // A sliver can pass the float test and still vanish in rounding: 10.1..10.3 becomes 10..10.
  if (right <= left || bottom <= top) return std::nullopt;
  return PhysicalRect{clamp_to<std::int16_t>(left), clamp_to<std::int16_t>(top), clamp_to<std::int16_t>(right - left),
                      clamp_to<std::int16_t>(bottom - top)};
}

void process_rectangle_impl(ProcessScene& processor, const DrawRectangleArgs& args, const PhysicalRect& clip,
                            RoundedClips clips) {
  const float min_x = std::max(args.x, static_cast<float>(clip.x));
  const float min_y = std::max(args.y, static_cast<float>(clip.y));
  const float max_x = std::min(args.x + args.width, static_cast<float>(clip.right()));
  const float max_y = std::min(args.y + args.height, static_cast<float>(clip.bottom()));
  // The negated comparisons also end the work when a coordinate or size is NaN.
  if (!(max_x > min_x) || !(max_y > min_y)) return;

  const CornerRadii16 radius{to16(args.radius[0]), to16(args.radius[1]), to16(args.radius[2]), to16(args.radius[3])};
  // How much of the rectangle the clip removes on each side, in whole pixels. The small addend
  // keeps a difference that float arithmetic left just under a whole number from dropping to the
  // pixel below.
  const std::int16_t left_clip = to16(min_x - args.x + 0.00001f);
  const std::int16_t right_clip = to16(args.x + args.width - max_x + 0.00001f);
  const std::int16_t top_clip = to16(min_y - args.y + 0.00001f);
  const std::int16_t bottom_clip = to16(args.y + args.height - max_y + 0.00001f);

  Color border = args.border.color();
  // Opacity goes into the straight alpha before premultiplying, so that the colour channels shrink
  // with it.
  if (args.alpha != 255) border.alpha = static_cast<std::uint8_t>(std::uint32_t{border.alpha} * args.alpha / 255);
  PremultipliedRgbaColor border_color = PremultipliedRgbaColor::premultiply(border);
  // A border never covers more than half the rectangle; wider ones would paint past it.
  // Half an odd number of pixels rounds up, so that a border meeting itself leaves no line
  // of the inside between its halves.
  const float widest = std::max(std::ceil(std::min(args.width, args.height) / 2), 0.0f);
  std::int16_t width = to16(std::clamp(args.border_width, 0.0f, widest));
  // The fill is inset by this width, so an invisible border must count as none or it would leave
  // an unpainted ring.
  if (border.alpha == 0) width = 0;

  PremultipliedRgbaColor fill_color;
  // Gradients are handed to the processor through the callback, ahead of the border drawn below,
  // which therefore lies on top. A solid background comes back as a colour instead and becomes the
  // fill.
  const GradientResult background = gradient_commands(
      args.background, args.alpha, args.rotation, {args.x, args.y, args.width, args.height},
      {min_x, min_y, max_x - min_x, max_y - min_y}, processor.scale_factor(), processor.pools().gradient_stops,
      [&](const PhysicalRect& geometry, AnyGradientCommand command) {
        // An opaque border hides the gradient beneath it, so its width is passed on as the inner
        // border; a translucent one lets the gradient show through and passes 0. The test uses the
        // border's own alpha, before it is composited with the fill.
        const auto extra = outline_clip(radius, left_clip, right_clip, top_clip, bottom_clip, geometry,
                                        border.alpha == 255 ? width : std::int16_t{0});
        if (const auto* linear = std::get_if<LinearGradientCommand>(&command)) {
          processor.process_linear_gradient(geometry, *linear, clips, extra);
        } else if (const auto* radial = std::get_if<RadialGradientCommand>(&command)) {
          processor.process_radial_gradient(geometry, *radial, clips, extra);
        } else {
          processor.process_conic_gradient(geometry, std::get<ConicGradientCommand>(command), clips, extra);
        }
      });
  if (const Color* color = std::get_if<Color>(&background)) fill_color = PremultipliedRgbaColor::premultiply(*color);
  // The fill stops at the border's inner edge, so a translucent border has to carry the fill's
  // colour itself.
  if (border_color.alpha > 0 && border_color.alpha < 255) border_color = composite_border(border_color, fill_color);

  if (radius.top_left != 0 || radius.top_right != 0 || radius.bottom_right != 0 || radius.bottom_left != 0) {
    // Only the visible part becomes the geometry; the four clip amounts tell where the full
    // outline and its corners lie around it.
    const std::int32_t x = round_to_pixel<std::int16_t>(min_x), y = round_to_pixel<std::int16_t>(min_y);
    const PhysicalRect geometry{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                clamp_to<std::int16_t>(round_to_pixel<std::int16_t>(max_x) - x),
                                clamp_to<std::int16_t>(round_to_pixel<std::int16_t>(max_y) - y)};
    processor.process_rounded_rectangle(
        geometry, RoundedRectangle{radius, left_clip, right_clip, top_clip, bottom_clip, border_color, fill_color, width}, clips);
    return;
  }

  const auto [x0, y0, x1, y1] = pixel_edges(args);
  const std::int32_t w = width;
  const std::int32_t cx0 = clip.x, cy0 = clip.y, cx1 = clip.right(), cy1 = clip.bottom();
  const auto box = [&](std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom, PremultipliedRgbaColor color) {
    left = std::max(left, cx0);
    right = std::min(right, cx1);
    top = std::max(top, cy0);
    bottom = std::min(bottom, cy1);
    if (right <= left || bottom <= top) return;
    processor.process_simple_rectangle({clamp_to<std::int16_t>(left), clamp_to<std::int16_t>(top),
                                        clamp_to<std::int16_t>(right - left), clamp_to<std::int16_t>(bottom - top)},
                                       color, clips);
  };
  // Happens when half an odd size was rounded up: 5 pixels allow a border of 3, and 6 > 5. At
  // exactly twice the width the strips just meet and the fill box is empty.
  if (border_color.alpha != 0 && w > 0 && (2 * w > x1 - x0 || 2 * w > y1 - y0)) {
    // The strips would overlap, blending a translucent border twice there: all is border.
    box(x0, x1, y0, y1, border_color);
    return;
  }
  if (fill_color.alpha != 0) box(x0 + w, x1 - w, y0 + w, y1 - w, fill_color);
  if (border_color.alpha != 0 && w > 0) {
    box(x0, x1, y0, y0 + w, border_color);
    box(x0, x1, y1 - w, y1, border_color);
    // The side strips run between the top and bottom ones, so each corner is blended once: for
    // 0..10 with width 2 they cover rows 2..8.
    box(x0, x0 + w, y0 + w, y1 - w, border_color);
    box(x1 - w, x1, y0 + w, y1 - w, border_color);
  }
}

}  // namespace i_tarno_renderer_software
