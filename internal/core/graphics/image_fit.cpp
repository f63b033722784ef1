/*
 * Works out where an image lands in its box, and turns images into plain pixel buffers. `fit`
 * chooses a scale and `fit9slice` cuts the source into up to nine pieces; apart from the untiled
 * fill case, both finish in `FitResult::adjust_for_tiling`, which runs `adjust_axis` once per
 * direction to crop, align or tile. On the pixel side, `image_to_rgba8_with_target_size` converts
 * to straight RGBA whatever `render_to_buffer` hands it, which is either freshly drawn or shared
 * with the image.
 */
#include "core/graphics/image_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/debug_log.h"
#include "core/graphics/svg.h"

namespace i_tarno_core::graphics {

namespace {

// Converting an out-of-range or NaN float to an integer is undefined, hence the checks before the
// cast. As a float, 2147483647 rounds up to 2147483648, so `>=` catches the first value that does
// not fit.
std::int32_t saturating_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

enum class Align : std::uint8_t { start, center, end };

Align align_of(items::ImageHorizontalAlignment alignment) {
  switch (alignment) {
    case items::ImageHorizontalAlignment::center: return Align::center;
    case items::ImageHorizontalAlignment::left: return Align::start;
    case items::ImageHorizontalAlignment::right: return Align::end;
  }
  return Align::center;
}

Align align_of(items::ImageVerticalAlignment alignment) {
  switch (alignment) {
    case items::ImageVerticalAlignment::center: return Align::center;
    case items::ImageVerticalAlignment::top: return Align::start;
    case items::ImageVerticalAlignment::bottom: return Align::end;
  }
  return Align::center;
}

// One direction of a fit result.
struct Axis {
  std::int32_t& clip_start;
  std::int32_t& clip_length;
  float& source_to_target;
  float& size;
  float& offset;
};

// Adjusts one direction and returns the tile offset in source pixels, which is nonzero only for
// `repeat`. `k` is the scale factor, used in place of the fitted scale when tiling.
std::uint32_t adjust_axis(Axis axis, float k, Align align, items::ImageTiling tiling) {
  float w = static_cast<float>(axis.clip_length);
  float box = axis.size;
  switch (tiling) {
    case items::ImageTiling::none: {
      float s = axis.source_to_target;
      // `u` is how many source pixels the box can show at scale `s`. With a box of 100 and a scale
      // of 2, `u` is 50.
      float u = box / s;
      // Set before the comparisons because it has to stand when neither branch runs: on an exact
      // fit, or when the box length is NaN and both comparisons are false. The image then gets its
      // natural scaled length.
      axis.size = s * w;
      if (w > u) {
        // Too long for the box, so the clip shrinks: 80 source pixels against `u` = 50 drop 30,
        // and centring moves the clip start by 15. The cast truncates, so a partly visible pixel
        // stays in the clip and a tiny rounding excess removes nothing.
        std::int32_t v = saturating_i32(w - u);
        axis.clip_length -= v;
        switch (align) {
          case Align::start: break;
          case Align::center: axis.clip_start += v / 2; break;
          case Align::end: axis.clip_start += v; break;
        }
        axis.size = box;
      } else if (w < u) {
        // Shorter than the box, so the clip stays whole and the image moves: 30 source pixels at
        // scale 2 cover 60 of 100, leaving a slack of 40 and a centred offset of 20.
        float slack = box - s * w;
        switch (align) {
          case Align::start: break;
          case Align::center: axis.offset += slack / 2; break;
          case Align::end: axis.offset += slack; break;
        }
      }
      return 0;
    }
    case items::ImageTiling::repeat: {
      // The size stays the full box, which the tiles fill; alignment only decides at which source
      // pixel the first tile begins. For a tile of 10, a box of 24 and `k` = 1, centring gives
      // fmod(-7, 10) = -7, raised to 3, so the box centre falls on 3 + 12 = 15, the middle of a
      // tile. End alignment gives -4, raised to 6, and the last tile ends exactly at the box edge.
      axis.source_to_target = k;
      float offset = 0;
      switch (align) {
        case Align::start: offset = 0; break;
        case Align::center: offset = std::fmod((w - box / k) * 0.5f, w); break;
        case Align::end: offset = std::fmod(-box / k, w); break;
      }
      // `fmod` keeps the sign of its first argument, so negative offsets are brought into the tile
      // before the unsigned conversion, which would turn them into 0.
      if (offset < 0) offset += std::fabs(w);
      return saturating_u32(offset);
    }
    case items::ImageTiling::round: {
      // Stretches or shrinks the tile so that a whole number of them fills the box. With a tile of
      // 10 and `k` = 1, a box of 14 is below one and a half tiles and gets a single tile at scale
      // 1.4.
      float q = box / k;
      if (1.5f * w >= q) {
        axis.source_to_target = box / w;
      } else {
        // `r` is the distance to the nearest whole number of tiles, negative when rounding up. A
        // box of 24 leaves 4 and gives the scale 24 / 20 = 1.2, two tiles of 12; a box of 27
        // leaves 7, which becomes -3, and gives 27 / 30 = 0.9, three tiles of 9.
        float r = std::fmod(q, w);
        if (r < 0) r += std::fabs(w);
        if (r > w * 0.5f) r -= w;
        axis.source_to_target = k * box / (box - r * k);
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace

// Truncates towards zero. The negated comparison sends NaN to 0 together with zero and negative
// values.
std::uint32_t saturating_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

FitResult FitResult::adjust_for_tiling(float scale_factor, items::ImageHorizontalAlignment horizontal,
                                       items::ImageVerticalAlignment vertical, items::ImageTiling horizontal_tiling,
                                       items::ImageTiling vertical_tiling) const {
  // The adjustment works on a copy; `*this` still holds the unadjusted fit afterwards.
  FitResult result = *this;
  std::uint32_t tile_x = adjust_axis({result.clip_rect.x, result.clip_rect.width, result.source_to_target_x,
                                      result.size_width, result.offset_x},
                                     scale_factor, align_of(horizontal), horizontal_tiling);
  std::uint32_t tile_y = adjust_axis({result.clip_rect.y, result.clip_rect.height, result.source_to_target_y,
                                      result.size_height, result.offset_y},
                                     scale_factor, align_of(vertical), vertical_tiling);
  // Tiling in one direction is enough to set `tiled`; the direction without tiling then
  // contributes an offset of 0.
  if (horizontal_tiling != items::ImageTiling::none || vertical_tiling != items::ImageTiling::none)
    result.tiled = std::array<std::uint32_t, 2>{tile_x, tile_y};
  else
    result.tiled.reset();
  return result;
}

// Returns nothing for an empty source, which also keeps the divisions below from dividing by zero.
// When either direction tiles, the fit mode is ignored and both directions start from the scale
// factor, so an untiled direction is cropped or aligned at that scale.
std::optional<FitResult> fit(items::ImageFit fit, float box_width, float box_height, i_tarno_common::PixelRect source,
                             const FitOptions& options) {
  if (source.width <= 0 || source.height <= 0) return std::nullopt;
  float width = static_cast<float>(source.width), height = static_cast<float>(source.height);
  float s = options.scale_factor;
  bool tiled = options.horizontal_tiling != items::ImageTiling::none ||
               options.vertical_tiling != items::ImageTiling::none;
  if (!tiled) {
    float sx = box_width / width, sy = box_height / height;
    switch (fit) {
      // Fill maps the whole source onto the whole box with independent scales, so there is nothing
      // left to crop or align.
      case items::ImageFit::fill: return FitResult{std::nullopt, source, sx, sy, box_width, box_height, 0, 0};
      // A NaN box height leaves the width alone to set the scale. For a 100 × 100 source in a 200
      // × 100 box, contain takes 1 and centring leaves 50 free on each side; cover takes 2 and
      // centring clips the source to its rows 25 to 74.
      case items::ImageFit::contain: s = std::isnan(sy) ? sx : std::min(sx, sy); break;
      case items::ImageFit::cover: s = std::isnan(sy) ? sx : std::max(sx, sy); break;
      case items::ImageFit::preserve: s = options.scale_factor; break;
    }
  }
  FitResult result{std::nullopt, source, s, s, box_width, box_height, 0, 0};
  return result.adjust_for_tiling(options.scale_factor, options.horizontal, options.vertical,
                                  options.horizontal_tiling, options.vertical_tiling);
}

NineSlicePieces fit9slice(IntSize source, std::array<std::uint16_t, 4> edges, float box_width, float box_height,
                          const FitOptions& options) {
  NineSlicePieces result;
  // 32-bit arithmetic: 16-bit sums of the edges cannot wrap.
  std::int32_t w = static_cast<std::uint16_t>(source.width), h = static_cast<std::uint16_t>(source.height);
  std::int32_t t = edges[0], r = edges[1], b = edges[2], l = edges[3];
  // Edges that overlap within the source yield no pieces at all; edges that just meet are allowed
  // and leave the middle row or column empty.
  if (t + b > h || l + r > w) return result;
  float k = options.scale_factor;
  // Borders are drawn at the scale factor whatever the box size, and only the middle takes up the
  // rest. A 30 × 30 source with edges of 10, a factor of 2 and a 100 × 50 box gets borders of 20
  // and a middle of 60 × 10, so its 10 × 10 centre is scaled by 6 and 1.
  float L = static_cast<float>(l) * k, R = static_cast<float>(r) * k, T = static_cast<float>(t) * k,
        Bt = static_cast<float>(b) * k;
  std::int32_t cw = w - l - r, ch = h - t - b;
  float CW = box_width - L - R, CH = box_height - T - Bt;
  auto piece = [&](bool present, i_tarno_common::PixelRect clip, float width, float height, float x, float y) {
    // Must come before the divisions, since an absent piece may have a clip length of 0.
    if (!present) return;
    FitResult fitted{std::nullopt, clip, width / static_cast<float>(clip.width), height / static_cast<float>(clip.height),
                     width, height, x, y};
    result.pieces[result.count++] = fitted.adjust_for_tiling(k, options.horizontal, options.vertical,
                                                             options.horizontal_tiling, options.vertical_tiling);
  };
  // Pieces are appended row by row from the top left, and absent ones leave no gap, so a piece's
  // index does not tell its position. In a box narrower than both side borders `CW` is negative:
  // the middle column disappears while the corners keep their full size.
  piece(t > 0 && l > 0 && L > 0 && T > 0, {0, 0, l, t}, L, T, 0, 0);
  piece(t > 0 && cw > 0 && T > 0 && CW > 0, {l, 0, cw, t}, CW, T, L, 0);
  piece(t > 0 && r > 0 && R > 0 && T > 0, {w - r, 0, r, t}, R, T, box_width - R, 0);
  piece(l > 0 && ch > 0 && L > 0 && CH > 0, {0, t, l, ch}, L, CH, 0, T);
  piece(cw > 0 && ch > 0 && CW > 0 && CH > 0, {l, t, cw, ch}, CW, CH, L, T);
  piece(r > 0 && ch > 0 && R > 0 && CH > 0, {w - r, t, r, ch}, R, CH, box_width - R, T);
  piece(b > 0 && l > 0 && L > 0 && Bt > 0, {0, h - b, l, b}, L, Bt, 0, box_height - Bt);
  piece(b > 0 && cw > 0 && Bt > 0 && CW > 0, {l, h - b, cw, b}, CW, Bt, L, box_height - Bt);
  piece(b > 0 && r > 0 && R > 0 && Bt > 0, {w - r, h - b, r, b}, R, Bt, box_width - R, box_height - Bt);
  return result;
}

void set_nine_slice_edges(Image& image, std::array<std::uint16_t, 4> edges) {
  if (edges == std::array<std::uint16_t, 4>{}) {
    // All-zero edges mean no slicing, so a wrapped image is replaced by its inner one and any
    // other is left alone. The new `Image` takes its copy of the inner image before the assignment
    // lets go of the wrapper that `nine` points into.
    if (const NineSliceImage* nine = image.inner().as_nine_slice()) image = Image(nine->image);
    return;
  }
  image = Image(ImageInner::nine_slice(image.inner(), edges));
}

namespace {

// Composes the textures into one premultiplied buffer of the full image size. Pixels are
// overwritten, not blended, so a later texture wins where two overlap, and places no texture
// covers stay transparent.
SharedImageBuffer render_static_textures(const i_tarno_common::StaticTextures& textures) {
  SharedRgba8Buffer buffer = SharedRgba8Buffer::make(textures.size.width, textures.size.height);
  std::span<Rgba8Pixel> pixels = buffer.data.make_mut_slice();
  for (const i_tarno_common::StaticTexture& texture : textures.textures) {
    using Format = i_tarno_common::TexturePixelFormat;
    if (texture.format == Format::signed_distance_field) {
      debug_log::log_message("A pre-rendered texture of signed distances cannot be drawn into a buffer; it is skipped");
      continue;
    }
    std::size_t bytes = i_tarno_common::bytes_per_pixel(texture.format);
    const i_tarno_common::PixelRect& rect = texture.rect;
    for (std::int32_t y = 0; y < rect.height; ++y)
      for (std::int32_t x = 0; x < rect.width; ++x) {
        // Rows are packed without padding, starting at the texture's own index into the shared
        // data. The sums with the rectangle's origin use 64 bits so they cannot overflow, and a
        // pixel that lies outside the data or the image is skipped on its own.
        std::size_t at = texture.index + (static_cast<std::size_t>(y) * rect.width + x) * bytes;
        std::int64_t tx = std::int64_t{rect.x} + x, ty = std::int64_t{rect.y} + y;
        if (at + bytes > textures.data.size() || tx < 0 || ty < 0 || tx >= textures.size.width ||
            ty >= textures.size.height)
          continue;
        const std::uint8_t* p = textures.data.data() + at;
        Rgba8Pixel& out = pixels[static_cast<std::size_t>(ty) * textures.size.width + static_cast<std::size_t>(tx)];
        switch (texture.format) {
          case Format::rgb: out = {p[0], p[1], p[2], 255}; break;
          case Format::rgba:
            // The buffer is premultiplied, so straight colours are scaled by their alpha, rounding
            // down: 200 at alpha 128 becomes 100.
            out = {static_cast<std::uint8_t>(p[0] * p[3] / 255), static_cast<std::uint8_t>(p[1] * p[3] / 255),
                   static_cast<std::uint8_t>(p[2] * p[3] / 255), p[3]};
            break;
          case Format::rgba_premultiplied: out = {p[0], p[1], p[2], p[3]}; break;
          case Format::alpha_map: {
            // The map stores only coverage; the colour comes from the texture as alpha, red, green
            // and blue from the top byte down. `v` is coverage times alpha, at most 255 × 255 =
            // 65025, hence the divisors. Full coverage of 0x80FF0000 gives `v` = 32640, red 128
            // and alpha 128. The largest product, 255 × 65025, fits in 32 bits.
            std::uint32_t a = texture.color >> 24, r = (texture.color >> 16) & 0xFF, g = (texture.color >> 8) & 0xFF,
                          bl = texture.color & 0xFF;
            std::uint32_t v = std::uint32_t{p[0]} * a;
            out = {static_cast<std::uint8_t>(r * v / 65025), static_cast<std::uint8_t>(g * v / 65025),
                   static_cast<std::uint8_t>(bl * v / 65025), static_cast<std::uint8_t>(v / 255)};
            break;
          }
          case Format::signed_distance_field: break;
        }
      }
  }
  return SharedImageBuffer::rgba8_premultiplied(std::move(buffer));
}

}  // namespace

// Only SVG images use `size`; the other kinds come back at their own size, so callers must read
// the size from the buffer. Embedded and animated images return a handle to their existing pixels,
// and a nine-slice image returns its inner image without applying the edges.
std::optional<SharedImageBuffer> render_to_buffer(const ImageInner& image, std::optional<IntSize> size) {
  switch (image.kind()) {
    case ImageInnerKind::embedded_image: return image.as_embedded()->buffer;
    case ImageInnerKind::animated_image: return image.as_animated()->frame;
    case ImageInnerKind::nine_slice: return render_to_buffer(image.as_nine_slice()->image);
    case ImageInnerKind::static_textures: return render_static_textures(*image.as_static_textures());
    case ImageInnerKind::svg: {
      // Said once, when it failed.
      if (image.as_svg()->draw_error) return std::nullopt;
      auto rendered = render_svg(*image.as_svg(), size);
      if (rendered) return std::move(*rendered);
      debug_log::log_message(fmt::format("Error rendering SVG: {}", rendered.error()));
      return std::nullopt;
    }
    case ImageInnerKind::none:
    case ImageInnerKind::backend_storage:
    case ImageInnerKind::borrowed_opengl_texture: return std::nullopt;
  }
  return std::nullopt;
}

// The result is always straight RGBA, but its size is the rendered buffer's, which can differ from
// the one asked for. Returns nothing when the image has no pixels to render.
std::optional<SharedRgba8Buffer> image_to_rgba8_with_target_size(const ImageInner& image, std::uint32_t width,
                                                                 std::uint32_t height) {
  std::optional<SharedImageBuffer> buffer = render_to_buffer(image, IntSize{width, height});
  if (!buffer) return std::nullopt;
  IntSize size = buffer->size();
  std::span<const std::uint8_t> bytes = buffer->as_bytes();
  switch (buffer->kind()) {
    case SharedImageBufferKind::rgba8: return SharedRgba8Buffer::clone_from_slice(bytes, size.width, size.height);
    case SharedImageBufferKind::rgb8: {
      SharedRgba8Buffer out = SharedRgba8Buffer::make(size.width, size.height);
      std::span<Rgba8Pixel> pixels = out.data.make_mut_slice();
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2], 255};
      return out;
    }
    case SharedImageBufferKind::rgba8_premultiplied: {
      SharedRgba8Buffer out = SharedRgba8Buffer::clone_from_slice(bytes, size.width, size.height);
      for (Rgba8Pixel& pixel : out.data.make_mut_slice()) {
        // Fully transparent pixels carry no recoverable colour and would divide by zero below, so
        // they become all zero.
        if (pixel.a == 0) {
          pixel = {};
          continue;
        }
        // Adding `a / 2` rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
        // clamp covers a colour larger than its alpha, such as 200 at alpha 100, which would give
        // 510 and wrap in 8 bits.
        auto unmultiply = [a = std::uint32_t{pixel.a}](std::uint8_t c) {
          return static_cast<std::uint8_t>(std::min<std::uint32_t>((c * 255u + a / 2) / a, 255));
        };
        pixel = {unmultiply(pixel.r), unmultiply(pixel.g), unmultiply(pixel.b), pixel.a};
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace i_tarno_core::graphics
