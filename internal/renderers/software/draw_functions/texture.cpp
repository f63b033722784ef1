#include "renderers/software/draw_functions/texture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/internal_error.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedImageBufferKind;

namespace {

// The bytes from pixel (x, y) to the end of the last row's part, or none outside `bytes`.
std::optional<std::span<const std::uint8_t>> slice_rows(std::span<const std::uint8_t> bytes, std::uint32_t stride,
                                                        std::size_t pixel_size, const SourceRect& rect, std::size_t extra) {
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || stride == 0) return std::nullopt;
  const std::uint64_t first = std::uint64_t{stride} * static_cast<std::uint64_t>(rect.y) + static_cast<std::uint64_t>(rect.x);
  const std::uint64_t last = std::uint64_t{stride} * static_cast<std::uint64_t>(rect.y + rect.height - 1) +
                             static_cast<std::uint64_t>(rect.x) + static_cast<std::uint64_t>(rect.width);
  const std::uint64_t begin = first * pixel_size, end = last * pixel_size + extra;
  if (static_cast<std::uint64_t>(rect.x) + static_cast<std::uint64_t>(rect.width) > stride || end > bytes.size()) {
    return std::nullopt;
  }
  return bytes.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::optional<SceneTexture> texture_over(const SharedBufferData& buffer, const SourceRect& rect, const SceneTextureExtra& extra) {
  const auto single_channel = [&](std::span<const std::uint8_t> bytes, std::uint32_t row_width,
                                  bool distance_field) -> std::optional<SceneTexture> {
    const auto data = slice_rows(bytes, row_width, 1, rect, distance_field ? 1 : 0);
    if (!data) return std::nullopt;
    return SceneTexture{*data, row_width, extra,
                        distance_field ? TexturePixelFormat::signed_distance_field : TexturePixelFormat::alpha_map};
  };
  if (const auto* s = std::get_if<StaticBytes>(&buffer)) return single_channel(s->bytes, s->row_width, s->signed_distance_field);
  if (const auto* s = std::get_if<SharedBytes>(&buffer)) {
    if (!s->bytes) return std::nullopt;
    return single_channel(*s->bytes, s->row_width, s->signed_distance_field);
  }
  const SharedImageBuffer& image = std::get<SharedImageBuffer>(buffer);
  TexturePixelFormat format = TexturePixelFormat::rgb;
  switch (image.kind()) {
    case SharedImageBufferKind::rgb8: format = TexturePixelFormat::rgb; break;
    case SharedImageBufferKind::rgba8: format = TexturePixelFormat::rgba; break;
    case SharedImageBufferKind::rgba8_premultiplied: format = TexturePixelFormat::rgba_premultiplied; break;
  }
  const auto data = slice_rows(image.as_bytes(), image.size().width, image.bytes_per_pixel(), rect, 0);
  if (!data) return std::nullopt;
  return SceneTexture{*data, image.size().width, extra, format};
}

}  // namespace

std::optional<SceneTexture> SharedBufferCommand::as_texture() const { return texture_over(buffer, source, extra); }

std::optional<std::pair<SceneTextureExtra, PhysicalRect>> texture_extra_for(const TargetTexture& t, const PhysicalRect& c) {
  const std::int64_t tx = t.target.x, ty = t.target.y, tw = t.target.width, th = t.target.height;
  const std::int64_t left = std::max<std::int64_t>(tx, c.x), top = std::max<std::int64_t>(ty, c.y);
  const std::int64_t right = std::min<std::int64_t>(tx + tw, c.right()), bottom = std::min<std::int64_t>(ty + th, c.bottom());
  if (right <= left || bottom <= top) return std::nullopt;
  const std::int64_t cut_left = left - tx, cut_top = top - ty, cut_right = tx + tw - right, cut_bottom = ty + th - bottom;
  std::int64_t ux = 0, uy = 0;
  switch (t.rotation) {
    case RenderingRotation::none: ux = cut_left; uy = cut_top; break;
    case RenderingRotation::rotate_90: ux = cut_top; uy = cut_right; break;
    case RenderingRotation::rotate_180: ux = cut_right; uy = cut_bottom; break;
    case RenderingRotation::rotate_270: ux = cut_bottom; uy = cut_left; break;
  }
  std::int64_t dx = 0, dy = 0;
  if (t.tiling) {
    const auto step = [](float s) -> std::optional<std::int64_t> {
      const float v = std::trunc(s * 256);
      if (!(v >= -2147483648.0f && v < 2147483648.0f)) return std::nullopt;
      // Magnified beyond 256 times: one step is still a 256th of a source pixel.
      return std::max<std::int64_t>(static_cast<std::int64_t>(v), 1);
    };
    const auto sx = step(t.tiling->step_x), sy = step(t.tiling->step_y);
    if (!sx || !sy) return std::nullopt;
    dx = *sx;
    dy = *sy;
    ux -= t.tiling->offset_x;
    uy -= t.tiling->offset_y;
  } else {
    std::int64_t source_width = 0, source_height = 0;
    if (const auto* borrowed = std::get_if<BorrowedTextureSource>(&t.source)) {
      source_width = borrowed->width;
      source_height = borrowed->height;
    } else {
      const auto& shared = std::get<SharedTextureSource>(t.source);
      source_width = shared.rect.width;
      source_height = shared.rect.height;
    }
    const bool swapped = swaps_axes(t.rotation);
    const std::int64_t target_w = swapped ? th : tw, target_h = swapped ? tw : th;
    if (target_w <= 0 || target_h <= 0) return std::nullopt;
    dx = std::max<std::int64_t>(source_width * 256 / target_w, 1);
    dy = std::max<std::int64_t>(source_height * 256 / target_h, 1);
  }
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (dx < 1 || dy < 1 || dx > limit || dy > limit) return std::nullopt;
  const std::int64_t off_x = (ux * dx) >> 4, off_y = (uy * dy) >> 4;
  if (off_x < 0 || off_y < 0 || off_x > limit || off_y > limit) return std::nullopt;
  SceneTextureExtra extra;
  extra.colorize = t.colorize.value_or(Color{});
  extra.dx = static_cast<std::uint32_t>(dx);
  extra.dy = static_cast<std::uint32_t>(dy);
  extra.off_x = static_cast<std::uint32_t>(off_x);
  extra.off_y = static_cast<std::uint32_t>(off_y);
  extra.alpha = t.alpha;
  extra.rotation = t.rotation;
  const PhysicalRect geometry{clamp_to<std::int16_t>(left), clamp_to<std::int16_t>(top), clamp_to<std::int16_t>(right - left),
                              clamp_to<std::int16_t>(bottom - top)};
  return std::pair{extra, geometry};
}

std::optional<std::pair<SceneTexture, PhysicalRect>> scene_texture_for(const TargetTexture& texture, const PhysicalRect& clip) {
  const auto extra = texture_extra_for(texture, clip);
  if (!extra) return std::nullopt;
  if (const auto* borrowed = std::get_if<BorrowedTextureSource>(&texture.source)) {
    const auto stride = static_cast<std::uint32_t>(borrowed->byte_stride / i_tarno_common::bytes_per_pixel(borrowed->format));
    if (stride == 0 || borrowed->data.empty()) return std::nullopt;
    return std::pair{SceneTexture{borrowed->data, stride, extra->first, borrowed->format}, extra->second};
  }
  const auto& shared = std::get<SharedTextureSource>(texture.source);
  if (!shared.buffer) return std::nullopt;
  const auto scene = texture_over(*shared.buffer, shared.rect, extra->first);
  if (!scene) return std::nullopt;
  return std::pair{*scene, extra->second};
}

namespace {

struct Composer {
  std::uint32_t alpha;
  Color colorize;
  TexturePixelFormat format;
  std::uint32_t dy;

  template <BlendablePixel P>
  static void paint(P& pixel, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t q) {
    if (q == 0) return;
    if (q == 255) {
      pixel = P::opaque_rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
      return;
    }
    pixel.blend({static_cast<std::uint8_t>(div255(r * q)), static_cast<std::uint8_t>(div255(g * q)),
                 static_cast<std::uint8_t>(div255(b * q)), static_cast<std::uint8_t>(q)});
  }
  template <BlendablePixel P>
  void colour_rule(P& pixel, std::uint32_t q) const {
    paint(pixel, colorize.red, colorize.green, colorize.blue, q);
  }

  // One source pixel at byte offset `k` of `data` (fractions for distance fields).
  template <BlendablePixel P>
  void compose(P& pixel, std::span<const std::uint8_t> data, std::size_t k, std::uint32_t stride, std::uint32_t fx,
               std::uint32_t fy) const {
    switch (format) {
      case TexturePixelFormat::rgb: {
        const std::uint8_t* s = &data[k * 3];
        if (colorize.alpha != 0) {
          colour_rule(pixel, alpha);
        } else if (alpha == 255) {
          pixel = P::opaque_rgb(s[0], s[1], s[2]);
        } else {
          pixel.blend({static_cast<std::uint8_t>(div255(s[0] * alpha)), static_cast<std::uint8_t>(div255(s[1] * alpha)),
                       static_cast<std::uint8_t>(div255(s[2] * alpha)), static_cast<std::uint8_t>(alpha)});
        }
        return;
      }
      case TexturePixelFormat::rgba: {
        const std::uint8_t* s = &data[k * 4];
        const std::uint32_t q = div255(s[3] * alpha);
        if (colorize.alpha != 0) {
          colour_rule(pixel, q);
        } else {
          paint(pixel, s[0], s[1], s[2], q);
        }
        return;
      }
      case TexturePixelFormat::rgba_premultiplied: {
        const std::uint8_t* s = &data[k * 4];
        if (colorize.alpha != 0) {
          colour_rule(pixel, div255(s[3] * alpha));
        } else if (s[3] == 0) {
        } else if (alpha == 255) {
          if (s[3] == 255) {
            pixel = P::opaque_rgb(s[0], s[1], s[2]);
          } else {
            pixel.blend({s[0], s[1], s[2], s[3]});
          }
        } else {
          pixel.blend({static_cast<std::uint8_t>(div255(s[0] * alpha)), static_cast<std::uint8_t>(div255(s[1] * alpha)),
                       static_cast<std::uint8_t>(div255(s[2] * alpha)), static_cast<std::uint8_t>(div255(s[3] * alpha))});
        }
        return;
      }
      case TexturePixelFormat::alpha_map: colour_rule(pixel, div255(data[k] * alpha)); return;
      case TexturePixelFormat::signed_distance_field: {
        const auto texel = [&](std::size_t j) -> std::int64_t {
          if (j >= data.size()) i_tarno_common::internal_error("a distance-field texture is read past its data");
          return static_cast<std::int8_t>(data[j]);
        };
        std::int64_t sum = (256 - std::int64_t{fy}) * ((256 - std::int64_t{fx}) * texel(k) + fx * texel(k + 1));
        if (k + stride + 1 < data.size()) sum += fy * ((256 - std::int64_t{fx}) * texel(k + stride) + fx * texel(k + stride + 1));
        std::int64_t d = ((sum >> 8) * ((92672 / std::int64_t{dy}) * 6)) >> 16;
        d = std::clamp<std::int64_t>(d, -128, 127);
        colour_rule(pixel, static_cast<std::uint32_t>(alpha * (d + 128) / 255));
        return;
      }
    }
  }
};

// Positions modulo `size`, stepping by `step` forward or backward without a division per pixel.
struct WrappingPosition {
  std::int64_t position, step, size;
  bool forward;
  WrappingPosition(std::int64_t start, std::int64_t step_, std::int64_t size_, bool forward_)
      : position(((start % size_) + size_) % size_), step(step_ % size_), size(size_), forward(forward_) {}
  void advance() {
    if (forward) {
      position += step;
      if (position >= size) position -= size;
    } else {
      position -= step;
      if (position < 0) position += size;
    }
  }
};

}  // namespace

template <BlendablePixel P>
void draw_texture_line(const PhysicalRect& span, std::int16_t line, const SceneTexture& texture, std::span<P> pixels,
                       std::int16_t extra_left, std::int16_t extra_right) {
  if (pixels.empty()) return;
  const std::size_t pixel_size = i_tarno_common::bytes_per_pixel(texture.format);
  const std::size_t length = texture.data.size();
  const bool distance_field = texture.format == TexturePixelFormat::signed_distance_field;
  if (texture.pixel_stride == 0 || length <= (distance_field ? 1u : 0u)) {
    i_tarno_common::internal_error("a texture without pixels reached line drawing");
  }
  const std::uint64_t count = distance_field ? length - 1 : length / pixel_size;
  const std::uint64_t remainder = count % texture.pixel_stride;
  const std::int64_t width = remainder == 0 ? texture.pixel_stride : static_cast<std::int64_t>(remainder);
  const std::int64_t height = static_cast<std::int64_t>(count / texture.pixel_stride) + (remainder != 0 ? 1 : 0);
  const SceneTextureExtra& extra = texture.extra;
  const bool reversed_rows = extra.rotation == RenderingRotation::rotate_180 || extra.rotation == RenderingRotation::rotate_270;
  const std::int64_t row = reversed_rows ? std::int64_t{span.y} + span.height - 1 - line : std::int64_t{line} - span.y;
  const Composer composer{extra.alpha, extra.colorize, texture.format, std::max<std::uint32_t>(extra.dy, 1)};
  const std::int64_t n = static_cast<std::int64_t>(pixels.size());
  const std::int64_t off_x = std::int64_t{extra.off_x} * 16, off_y = std::int64_t{extra.off_y} * 16;
  const auto element_size = static_cast<std::uint64_t>(distance_field ? 1 : pixel_size);
  const auto check = [&](std::uint64_t k) {
    if ((k + 1) * element_size > length) i_tarno_common::internal_error("a texture is read past its data");
    return static_cast<std::size_t>(k);
  };
  if (extra.rotation == RenderingRotation::none || extra.rotation == RenderingRotation::rotate_180) {
    const std::int64_t v = off_y + std::int64_t{extra.dy} * row;
    const std::int64_t source_row = ((v >> 8) % height + height) % height;
    const auto fy = static_cast<std::uint32_t>(v & 255);
    const bool forward = extra.rotation == RenderingRotation::none;
    const std::int64_t first = forward ? extra_left : std::int64_t{extra_right} + n - 1;
    WrappingPosition u(off_x + std::int64_t{extra.dx} * first, extra.dx, width * 256, forward);
    for (P& pixel : pixels) {
      const std::uint64_t k = static_cast<std::uint64_t>(source_row) * texture.pixel_stride +
                              static_cast<std::uint64_t>(u.position >> 8);
      composer.compose(pixel, texture.data, check(k), texture.pixel_stride, static_cast<std::uint32_t>(u.position & 255), fy);
      u.advance();
    }
    return;
  }
  const std::int64_t ucol = off_x + std::int64_t{extra.dx} * row;
  const std::int64_t source_column = ((ucol >> 8) % width + width) % width;
  const auto fx = static_cast<std::uint32_t>(ucol & 255);
  const bool forward = extra.rotation == RenderingRotation::rotate_270;
  const std::int64_t first = forward ? extra_left : std::int64_t{extra_right} + n - 1;
  WrappingPosition v(off_y + std::int64_t{extra.dy} * first, extra.dy, height * 256, forward);
  for (P& pixel : pixels) {
    const std::uint64_t k = static_cast<std::uint64_t>(v.position >> 8) * texture.pixel_stride +
                            static_cast<std::uint64_t>(source_column);
    composer.compose(pixel, texture.data, check(k), texture.pixel_stride, fx, static_cast<std::uint32_t>(v.position & 255));
    v.advance();
  }
}

#define TARNO_INSTANTIATE(P)                                                                                     \
  template void draw_texture_line<P>(const PhysicalRect&, std::int16_t, const SceneTexture&, std::span<P>,      \
                                     std::int16_t, std::int16_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
