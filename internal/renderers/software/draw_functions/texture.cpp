#include "renderers/software/draw_functions/texture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return SceneTexture::make(*data, row_width, extra,
                              distance_field ? i_tarno_common::TexturePixelFormat::signed_distance_field : i_tarno_common::TexturePixelFormat::alpha_map);
  };
  if (const auto* s = std::get_if<StaticBytes>(&buffer)) return single_channel(s->bytes, s->row_width, s->signed_distance_field);
  if (const auto* s = std::get_if<SharedBytes>(&buffer)) {
    if (!s->bytes) return std::nullopt;
    return single_channel(*s->bytes, s->row_width, s->signed_distance_field);
  }
  const SharedImageBuffer& image = std::get<SharedImageBuffer>(buffer);
  i_tarno_common::TexturePixelFormat format = i_tarno_common::TexturePixelFormat::rgb;
  switch (image.kind()) {
    case SharedImageBufferKind::rgb8: format = i_tarno_common::TexturePixelFormat::rgb; break;
    case SharedImageBufferKind::rgba8: format = i_tarno_common::TexturePixelFormat::rgba; break;
    case SharedImageBufferKind::rgba8_premultiplied: format = i_tarno_common::TexturePixelFormat::rgba_premultiplied; break;
  }
  const auto data = slice_rows(image.as_bytes(), image.size().width, image.bytes_per_pixel(), rect, 0);
  if (!data) return std::nullopt;
  return SceneTexture::make(*data, image.size().width, extra, format);
}

}  // namespace

namespace {

struct TextureSize {
  std::uint32_t width = 0, height = 0;
};

TextureSize derive_size(std::span<const std::uint8_t> data, std::uint32_t stride, i_tarno_common::TexturePixelFormat format) {
  const std::size_t pixel_size = i_tarno_common::bytes_per_pixel(format);
  const bool distance_field = format == i_tarno_common::TexturePixelFormat::signed_distance_field;
  if (stride == 0 || data.size() <= (distance_field ? 1u : 0u) || data.size() < pixel_size) return {};
  const std::uint64_t count = distance_field ? data.size() - 1 : data.size() / pixel_size;
  const std::uint64_t remainder = count % stride;
  return {static_cast<std::uint32_t>(remainder == 0 ? stride : remainder),
          static_cast<std::uint32_t>(count / stride + (remainder != 0 ? 1 : 0))};
}

}  // namespace

SceneTexture SceneTexture::make(std::span<const std::uint8_t> data, std::uint32_t pixel_stride, const SceneTextureExtra& extra,
                                i_tarno_common::TexturePixelFormat format) {
  const TextureSize size = derive_size(data, pixel_stride, format);
  return {data, pixel_stride, extra, format, size.width, size.height};
}

std::optional<SceneTexture> SharedBufferCommand::as_texture() const { return texture_over(buffer, source, extra); }

std::optional<std::pair<SceneTextureExtra, PhysicalRect>> texture_extra_for(const TargetTexture& t, const PhysicalRect& c) {
  const std::int64_t tx = t.target.x, ty = t.target.y, tw = t.target.width, th = t.target.height;
  const std::int64_t left = std::max<std::int64_t>(tx, c.x), top = std::max<std::int64_t>(ty, c.y);
  const std::int64_t right = std::min<std::int64_t>(tx + tw, c.right()), bottom = std::min<std::int64_t>(ty + th, c.bottom());
  if (right <= left || bottom <= top) return std::nullopt;
  const std::int64_t cut_left = left - tx, cut_top = top - ty, cut_right = tx + tw - right, cut_bottom = ty + th - bottom;
  auto [ux, uy] = source_cut(t.rotation, cut_left, cut_top, cut_right, cut_bottom);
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
    return std::pair{SceneTexture::make(borrowed->data, stride, extra->first, borrowed->format), extra->second};
  }
  const auto& shared = std::get<SharedTextureSource>(texture.source);
  if (!shared.buffer) return std::nullopt;
  const auto scene = texture_over(*shared.buffer, shared.rect, extra->first);
  if (!scene) return std::nullopt;
  return std::pair{*scene, extra->second};
}

// One source pixel composed onto a target pixel, by the texture's format; each format is
// its own instance of the line loop, so the per-pixel work has no format switch. Outside
// the anonymous namespace: the lambdas of the drawing template, which has linkage, capture it.
template <BlendablePixel P>
struct Composer {
  std::uint32_t alpha;
  Color colorize;
  std::uint32_t dy;
  std::span<const std::uint8_t> data;
  std::uint32_t stride;

  static void paint(P& pixel, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t q) {
    if (q == 0) return;
    if (q == 255) {
      pixel = P::opaque_rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
      return;
    }
    pixel.blend({static_cast<std::uint8_t>(div255(r * q)), static_cast<std::uint8_t>(div255(g * q)),
                 static_cast<std::uint8_t>(div255(b * q)), static_cast<std::uint8_t>(q)});
  }
  void colour_rule(P& pixel, std::uint32_t q) const { paint(pixel, colorize.red, colorize.green, colorize.blue, q); }

  void rgb(P& pixel, std::size_t k, std::uint32_t, std::uint32_t) const {
    const std::uint8_t* s = &data[k * 3];
    if (alpha == 255) {
      pixel = P::opaque_rgb(s[0], s[1], s[2]);
      return;
    }
    pixel.blend({static_cast<std::uint8_t>(div255(s[0] * alpha)), static_cast<std::uint8_t>(div255(s[1] * alpha)),
                 static_cast<std::uint8_t>(div255(s[2] * alpha)), static_cast<std::uint8_t>(alpha)});
  }
  void rgba(P& pixel, std::size_t k, std::uint32_t, std::uint32_t) const {
    const std::uint8_t* s = &data[k * 4];
    paint(pixel, s[0], s[1], s[2], alpha == 255 ? s[3] : div255(s[3] * alpha));
  }
  void premultiplied(P& pixel, std::size_t k, std::uint32_t, std::uint32_t) const {
    const std::uint8_t* s = &data[k * 4];
    if (s[3] == 0) return;
    if (alpha == 255) {
      if (s[3] == 255) {
        pixel = P::opaque_rgb(s[0], s[1], s[2]);
      } else {
        pixel.blend({s[0], s[1], s[2], s[3]});
      }
      return;
    }
    pixel.blend({static_cast<std::uint8_t>(div255(s[0] * alpha)), static_cast<std::uint8_t>(div255(s[1] * alpha)),
                 static_cast<std::uint8_t>(div255(s[2] * alpha)), static_cast<std::uint8_t>(div255(s[3] * alpha))});
  }
  // The target pixel that source pixel `k` gives whatever lies beneath, when it is
  // opaque (and no global opacity applies): the store that `rgb`, `rgba` and
  // `premultiplied` make for it.
  [[gnu::always_inline]] bool opaque_of_rgb(std::size_t k, P& value) const {
    if (alpha != 255) return false;
    const std::uint8_t* s = &data[k * 3];
    value = P::opaque_rgb(s[0], s[1], s[2]);
    return true;
  }
  [[gnu::always_inline]] bool opaque_of_rgba(std::size_t k, P& value) const {
    const std::uint8_t* s = &data[k * 4];
    if (alpha != 255 || s[3] != 255) return false;
    value = P::opaque_rgb(s[0], s[1], s[2]);
    return true;
  }
  // An RGB texture with a colourise colour is an opaque mask; RGBA ones mask by alpha.
  void opaque_mask(P& pixel, std::size_t, std::uint32_t, std::uint32_t) const { colour_rule(pixel, alpha); }
  void alpha_mask(P& pixel, std::size_t k, std::uint32_t, std::uint32_t) const {
    colour_rule(pixel, div255(data[k * 4 + 3] * alpha));
  }
  void alpha_map(P& pixel, std::size_t k, std::uint32_t, std::uint32_t) const {
    colour_rule(pixel, alpha == 255 ? data[k] : div255(data[k] * alpha));
  }
  // A run of pixels under one mask byte: what `alpha_map` does to each, with the colour
  // worked out once.
  void alpha_map_run(std::span<P> pixels, std::uint32_t m) const {
    const std::uint32_t q = alpha == 255 ? m : div255(m * alpha);
    if (q == 0) return;
    if (q == 255) {
      std::fill(pixels.begin(), pixels.end(), P::opaque_rgb(colorize.red, colorize.green, colorize.blue));
      return;
    }
    blend_span(pixels, {static_cast<std::uint8_t>(div255(colorize.red * q)), static_cast<std::uint8_t>(div255(colorize.green * q)),
                        static_cast<std::uint8_t>(div255(colorize.blue * q)), static_cast<std::uint8_t>(q)});
  }
  void distance_field(P& pixel, std::size_t k, std::uint32_t fx, std::uint32_t fy) const {
    const auto texel = [&](std::size_t j) -> std::int64_t {
      if (j >= data.size()) i_tarno_common::internal_error("a distance-field texture is read past its data");
      return static_cast<std::int8_t>(data[j]);
    };
    std::int64_t sum = (256 - std::int64_t{fy}) * ((256 - std::int64_t{fx}) * texel(k) + fx * texel(k + 1));
    if (k + stride + 1 < data.size()) sum += fy * ((256 - std::int64_t{fx}) * texel(k + stride) + fx * texel(k + stride + 1));
    std::int64_t d = ((sum >> 8) * ((92672 / std::int64_t{dy}) * 6)) >> 16;
    d = std::clamp<std::int64_t>(d, -128, 127);
    colour_rule(pixel, static_cast<std::uint32_t>(alpha * (d + 128) / 255));
  }
};

#if defined(__SSE2__)
// Where the target pixel type keeps each byte: for each of its four bytes in memory, the
// channel it holds (0 red, 1 green, 2 blue, 3 alpha or the alpha-like byte).
template <class P>
constexpr std::array<int, 4> channel_of_bytes() {
  const auto word = std::bit_cast<std::uint32_t>(P::from_premultiplied({1, 2, 3, 4}));
  std::array<int, 4> channels{};
  for (int byte = 0; byte < 4; ++byte) channels[static_cast<std::size_t>(byte)] = static_cast<int>((word >> (8 * byte)) & 0xFFu) - 1;
  return channels;
}

// Premultiplied RGBA source pixels, each scaled by `opacity` / 255, blended one to one
// over `count` target pixels four at a time, with what `Composer::premultiplied` gives
// each (a source pixel of alpha 0 leaves its target as it is); the pixels left over,
// fewer than four, are the caller's. Returns how many it did. The blend is that of
// `detail::blend_words` with a weight of its own per pixel.
template <class P>
std::size_t blend_premultiplied_pixels(P* pixels, const std::uint8_t* source, std::size_t count, std::uint32_t opacity) {
  static_assert(sizeof(P) == 4 && std::is_trivially_copyable_v<P>);
  constexpr std::array<int, 4> channels = channel_of_bytes<P>();
  constexpr int order = channels[0] | (channels[1] << 2) | (channels[2] << 4) | (channels[3] << 6);
  constexpr int alpha_byte = channels[0] == 3 ? 0 : channels[1] == 3 ? 1 : channels[2] == 3 ? 2 : 3;
  const __m128i zero = _mm_setzero_si128();
  const __m128i opacity_lanes = _mm_set1_epi16(static_cast<short>(opacity));
  const __m128i full = _mm_set1_epi16(255);
  const __m128i low_bytes = _mm_set1_epi16(255);
  // The alpha-like lane of each pixel, in the target's order.
  const __m128i alpha_lanes = _mm_set_epi64x(std::int64_t{255} << (16 * alpha_byte), std::int64_t{255} << (16 * alpha_byte));
  const auto half = [&](__m128i target, __m128i s) {
    // Each channel times the opacity; then a pixel whose own alpha is 0 gives nothing.
    __m128i scaled = detail::div255_epu16(_mm_mullo_epi16(s, opacity_lanes));
    const __m128i own_alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    scaled = _mm_andnot_si128(_mm_cmpeq_epi16(own_alpha, zero), scaled);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, 0xFF), 0xFF);
    const __m128i weight = _mm_sub_epi16(full, alpha);
    const __m128i colour = _mm_andnot_si128(alpha_lanes, _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, order), order));
    const __m128i kept = detail::div255_epu16(_mm_mullo_epi16(_mm_xor_si128(target, alpha_lanes), weight));
    return _mm_and_si128(_mm_add_epi16(_mm_xor_si128(kept, alpha_lanes), colour), low_bytes);
  };
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 4));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
    const __m128i lo = half(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(s, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 4), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

// The end of the run of bytes equal to mask[i], up to `count`; sixteen bytes a step.
inline std::size_t run_end(const std::uint8_t* mask, std::size_t i, std::size_t count) {
  const std::uint8_t m = mask[i];
  std::size_t j = i + 1;
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(static_cast<char>(m));
  for (; j + 16 <= count; j += 16) {
    const auto same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j)), key)));
    if (same != 0xFFFFu) return j + static_cast<std::size_t>(__builtin_ctz(~same));
  }
#endif
  while (j < count && mask[j] == m) ++j;
  return j;
}

// Positions modulo `size`, stepping by `step` forward or backward without a division per pixel.
struct WrappingPosition {
  std::int64_t position, step, size;
  bool forward;
  WrappingPosition(std::int64_t start, std::int64_t step_, std::int64_t size_, bool forward_)
      : position(start >= 0 && start < size_ ? start : ((start % size_) + size_) % size_),
        step(step_ < size_ ? step_ : step_ % size_),
        size(size_),
        forward(forward_) {}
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

namespace {

struct LineWalk {
  std::int64_t width, height;
  std::uint32_t stride;
  bool along_rows;
  // Along a row: the row's first pixel index and vertical fraction; along a column: the
  // column and horizontal fraction.
  std::uint64_t fixed_index;
  std::uint32_t fixed_fraction;
  std::int64_t start, step, size;
  bool forward;
};

// No source pixel is known to give a pixel that needs no blending.
struct NeverOpaque {
  template <class P>
  bool operator()(std::size_t, P&) const {
    return false;
  }
};

// Along a row that does not wrap, each source pixel is read once for the run of
// target pixels it covers (a magnified image covers several): an opaque one is
// stored along the run, another composed onto each of its pixels. `compose` must
// not use the fractions, which are given as 0.
template <BlendablePixel P, class Opaque, class Compose>
[[gnu::always_inline]] inline void walk_row_runs(std::uint64_t fixed_index, std::int64_t p, std::int64_t step,
                                                 std::span<P> pixels, Opaque&& opaque, Compose&& compose) {
  P* pixel = pixels.data();
  P* const end = pixel + pixels.size();
  while (pixel != end) {
    const std::int64_t whole = p >> 8;
    const auto k = static_cast<std::size_t>(fixed_index + static_cast<std::uint64_t>(whole));
    P value;
    if (opaque(k, value)) {
      do {
        *pixel++ = value;
        p += step;
      } while (pixel != end && (p >> 8) == whole);
    } else {
      do {
        compose(*pixel++, k, 0, 0);
        p += step;
      } while (pixel != end && (p >> 8) == whole);
    }
  }
}

// Calls compose(pixel, source pixel index, fx, fy) for each pixel of the slice;
// `opaque(k, value)`, when it tells that source pixel k gives `value` whatever lies
// beneath, lets runs of target pixels be stored instead (see `walk_row_runs`).
template <BlendablePixel P, class Compose, class Opaque = NeverOpaque>
void walk_line(const LineWalk& walk, std::span<P> pixels, Compose&& compose, Opaque&& opaque = {}) {
  WrappingPosition position(walk.start, walk.step, walk.size, walk.forward);
  const auto n = static_cast<std::int64_t>(pixels.size());
  // Most lines never reach the wrap point: then the position only grows.
  if (walk.along_rows && walk.forward && position.position + (n - 1) * position.step < walk.size) {
    std::int64_t p = position.position;
    if constexpr (!std::is_same_v<std::remove_cvref_t<Opaque>, NeverOpaque>) {
      return walk_row_runs(walk.fixed_index, p, position.step, pixels, opaque, compose);
    }
    if (position.step == 256) {
      // One source pixel per target pixel: consecutive indices.
      const std::size_t first = static_cast<std::size_t>(walk.fixed_index + static_cast<std::uint64_t>(p >> 8));
      const auto fraction = static_cast<std::uint32_t>(p & 255);
      for (std::size_t i = 0; i < pixels.size(); ++i) compose(pixels[i], first + i, fraction, walk.fixed_fraction);
      return;
    }
    for (P& pixel : pixels) {
      compose(pixel, static_cast<std::size_t>(walk.fixed_index + static_cast<std::uint64_t>(p >> 8)),
              static_cast<std::uint32_t>(p & 255), walk.fixed_fraction);
      p += position.step;
    }
    return;
  }
  if (walk.along_rows) {
    for (P& pixel : pixels) {
      compose(pixel, static_cast<std::size_t>(walk.fixed_index + static_cast<std::uint64_t>(position.position >> 8)),
              static_cast<std::uint32_t>(position.position & 255), walk.fixed_fraction);
      position.advance();
    }
    return;
  }
  for (P& pixel : pixels) {
    compose(pixel,
            static_cast<std::size_t>(static_cast<std::uint64_t>(position.position >> 8) * walk.stride + walk.fixed_index),
            walk.fixed_fraction, static_cast<std::uint32_t>(position.position & 255));
    position.advance();
  }
}

}  // namespace

template <BlendablePixel P>
void draw_texture_line(const PhysicalRect& span, std::int16_t line, const SceneTexture& texture, std::span<P> pixels,
                       std::int16_t extra_left, std::int16_t extra_right, std::ptrdiff_t ahead_bytes) {
  if (pixels.empty()) return;
  // Every index the walk makes lies within the rows and columns these describe, so the
  // loops need no bounds test of their own.
  const TextureSize size =
      texture.width != 0 ? TextureSize{texture.width, texture.height} : derive_size(texture.data, texture.pixel_stride, texture.format);
  if (size.width == 0 || size.height == 0) i_tarno_common::internal_error("a texture without pixels reached line drawing");
  const std::int64_t width = size.width, height = size.height;
  const SceneTextureExtra& extra = texture.extra;
  const bool reversed_rows = extra.rotation == RenderingRotation::rotate_180 || extra.rotation == RenderingRotation::rotate_270;
  const std::int64_t row = reversed_rows ? std::int64_t{span.y} + span.height - 1 - line : std::int64_t{line} - span.y;
  const std::int64_t n = static_cast<std::int64_t>(pixels.size());
  const std::int64_t off_x = std::int64_t{extra.off_x} * 16, off_y = std::int64_t{extra.off_y} * 16;
  LineWalk walk{width, height, texture.pixel_stride, true, 0, 0, 0, 1, 1, true};
  if (extra.rotation == RenderingRotation::none || extra.rotation == RenderingRotation::rotate_180) {
    const std::int64_t v = off_y + std::int64_t{extra.dy} * row;
    const std::int64_t whole_row = v >> 8;
    const std::int64_t source_row = whole_row >= 0 && whole_row < height ? whole_row : (whole_row % height + height) % height;
    walk.fixed_index = static_cast<std::uint64_t>(source_row) * texture.pixel_stride;
    walk.fixed_fraction = static_cast<std::uint32_t>(v & 255);
    walk.forward = extra.rotation == RenderingRotation::none;
    walk.start = off_x + std::int64_t{extra.dx} * (walk.forward ? extra_left : std::int64_t{extra_right} + n - 1);
    walk.step = extra.dx;
    walk.size = width * 256;
  } else {
    const std::int64_t u = off_x + std::int64_t{extra.dx} * row;
    walk.along_rows = false;
    const std::int64_t whole_column = u >> 8;
    walk.fixed_index = static_cast<std::uint64_t>(
        whole_column >= 0 && whole_column < width ? whole_column : (whole_column % width + width) % width);
    walk.fixed_fraction = static_cast<std::uint32_t>(u & 255);
    walk.forward = extra.rotation == RenderingRotation::rotate_270;
    walk.start = off_y + std::int64_t{extra.dy} * (walk.forward ? extra_left : std::int64_t{extra_right} + n - 1);
    walk.step = extra.dy;
    walk.size = height * 256;
  }
  if (walk.step == 0) i_tarno_common::internal_error("a texture steps by zero");
  const Composer<P> c{extra.alpha, extra.colorize, std::max<std::uint32_t>(extra.dy, 1), texture.data, texture.pixel_stride};
  const bool colorized = extra.colorize.alpha != 0;
#define TARNO_COMPOSE(method) \
  walk_line(walk, pixels, [&](P& pixel, std::size_t k, std::uint32_t fx, std::uint32_t fy) { c.method(pixel, k, fx, fy); })
#define TARNO_COMPOSE_RUNS(method, opaque)                                                                      \
  walk_line(                                                                                                    \
      walk, pixels, [&](P& pixel, std::size_t k, std::uint32_t fx, std::uint32_t fy) { c.method(pixel, k, fx, fy); }, \
      [&](std::size_t k, P& value) { return c.opaque(k, value); })
  switch (texture.format) {
    case i_tarno_common::TexturePixelFormat::rgb:
      if (colorized) return TARNO_COMPOSE(opaque_mask);
      return TARNO_COMPOSE_RUNS(rgb, opaque_of_rgb);
    case i_tarno_common::TexturePixelFormat::rgba:
      if (colorized) return TARNO_COMPOSE(alpha_mask);
      return TARNO_COMPOSE_RUNS(rgba, opaque_of_rgba);
    case i_tarno_common::TexturePixelFormat::rgba_premultiplied:
      if (colorized) return TARNO_COMPOSE(alpha_mask);
#if defined(__SSE2__)
      if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
        if (walk.along_rows && walk.forward && walk.start >= 0 && walk.start + (n - 1) * walk.step < walk.size) {
          // Along a row that does not wrap, the source pixels each target pixel samples
          // (consecutive ones for an image drawn at its size, as an SVG rasterised where it
          // shows is) are blended four at a time: translucent images cover their whole
          // area pixel by pixel. Other steps gather the samples first, a piece at a time.
          const std::uint8_t* row = texture.data.data() + walk.fixed_index * 4;
          if (walk.step == 256) {
            const std::size_t first = static_cast<std::size_t>(walk.start >> 8);
            const std::size_t done = blend_premultiplied_pixels(pixels.data(), row + first * 4, pixels.size(), extra.alpha);
            for (std::size_t i = done; i < pixels.size(); ++i)
              c.premultiplied(pixels[i], static_cast<std::size_t>(walk.fixed_index) + first + i, 0, 0);
            return;
          }
          constexpr std::size_t piece = 64;
          alignas(16) std::uint8_t samples[piece * 4];
          std::int64_t p = walk.start;
          for (std::size_t from = 0; from < pixels.size(); from += piece) {
            const std::size_t count = std::min(piece, pixels.size() - from);
            const std::int64_t piece_start = p;
            for (std::size_t i = 0; i < count; ++i, p += walk.step) std::memcpy(samples + i * 4, row + (p >> 8) * 4, 4);
            const std::size_t done = blend_premultiplied_pixels(pixels.data() + from, samples, count, extra.alpha);
            for (std::size_t i = done; i < count; ++i) {
              const std::int64_t at = piece_start + static_cast<std::int64_t>(i) * walk.step;
              c.premultiplied(pixels[from + i], static_cast<std::size_t>(walk.fixed_index + static_cast<std::uint64_t>(at >> 8)), 0, 0);
            }
          }
          return;
        }
      }
#endif
      return TARNO_COMPOSE_RUNS(premultiplied, opaque_of_rgba);
    case i_tarno_common::TexturePixelFormat::alpha_map:
      if (walk.along_rows && walk.forward && walk.step == 256 && walk.start >= 0 &&
          walk.start + (n - 1) * 256 < walk.size) {
        // One mask byte per pixel, as a path's coverage is: the mask is taken in runs of
        // one byte, found sixteen bytes at a time, each drawn with its colour worked out
        // once. Runs of nothing are most of a thin shape, runs of full coverage the inside
        // of a fill.
        const std::size_t first = static_cast<std::size_t>(walk.fixed_index + static_cast<std::uint64_t>(walk.start >> 8));
        const std::uint8_t* mask = texture.data.data() + first;
        const auto count = static_cast<std::size_t>(n);
        if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
#if defined(__SSE2__)
          // Sixteen pixels at a time: a piece of one coverage joins the run of its value
          // (nothing, or the inside of a fill), a piece whose coverage varies (an edge)
          // goes through the per-pixel kernel, which needs no branch for any value.
          std::size_t i = 0;
          bool after_gap = true;
          const auto load = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + at));
          };
          while (i + 16 <= count) {
            // Sixty-four bytes of nothing at a time first: most of a thin shape's rows.
            while (i + 64 <= count &&
                   _mm_movemask_epi8(_mm_cmpeq_epi8(
                       _mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48))),
                       _mm_setzero_si128())) == 0xFFFF) {
              i += 64;
              after_gap = true;
            }
            if (i + 16 > count) break;
            const __m128i block = load(i);
            const std::uint8_t m = mask[i];
            const bool uniform =
                _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(m)))) == 0xFFFF;
            if (uniform && m == 0) {
              i += 16;
              after_gap = true;
              continue;
            }
            if (after_gap && ahead_bytes != 0)
              // An address only, never dereferenced here: the prefetch cannot fault.
              __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(pixels.data() + i) +
                                                               static_cast<std::uintptr_t>(ahead_bytes)),
                                 1);
            after_gap = false;
            if (uniform) {
              std::size_t end = i + 16;
              while (end + 16 <= count &&
                     _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + end)),
                                                      _mm_set1_epi8(static_cast<char>(m)))) == 0xFFFF)
                end += 16;
              c.alpha_map_run(pixels.subspan(i, end - i), m);
              i = end;
              continue;
            }
            detail::blend_coverage_words(pixels.data() + i, mask + i, 16, extra.colorize.red, extra.colorize.green,
                                 extra.colorize.blue, extra.alpha);
            i += 16;
          }
          // Fewer than sixteen left, most often a glyph's whole row: four at a time
          // through the same kernel, the last few one by one.
          if (const std::size_t whole = (count - i) & ~std::size_t{3}; whole != 0) {
            detail::blend_coverage_words(pixels.data() + i, mask + i, whole, extra.colorize.red, extra.colorize.green,
                                         extra.colorize.blue, extra.alpha);
            i += whole;
          }
          for (; i < count; ++i)
            if (mask[i] != 0) c.alpha_map(pixels[i], first + i, 0, 0);
          return;
#endif
        }
        for (std::size_t i = 0; i < count;) {
          const std::size_t end = run_end(mask, i, count);
          if (mask[i] != 0) {
            // An address only, never dereferenced here: the prefetch cannot fault.
            if (ahead_bytes != 0)
              __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(pixels.data() + i) +
                                                               static_cast<std::uintptr_t>(ahead_bytes)),
                                 1);
            c.alpha_map_run(pixels.subspan(i, end - i), mask[i]);
          }
          i = end;
        }
        return;
      }
      return TARNO_COMPOSE(alpha_map);
    case i_tarno_common::TexturePixelFormat::signed_distance_field: return TARNO_COMPOSE(distance_field);
  }
#undef TARNO_COMPOSE_RUNS
#undef TARNO_COMPOSE
}

#define TARNO_INSTANTIATE(P)                                                                                     \
  template void draw_texture_line<P>(const PhysicalRect&, std::int16_t, const SceneTexture&, std::span<P>,      \
                                     std::int16_t, std::int16_t, std::ptrdiff_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
