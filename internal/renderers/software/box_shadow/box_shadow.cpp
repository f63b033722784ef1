/*
 * Works out, one output line at a time, how strongly blurred rounded rectangles cover the pixels,
 * and blends the shadow colour in that measure. `draw_line` tries the cheapest source first: a
 * ready image, one ready row, the stored profile of a single shape, and last the general path.
 * There `shape_bands` turns the vertical blur into weighted bands, and their horizontal coverages
 * are summed per pixel, with `blurred_coverage` behind both directions. Flat insides go to
 * `fill_shadow`; edges go through `EdgeWriter`, which holds pixels back until it is flushed or
 * destroyed. Sigma must be at least 1, since it is a divisor.
 */
#include "renderers/software/box_shadow/box_shadow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "renderers/software/saturating.h"

#if defined(TARNO_WIDE_KERNELS)
#include <immintrin.h>
#endif

namespace i_tarno_renderer_software {

// Entries 0 to 192 span 0 to 3 sigma in steps of 1/64 sigma. The last one exists so that entry i +
// 1 can be read when i is 191. It is 44 and not 0, so coverage drops by that small amount where
// the reach ends.
const std::array<std::uint16_t, 193> gaussian_tail = {
    16384, 16180, 15976, 15771, 15567, 15364, 15160, 14957, 14754, 14552, 14350, 14148, 13947, 13747, 13547,
    13348, 13150, 12952, 12755, 12559, 12364, 12170, 11977, 11785, 11594, 11404, 11216, 11028, 10842, 10657,
    10473, 10291, 10110, 9931,  9753,  9576,  9401,  9227,  9055,  8885,  8716,  8549,  8383,  8219,  8057,
    7897,  7738,  7581,  7426,  7273,  7121,  6972,  6824,  6678,  6534,  6392,  6252,  6113,  5977,  5842,
    5710,  5579,  5450,  5324,  5199,  5076,  4955,  4836,  4719,  4604,  4490,  4379,  4269,  4162,  4056,
    3953,  3851,  3751,  3653,  3556,  3462,  3369,  3279,  3190,  3102,  3017,  2933,  2851,  2771,  2693,
    2616,  2541,  2467,  2395,  2325,  2256,  2189,  2124,  2060,  1997,  1936,  1877,  1818,  1762,  1707,
    1653,  1600,  1549,  1499,  1451,  1403,  1357,  1313,  1269,  1227,  1185,  1145,  1106,  1069,  1032,
    996,   961,   928,   895,   863,   832,   803,   774,   745,   718,   692,   666,   642,   618,   594,
    572,   550,   529,   509,   489,   470,   452,   434,   417,   401,   385,   369,   354,   340,   326,
    313,   300,   288,   276,   264,   253,   242,   232,   222,   213,   203,   195,   186,   178,   170,
    163,   156,   149,   142,   136,   129,   124,   118,   113,   107,   102,   98,    93,    89,    85,
    81,    77,    73,    70,    66,    63,    60,    57,    54,    52,    49,    47,    44,
};

namespace {

// Negating on both sides turns rounding down into rounding up: for 7 and 2, -floor_div(-7, 2) is
// -(-4) = 4.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// How far a corner arc of radius `r` lies inside the straight edge at distance `e` from it.
std::int64_t corner_inset(std::int64_t r, std::int64_t e) {
  // At or past the end of the arc the edge is straight, which also covers a radius of 0. Callers
  // must pass an `e` of 0 or more, because the product below is cast to unsigned.
  if (r - e <= 0) return 0;
  // This equals r² - (r - e)², the squared half-chord of the circle. With r = 2560 and e = 512 it
  // is 2359296, whose root is 1536, so the inset is 1024: 4 px at 2 px below the top of a 10 px
  // corner.
  const auto product = static_cast<std::uint64_t>((2 * r - e) * e);
  // A double holds integers exactly up to 2^53, and radii up to 2^28 give products up to 2^56, so
  // the root may be slightly off. The two loops move it to the exact integer square root.
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(product)));
  while (root > 0 && static_cast<std::uint64_t>(root * root) > product) --root;
  while (static_cast<std::uint64_t>((root + 1) * (root + 1)) <= product) ++root;
  return r - root;
}

// Insets are taken from the corner above and the corner below on the same side, and the larger
// wins. Outside a corner's rows its inset is 0, so the other one decides. Row `t` must lie between
// the shape's top and bottom.
std::pair<std::int32_t, std::int32_t> edges_at(const ShadowShape& s, std::int32_t t) {
  const std::int64_t from_top = std::int64_t{t} - s.top, from_bottom = std::int64_t{s.bottom} - t;
  const std::int64_t left =
      std::max(corner_inset(s.radius_top_left, from_top), corner_inset(s.radius_bottom_left, from_bottom));
  const std::int64_t right =
      std::max(corner_inset(s.radius_top_right, from_top), corner_inset(s.radius_bottom_right, from_bottom));
  return {clamp_to<std::int32_t>(s.left + left), clamp_to<std::int32_t>(s.right - right)};
}

}  // namespace

// The distance is turned into a table position, interpolated, and mirrored for the covered side.
// With sigma 256, `inv` is 2097152; d = 128 gives w = 2^28, so i = 32 and f = 0, and the result is
// 32768 - 10110 = 22658. For d = -128 it is 10110.
std::int32_t blurred_coverage(std::int32_t d, std::int32_t sigma, std::uint32_t inv) {
  const std::int64_t reach = 3 * std::int64_t{sigma};
  // The two reach tests come before the multiplication: with |d| below 3 sigma the product stays
  // under 3 × 2^29 and so fits 32 bits.
  if (d >= reach) return 32768;
  if (d <= -reach) return 0;
  const std::uint32_t w = static_cast<std::uint32_t>(std::abs(std::int64_t{d})) * inv;
  // The bits from 23 up are the distance in 64ths of sigma, and the ten bits below them are the
  // fraction between two entries.
  const std::uint32_t i = std::min<std::uint32_t>(w >> 23, 191);
  const std::int32_t f = static_cast<std::int32_t>((w >> 13) & 1023);
  const std::int32_t t = gaussian_tail[i] - (((gaussian_tail[i] - gaussian_tail[i + 1]) * f) >> 10);
  return d < 0 ? t : 32768 - t;
}

// Cuts the rows within reach into slices, weighs each slice by the share of the Gaussian between
// its ends, and merges neighbouring slices whose edges are close. The weights come from
// differences of one falling function, so before scaling by strength they add up to the share
// between `lo` and `hi`.
std::size_t shape_bands(const ShadowShape& shape, std::int32_t sigma, std::uint32_t inv, std::int32_t y,
                        std::span<ShadowBand, 16> bands) {
  const std::int64_t reach = 3 * std::int64_t{sigma};
  const std::int64_t lo = std::max<std::int64_t>(y - reach, shape.top);
  const std::int64_t hi = std::min<std::int64_t>(y + reach, shape.bottom);
  if (hi <= lo) return 0;
  // Clamping the upper corner to the shape's bottom, and the lower corner to no higher than the
  // upper one's end, keeps the three segments in order and apart even where the radii exceed the
  // height.
  const std::int64_t top_corner = std::min<std::int64_t>(
      std::int64_t{shape.top} + std::max(shape.radius_top_left, shape.radius_top_right), shape.bottom);
  const std::int64_t bottom_corner = std::max<std::int64_t>(
      std::int64_t{shape.bottom} - std::max(shape.radius_bottom_right, shape.radius_bottom_left), top_corner);
  struct Segment {
    std::int64_t start, end;
    bool curved;
  };
  // A segment outside [lo, hi] comes out with its end at or before its start; the length sum
  // counts it as 0 and the loop skips it.
  const Segment segments[3] = {{lo, std::min(top_corner, hi), true},
                               {std::max(top_corner, lo), std::min(bottom_corner, hi), false},
                               {std::max(bottom_corner, lo), hi, true}};
  const std::int64_t curved_length = std::max<std::int64_t>(segments[0].end - segments[0].start, 0) +
                                     std::max<std::int64_t>(segments[2].end - segments[2].start, 0);
  const bool middle_empty = segments[1].end <= segments[1].start;
  // The curved rows share 30 slices, or 29 when the straight middle needs one too. Rounding up in
  // the two curved segments can add one more, so the loop handles at most 31 slices.
  std::int64_t step = ceil_div(curved_length, middle_empty ? 30 : 29);
  // Slices thinner than a quarter of sigma would hardly differ in weight or edges, so a wide blur
  // takes fewer. Sigma 1024 gives slices of at least 256, one pixel row.
  step = std::max<std::int64_t>(step, sigma / 4);
  // The share of the Gaussian centred on `y` that lies below `row`. It falls as `row` goes down
  // the shape, so a later boundary has an equal or smaller weight.
  const auto weight_above = [&](std::int64_t row) {
    return blurred_coverage(clamp_to<std::int32_t>(std::int64_t{y} - row), sigma, inv);
  };
  std::int64_t previous = lo;
  std::int32_t previous_weight = weight_above(lo);
  std::size_t count = 0;
  for (const Segment& segment : segments) {
    if (segment.end <= segment.start) continue;
    const std::int64_t length = segment.end - segment.start;
    const std::int64_t parts = segment.curved ? ceil_div(length, std::max<std::int64_t>(step, 1)) : 1;
    for (std::int64_t j = 1; j <= parts; ++j) {
      // Each boundary is computed from the segment's start and not by adding a step, so rounding
      // does not build up and the last one lands exactly on the segment's end.
      const std::int64_t boundary = segment.start + j * length / parts;
      const std::int32_t boundary_weight = weight_above(boundary);
      // A slice that rounds to no weight is dropped. This keeps band weights above 0, which the
      // averaging at the end needs for its division.
      if (boundary_weight == previous_weight) {
        previous = boundary;
        continue;
      }
      // The edges at the slice's middle row stand for the whole slice.
      const auto [left, right] = edges_at(shape, static_cast<std::int32_t>((previous + boundary) / 2));
      const std::int32_t w = previous_weight - boundary_weight;
      // Compared with the edges of the band's first slice and not with its running mean, so that a
      // long curve cannot drift along with one band unnoticed.
      const bool far_from_last = count > 0 && (std::abs(std::int64_t{bands[count - 1].first_left} - left) > sigma ||
                                               std::abs(std::int64_t{bands[count - 1].first_right} - right) > sigma);
      // Once the 16 bands are in use, later slices join the last band however far their edges are,
      // so weight is kept and the span is not overrun.
      if (count == 0 || (count < bands.size() && far_from_last)) {
        bands[count++] = {std::int64_t{left} * w, std::int64_t{right} * w, left, right, left, right, w, 1};
      } else {
        ShadowBand& band = bands[count - 1];
        band.band_weight += w;
        band.sum_left += std::int64_t{left} * w;
        band.sum_right += std::int64_t{right} * w;
        ++band.samples;
      }
      previous_weight = boundary_weight;
      previous = boundary;
    }
  }
  // Merged bands get the weighted mean of their edges, while a band of one slice already holds its
  // own. The strength is applied after the division, as the sums were made with the unscaled
  // weights. A weight of 8192 at strength -16384 becomes -4096.
  for (std::size_t i = 0; i < count; ++i) {
    ShadowBand& band = bands[i];
    if (band.samples >= 2) {
      band.band_left = static_cast<std::int32_t>(band.sum_left / band.band_weight);
      band.band_right = static_cast<std::int32_t>(band.sum_right / band.band_weight);
    }
    band.band_weight = static_cast<std::int32_t>((std::int64_t{band.band_weight} * shape.strength) >> 15);
  }
  return count;
}

namespace {

// The colour scaled by a 16-bit coverage (never negative), as each pixel of a shadow's
// edge blends it. Coverages past 2^24 give every channel above 0 its full 255 either way,
// which keeps the products in 32 bits.
inline PremultipliedRgbaColor scaled_shadow_color(PremultipliedRgbaColor color, std::int64_t coverage) {
  const auto q = static_cast<std::uint32_t>(std::clamp<std::int64_t>(coverage, 0, std::int64_t{1} << 24));
  const auto channel = [q](std::uint32_t c) {
    // Coverage 65536 returns the channel unchanged, and the added 32768 rounds to nearest. Sums of
    // several shapes can pass 65536, hence the cap at 255.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((c * q + 32768) >> 16, 255));
  };
  return {channel(color.red), channel(color.green), channel(color.blue), channel(color.alpha)};
}

#if defined(TARNO_WIDE_KERNELS)
// Keeping the low 32 bits of each product is enough because `q` is at most 2^24. The shift and the
// minimum must be the unsigned kinds, since a sum can set the top bit.
[[gnu::target("avx2")]] inline __m256i scaled_channel_avx2(__m256i c, __m256i q) {
  return _mm256_min_epu32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c, q), _mm256_set1_epi32(32768)), 16),
                          _mm256_set1_epi32(255));
}

// `scaled_shadow_color` of eight coverages at a time, the same arithmetic in 32-bit lanes;
// how many it did.
[[gnu::target("avx2")]] std::size_t scaled_shadow_colors_avx2(const std::uint32_t* coverages, std::size_t count,
                                                              PremultipliedRgbaColor color,
                                                              PremultipliedRgbaColor* out) {
  const __m256i r = _mm256_set1_epi32(color.red), g = _mm256_set1_epi32(color.green);
  const __m256i b = _mm256_set1_epi32(color.blue), a = _mm256_set1_epi32(color.alpha);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coverages + i));
    // Packs red into the lowest byte and alpha into the highest, which on this little-endian
    // platform must match the order of the bytes in `PremultipliedRgbaColor`. A remainder of fewer
    // than eight is left to the caller.
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(scaled_channel_avx2(r, q), _mm256_slli_epi32(scaled_channel_avx2(g, q), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(scaled_channel_avx2(b, q), 16),
                                        _mm256_slli_epi32(scaled_channel_avx2(a, q), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
  }
  return i;
}
#endif

// Consecutive edge pixels of one span: their coverages are gathered, turned into colours
// and blended a stretch at a time, several pixels an instruction, rather than one by one.
// A transparent colour blends to the pixel itself, so no pixel needs to be left out.
template <BlendablePixel P>
class EdgeWriter {
 public:
  EdgeWriter(std::span<P> pixels, PremultipliedRgbaColor color) : pixels_(pixels), color_(color) {}
  // Blends what is still gathered, so the pixels are complete only once the writer has gone out of
  // scope. The span must outlive it.
  ~EdgeWriter() { flush(); }
  // Pixels [from, to), pixel p of coverage `coverage_of(p)`, in one tight loop a stretch.
  template <class F>
  void write_run(std::int64_t from, std::int64_t to, F&& coverage_of) {
    while (from < to) {
      const std::size_t n = open_stretch(from, to);
      // Taken after `open_stretch`, which may have flushed and set `count_` back to 0.
      std::uint32_t* out = coverages_.data() + count_;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(coverage_of(from + static_cast<std::int64_t>(i)), 0, std::int64_t{1} << 24));
      }
      count_ += n;
      from += static_cast<std::int64_t>(n);
    }
  }
  // The same where `coverage_of(i)`, of pixel from + i, is already within [0, 2^24] and
  // worked out in 32 bits, so that the loop does several pixels an instruction.
  template <class F>
  void write_coverages(std::int64_t from, std::int64_t to, F&& coverage_of) {
    // Counts pixels across stretches, so that `coverage_of` keeps getting the offset from the
    // original `from`. A run of 300 on an empty writer is cut into 128, 128 and 44, with `done` at
    // 0, 128 and 256.
    std::int32_t done = 0;
    while (from < to) {
      const std::size_t n = open_stretch(from, to);
      std::uint32_t* out = coverages_.data() + count_;
      for (std::size_t i = 0; i < n; ++i) out[i] = coverage_of(done + static_cast<std::int32_t>(i));
      count_ += n;
      from += static_cast<std::int64_t>(n);
      done += static_cast<std::int32_t>(n);
    }
  }
  void flush() {
    if (count_ == 0) return;
    // Shared by both paths: with the wide kernel, 20 pixels are 16 done there and 4 in the scalar
    // loop; without it the loop does the 20.
    std::size_t i = 0;
#if defined(TARNO_WIDE_KERNELS)
    if (detail::wide_kernels_enabled())
      i = scaled_shadow_colors_avx2(coverages_.data(), count_, color_, colors_.data());
#endif
    for (; i < count_; ++i) colors_[i] = scaled_shadow_color(color_, coverages_[i]);
    blend_premultiplied_row(pixels_.subspan(static_cast<std::size_t>(start_), count_), colors_.data());
    count_ = 0;
  }

 private:
  static constexpr std::size_t stretch = 128;
  // Flushes what cannot be continued from `from` and answers how many of the pixels
  // [from, to) the stretch takes next.
  std::size_t open_stretch(std::int64_t from, std::int64_t to) {
    // A stretch is one contiguous piece of the row. It is flushed when full or when the next pixel
    // does not follow the last one, so the count returned is at least 1 whenever `from` is below
    // `to`.
    if (count_ == stretch || (count_ != 0 && from != start_ + static_cast<std::int64_t>(count_))) flush();
    if (count_ == 0) start_ = from;
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(stretch - count_), to - from));
  }
  std::span<P> pixels_;
  PremultipliedRgbaColor color_;
  // Not cleared on construction; entries from `count_` on hold nothing meaningful.
  std::array<std::uint32_t, stretch> coverages_;
  std::array<PremultipliedRgbaColor, stretch> colors_;
  std::int64_t start_ = 0;
  std::size_t count_ = 0;
};

// One coverage for the whole span, so the colour is scaled once. The coverage must not be
// negative; the 64-bit product needs no upper limit. A colour whose alpha rounds to 0 is not drawn
// at all: alpha 255 at coverage 100 is such a case.
template <BlendablePixel P>
void fill_shadow(std::span<P> pixels, PremultipliedRgbaColor color, std::int64_t coverage) {
  const auto channel = [coverage](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::min<std::int64_t>((c * coverage + 32768) >> 16, 255));
  };
  const PremultipliedRgbaColor scaled{channel(color.red), channel(color.green), channel(color.blue),
                                      channel(color.alpha)};
  if (scaled.alpha != 0) fill_span(pixels, scaled);
}

struct StraightLimits {
  std::int64_t top, bottom;
};

// The same limits `shape_bands` uses for its middle segment. Where the corners meet or overlap,
// both values are equal and no straight part is left.
StraightLimits straight_limits(const ShadowShape& s) {
  const std::int64_t top =
      std::min<std::int64_t>(std::int64_t{s.top} + std::max(s.radius_top_left, s.radius_top_right), s.bottom);
  const std::int64_t bottom =
      std::max<std::int64_t>(std::int64_t{s.bottom} - std::max(s.radius_bottom_right, s.radius_bottom_left), top);
  return {top, bottom};
}

// Draws a row whose horizontal coverages are already in the profile, scaled by `vertical`, the
// 15-bit share of the vertical blur. `e` is the geometry column of the first pixel and must be 0
// or more, as it indexes the profile.
template <BlendablePixel P>
void draw_straight_line(const BoxShadowCommand& command, std::int64_t vertical, std::span<P> pixels, std::int64_t e) {
  const StraightRowProfile& profile = *command.profile;
  const std::span<const std::uint8_t> alphas = profile.alphas();
  const auto length = static_cast<std::int64_t>(pixels.size());
  const std::int64_t solid_from = std::clamp<std::int64_t>(profile.solid_start - e, 0, length);
  const std::int64_t solid_to = std::clamp<std::int64_t>(profile.solid_end - e, 0, length);
  if (solid_from < solid_to) {
    fill_shadow(pixels.subspan(static_cast<std::size_t>(solid_from), static_cast<std::size_t>(solid_to - solid_from)),
                command.color, 2 * vertical);
  }
  EdgeWriter<P> edges(pixels, command.color);
  // At most 255 × 257 × 32768 + 16384, below 2^31.
  const auto v = static_cast<std::uint32_t>(vertical);
  // Multiplying by 257 stretches 255 to 65535, so the result is a 16-bit coverage. An alpha of 128
  // with v = 16384 gives 16448, half of 32896.
  const auto edge_coverage = [v](std::uint8_t a) { return (std::uint32_t{a} * 257 * v + 16384) >> 15; };
  const std::int64_t skip = std::min<std::int64_t>(e, profile.solid_start);
  const std::uint8_t* left = alphas.data() + skip;
  edges.write_coverages(0, std::min(solid_from, profile.solid_start - skip),
                        [&](std::int32_t i) { return edge_coverage(left[i]); });
  const auto right_count = static_cast<std::int64_t>(alphas.size()) - profile.solid_start;
  // Right-hand columns that lie before the span. The pool stores column `solid_end` straight after
  // the left ones, at entry `solid_start`, and the two `solid_to` terms below cancel, so `right`
  // points at entry solid_start + j. With solid_start 10, solid_end 90 and e = 95, that is entry
  // 15, column 95.
  const std::int64_t j = std::max<std::int64_t>(e - profile.solid_end, 0);
  const std::int64_t right_first = profile.solid_start + j - solid_to;
  const std::uint8_t* right = alphas.data() + right_first + solid_to;
  edges.write_coverages(solid_to, std::min(length, solid_to + right_count - j),
                        [&](std::int32_t i) { return edge_coverage(right[i]); });
}

}  // namespace

template <BlendablePixel P>
void draw_line(const BoxShadowCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t) {
  if (pixels.empty() || command.shape_count == 0) return;
  // An image is used only when its size is that of the geometry; otherwise the line is worked out
  // by the paths below.
  if (command.image && command.image->width == geometry.width && command.image->height == geometry.height) {
    blend_shadow_row(*command.image, std::int32_t{line} - geometry.y, pixels, extra_left);
    return;
  }
  if (const ShadowImage* middle = command.middle_row.get();
      middle && middle->width == geometry.width && middle->height == geometry.height) {
    const std::int32_t row = std::int32_t{line} - geometry.y;
    if (row >= middle->middle_first && row < middle->middle_end) {
      blend_shadow_row(*middle, middle->rows.front(), pixels, extra_left);
      return;
    }
  }
  const std::int32_t sigma = command.sigma;
  const std::uint32_t inv = 536870912u / static_cast<std::uint32_t>(sigma);
  const std::int64_t reach = 3 * std::int64_t{sigma};
  // The centre of the row in fixed point, relative to the geometry: row 2 is at 640.
  const std::int32_t y = (std::int32_t{line} - geometry.y) * 256 + 128;
  const std::int64_t e = extra_left;
  const auto length = static_cast<std::int64_t>(pixels.size());

  if (command.profile && command.shape_count == 1) {
    const ShadowShape& shape = command.shapes[0];
    const StraightLimits straight = straight_limits(shape);
    const std::int64_t a = std::max<std::int64_t>(y - reach, shape.top);
    const std::int64_t b = std::min<std::int64_t>(y + reach, shape.bottom);
    // The profile holds for this line only if the part of the shape within reach touches no
    // corner. Near the rounded ends the bands below take over.
    if (a < b && a >= straight.top && b <= straight.bottom) {
      const std::int64_t vertical = blurred_coverage(clamp_to<std::int32_t>(y - a), sigma, inv) -
                                    blurred_coverage(clamp_to<std::int32_t>(y - b), sigma, inv);
      draw_straight_line(command, vertical, pixels, e);
      return;
    }
  }

  // Room for three shapes of 16 bands. They are packed without gaps, and each shape gets a window
  // of 16 starting at the current count, which fits because earlier shapes wrote at most 16 each.
  std::array<ShadowBand, 48> bands;
  std::size_t count = 0;
  for (std::size_t s = 0; s < command.shape_count; ++s) {
    count += shape_bands(command.shapes[s], sigma, inv, y, std::span<ShadowBand, 16>(bands.data() + count, 16));
  }
  if (count == 0) return;
  const std::span<const ShadowBand> used(bands.data(), count);

  // Starting both at `length` means that without a flat inside the first range below is the whole
  // span and the second is empty.
  std::int64_t interior_start = length, interior_end = length;
  std::int64_t max_left = used[0].band_left, min_right = used[0].band_right, weight_sum = 0;
  for (const ShadowBand& band : used) {
    max_left = std::max<std::int64_t>(max_left, band.band_left);
    min_right = std::min<std::int64_t>(min_right, band.band_right);
    weight_sum += band.band_weight;
  }
  // A column at least the reach inside the innermost left and right edges is fully covered by each
  // band, so its sum is the total weight times 32768.
  const std::int64_t inner_from = max_left + reach, inner_to = min_right - reach;
  if (inner_from <= inner_to) {
    // The first column whose centre is at or past `inner_from`, and the one after the last centre
    // up to `inner_to`. For 300 and 1000 these are 1 and 4: columns 1 to 3, centred at 384, 640
    // and 896.
    interior_start = std::clamp<std::int64_t>(floor_div(inner_from + 127, 256) - e, 0, length);
    interior_end = std::clamp<std::int64_t>(floor_div(inner_to + 128, 256) - e, 0, length);
    if (interior_start < interior_end) {
      fill_shadow(pixels.subspan(static_cast<std::size_t>(interior_start),
                                 static_cast<std::size_t>(interior_end - interior_start)),
                  command.color, std::max<std::int64_t>(weight_sum * 32768, 0) >> 14);
    }
  }

  // The sum over the bands of their weight times the horizontal coverage at geometry column g.
  const auto sum_at = [&](std::int64_t g) {
    const std::int64_t x = g * 256 + 128;
    std::int64_t sum = 0;
    for (const ShadowBand& band : used) {
      // The share between the two blurred edges. It is held at 0 because a band may have its left
      // edge past its right one.
      const std::int64_t covered = blurred_coverage(clamp_to<std::int32_t>(x - band.band_left), sigma, inv) -
                                   blurred_coverage(clamp_to<std::int32_t>(x - band.band_right), sigma, inv);
      sum += std::int64_t{band.band_weight} * std::max<std::int64_t>(covered, 0);
    }
    return sum;
  };
  const std::int64_t whole_sigma = sigma >> 8;
  const std::int64_t k = whole_sigma >> 2;
  // Sampling has to save work to be chosen. Below 8 px of sigma `k` would be at most 1, so each
  // pixel is summed, which also keeps `k` from being 0 as a divisor. With a single band the direct
  // sum still wins up to k = 3: 8 < 9, but at k = 4 it is 12 against 12.
  const bool every_pixel = whole_sigma <= 7 || (4 * k - 4) * static_cast<std::int64_t>(count) < 3 * k;
  const std::pair<std::int64_t, std::int64_t> ranges[] = {{0, interior_start}, {interior_end, length}};
  EdgeWriter<P> edges(pixels, command.color);
  for (const auto& [from, to] : ranges) {
    if (from >= to) continue;
    if (every_pixel) {
      edges.write_run(from, to,
                      [&](std::int64_t p) { return (std::max<std::int64_t>(sum_at(p + e), 0) + 8192) >> 14; });
      continue;
    }
    // Sampled at target columns that are multiples of k, so that neighbouring spans and
    // lines agree, and interpolated between.
    const std::int64_t reciprocal = 65536 / k;
    // A geometry column at or before the first pixel. With geometry.x = 5 and k = 4 it is -1,
    // which is target column 4. The samples drop 6 of their 30 fractional bits so that the
    // interpolation fits 32 bits.
    std::int64_t g0 = floor_div(geometry.x + from + e, k) * k - geometry.x;
    std::int64_t v0 = sum_at(g0) >> 6, v1 = sum_at(g0 + k) >> 6;
    for (std::int64_t p = from; p < to;) {
      // Moves on to the sample interval holding this pixel and reuses the right-hand sample as the
      // new left one, so each step costs one sum.
      while (p + e >= g0 + k) {
        g0 += k;
        v0 = v1;
        v1 = sum_at(g0 + k) >> 6;
      }
      // The pixels up to the next sample, along one straight piece: pixel q has
      // v0 + increment × (q + e − g0), below 2^27 in size as the samples are below 2^26
      // and q + e − g0 below k, and its coverage (max(v, 0) × 64 + 8192) >> 14, which is
      // (max(v, 0) + 128) >> 8.
      const std::int64_t increment = ((v1 - v0) * reciprocal) >> 16;
      const std::int64_t piece_end = std::min(to, g0 + k - e);
      const auto start = static_cast<std::int32_t>(v0 + increment * (p + e - g0));
      const auto step = static_cast<std::int32_t>(increment);
      edges.write_coverages(p, piece_end, [start, step](std::int32_t i) {
        return static_cast<std::uint32_t>(std::max(start + step * i, 0) + 128) >> 8;
      });
      p = piece_end;
    }
  }
}

IdenticalRows identical_rows(const BoxShadowCommand& command, const PhysicalRect& geometry) {
  if (command.shape_count == 0) return {};
  const std::int64_t reach = 3 * std::int64_t{command.sigma};
  // Starts from the widest limits and narrows them to the rows that are straight in each of the
  // shapes.
  std::int64_t top = std::numeric_limits<std::int64_t>::min(), bottom = std::numeric_limits<std::int64_t>::max();
  for (std::size_t s = 0; s < command.shape_count; ++s) {
    const StraightLimits straight = straight_limits(command.shapes[s]);
    top = std::max(top, straight.top);
    bottom = std::min(bottom, straight.bottom);
  }
  // Row r is centred at 256 r + 128: the first with its centre at least `top + reach`
  // and the last with it at most `bottom - reach`.
  const std::int64_t first = std::clamp<std::int64_t>(floor_div(top + reach + 127, 256), 0, geometry.height);
  const std::int64_t end = std::clamp<std::int64_t>(floor_div(bottom - reach + 128, 256), first, geometry.height);
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(end)};
}

// The body of `draw_line` is in this source file, so it has to be instantiated here for each pixel
// type that callers elsewhere link against.
#define TARNO_INSTANTIATE(P)                                                                                         \
  template void draw_line<P>(const BoxShadowCommand&, const PhysicalRect&, std::int16_t, std::span<P>, std::int16_t, \
                             std::int16_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
