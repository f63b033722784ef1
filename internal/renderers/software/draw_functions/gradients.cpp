#include "renderers/software/draw_functions/gradients.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/graphics/brush_resolution.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::GradientStop;

namespace {

constexpr std::uint32_t seed_step = 0x112E285Cu;

Color with_global_alpha(Color color, std::uint8_t alpha) {
  if (alpha != 255) color.alpha = static_cast<std::uint8_t>(std::uint32_t{color.alpha} * alpha / 255);
  return color;
}

PremultipliedRgbaColor prepared_color(Color color, std::uint8_t alpha) {
  return PremultipliedRgbaColor::premultiply(with_global_alpha(color, alpha));
}

// The RGB565 target adds an ordered noise below its precision before blending; the other
// types take the colour as it is.
template <BlendablePixel P>
void write_gradient_pixel(P& pixel, PremultipliedRgbaColor color, std::uint32_t seed) {
  if constexpr (std::is_same_v<P, Rgb565Pixel>) {
    const std::uint32_t noise = (((seed >> 16) * 54254u) >> 18) & 255u;
    const auto dither = [&](std::uint8_t channel, std::uint32_t amount) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>({channel + amount, 255u, color.alpha}));
    };
    color = {dither(color.red, noise >> 5), dither(color.green, noise >> 6), dither(color.blue, noise >> 5), color.alpha};
  }
  // The store gives what blending an opaque colour gives.
  if (color.alpha == 255) {
    pixel = P::opaque_rgb(color.red, color.green, color.blue);
    return;
  }
  pixel.blend(color);
}

template <BlendablePixel P>
void draw_linear_fill(std::span<P> pixels, PremultipliedRgbaColor color, std::uint32_t seed) {
  if constexpr (!std::is_same_v<P, Rgb565Pixel>) {
    fill_span(pixels, color);
  } else {
    for (P& pixel : pixels) {
      write_gradient_pixel(pixel, color, seed);
      seed += seed_step;
    }
  }
}

// The ramp's fraction: arithmetic shift of the distance, then the product shifted as
// unsigned with its low three bits cleared.
std::uint32_t ramp_fraction(std::int32_t position, std::int32_t stop_position, std::uint32_t inv_span) {
  const auto distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) - static_cast<std::uint32_t>(stop_position));
  return ((static_cast<std::uint32_t>(distance >> 8) * inv_span) >> 16) & ~7u;
}

template <BlendablePixel P>
void draw_linear_ramp(std::span<P> pixels, const LinearGradientStop& stop, std::int32_t segment_position,
                      std::int64_t segment_length, std::int64_t offset, std::uint32_t seed) {
  const std::uint32_t t = ramp_fraction(segment_position, stop.position, stop.inv_span);
  const std::uint8_t base[4] = {stop.color.red, stop.color.green, stop.color.blue, stop.color.alpha};
  std::int64_t accumulator[4];
  for (int c = 0; c < 4; ++c) {
    const std::int64_t from = base[c], to = std::int64_t{base[c]} + stop.delta[c];
    const std::int64_t lo = std::min(from, to) * 32768, hi = std::max(from, to) * 32768 + 32767;
    const std::int64_t first = std::clamp(from * 32768 + std::int64_t{stop.delta[c]} * t, lo, hi);
    const std::int64_t last = std::clamp(first + (segment_length - 1) * stop.step[c], lo, hi);
    accumulator[c] = last - (segment_length - 1 - offset) * stop.step[c];
  }
  for (P& pixel : pixels) {
    const auto channel = [&](int c) { return static_cast<std::uint8_t>(accumulator[c] >> 15); };
    write_gradient_pixel(pixel, {channel(0), channel(1), channel(2), channel(3)}, seed);
    for (int c = 0; c < 4; ++c) accumulator[c] += stop.step[c];
    seed += seed_step;
  }
}

// The position `t` (fraction of the gradient) in 16 fractional bits, 0 to 1.
// A negative or not-a-number `t` fails the first test; a positive product is
// floored by the conversion, without a call.
inline std::int64_t stop_position(float t) {
  if (!(t >= 5.9604645e-8f)) return 0;
  if (t >= 1) return 65536;
  return static_cast<std::int32_t>(t * 65536);
}

// The first of ascending stops at or past `p`, searched outwards from `at`, the answer for
// the pixel before: a pixel's position lies near its neighbour's, so thousands of stops
// cost a few steps a pixel, and a jump costs twice the steps of halving.
std::size_t first_stop_from(std::span<const PreparedGradientStop> stops, std::int64_t p, std::size_t at) {
  const std::size_t n = stops.size();
  const auto before = [p](const PreparedGradientStop& s) { return s.position < p; };
  if (at > n) at = n;
  if (at < n && stops[at].position < p) {
    std::size_t reach = 1;
    while (at + reach < n && stops[at + reach].position < p) {
      at += reach;
      reach *= 2;
    }
    return static_cast<std::size_t>(
        std::partition_point(stops.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             stops.begin() + static_cast<std::ptrdiff_t>(std::min(at + reach, n)), before) -
        stops.begin());
  }
  if (at > 0 && stops[at - 1].position >= p) {
    std::size_t last = at - 1, reach = 1;
    while (last >= reach && stops[last - reach].position >= p) {
      last -= reach;
      reach *= 2;
    }
    const std::size_t from = last >= reach ? last - reach + 1 : 0;
    return static_cast<std::size_t>(std::partition_point(stops.begin() + static_cast<std::ptrdiff_t>(from),
                                                         stops.begin() + static_cast<std::ptrdiff_t>(last), before) -
                                    stops.begin());
  }
  return at;
}

// The colour at position `t` (fraction of the gradient), between the enclosing stops:
// the first pair of stops around it, else the colour of the last stop before it, else the
// first stop's. Inline: it runs for every pixel of a radial or conic gradient. Many stops
// in order are searched from `cursor`, the stop found for the pixel before, which is
// updated.
// The colour of position `p` between stops `a` and `b` that enclose it.
inline PremultipliedRgbaColor mixed_stops(const PreparedGradientStop& a, const PreparedGradientStop& b, std::int64_t p) {
  const std::int64_t f = ((p - a.position) * a.inv_span + 32768) >> 16;
  const auto mix = [f](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(x + (((std::int64_t{y} - x) * f) >> 12));
  };
  return {mix(a.color.red, b.color.red), mix(a.color.green, b.color.green), mix(a.color.blue, b.color.blue),
          mix(a.color.alpha, b.color.alpha)};
}

[[gnu::always_inline]] inline PremultipliedRgbaColor color_at(std::span<const PreparedGradientStop> stops, bool ascending,
                                                             float t, std::size_t& cursor) {
  if (stops.empty()) return {};
  if (stops.size() == 1) return stops[0].color;
  const std::int64_t p = stop_position(t);
  const auto mixed = [p](const PreparedGradientStop& a, const PreparedGradientStop& b) { return mixed_stops(a, b, p); };
  if (ascending && stops.size() > 8) {
    // The pair before the first stop at or past `p` is the first around `p`.
    const std::size_t at = cursor = first_stop_from(stops, p, cursor);
    if (at == stops.size()) return stops.back().color;
    if (at == 0) return stops[0].position == p ? mixed(stops[0], stops[1]) : stops[0].color;
    return mixed(stops[at - 1], stops[at]);
  }
  PremultipliedRgbaColor color = stops[0].color;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const PreparedGradientStop& a = stops[i];
    const PreparedGradientStop& b = stops[i + 1];
    if (a.position <= p && p <= b.position) return mixed(a, b);
    if (p > b.position) color = b.color;
  }
  return color;
}

// The first pixel of a line whose position is past a stop's, in the walk's direction
// (at or past it for a positive step, below it for a negative one), at most `width`.
std::int64_t boundary(std::int64_t position, std::int64_t p0, std::int64_t step, std::int64_t width) {
  std::int64_t b;
  if (step > 0) {
    b = position > p0 ? (position - p0 + step - 1) / step : 0;
  } else {
    b = p0 >= position ? (p0 - position) / -step + 1 : 0;
  }
  return std::min(b, width);
}

// The first of the linear stops whose position is past `p`: `stops.size()` when none is.
std::size_t first_stop_past(std::span<const LinearGradientStop> stops, const LinearStopIndex& index, std::int64_t p) {
  if (p < stops.front().position) return 0;
  if (p >= stops.back().position) return stops.size();
  std::size_t from = 0, to = stops.size();
  if (index.pool != nullptr) {
    // The stops before the bucket's first are not past `p`, the next bucket's first is.
    const auto bucket = static_cast<std::size_t>(static_cast<std::uint64_t>(p - stops.front().position) >> index.shift);
    const std::uint32_t* buckets = index.pool->data() + index.first;
    from = buckets[bucket];
    if (index.reach <= 4) {
      // A few steps of a count the command fixes, without a branch, over the positions
      // alone (the last stop is past `p`, so a step never leaves the stops).
      const auto* positions = reinterpret_cast<const std::int32_t*>(buckets + index.count);
      for (std::uint32_t step = 0; step < index.reach; ++step) from += static_cast<std::size_t>(positions[from] <= p);
      return from;
    }
    to = bucket + 1 < index.count ? std::min<std::size_t>(buckets[bucket + 1] + 1, stops.size()) : stops.size();
  }
  const auto not_past = [p](const LinearGradientStop& stop) { return stop.position <= p; };
  return static_cast<std::size_t>(std::partition_point(stops.begin() + static_cast<std::ptrdiff_t>(from),
                                                       stops.begin() + static_cast<std::ptrdiff_t>(to), not_past) -
                                  stops.begin());
}

}  // namespace

template <BlendablePixel P>
void draw_line(const LinearGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t) {
  const std::span<const LinearGradientStop> stops = command.stops.stops();
  const std::size_t n = stops.size();
  if (n == 0 || pixels.empty()) return;
  const std::int32_t p0 = wrapping_add32(command.start, wrapping_mul32(std::int32_t{line} - geometry.y, command.y_step));
  const std::uint32_t seed0 = dither_seed(std::int32_t{geometry.x} + extra_left, line);
  const std::int64_t s = std::max<std::int16_t>(extra_left, 0);
  const auto length = static_cast<std::int64_t>(pixels.size());
  const std::int64_t width = geometry.width;

  if (command.x_step == 0) {
    PremultipliedRgbaColor color = p0 >= stops[0].position ? stops[n - 1].color : stops[0].color;
    for (std::size_t i = 1; i < n; ++i) {
      if (stops[i - 1].position <= p0 && p0 < stops[i].position) {
        const LinearGradientStop& stop = stops[i - 1];
        const std::uint32_t t = ramp_fraction(p0, stop.position, stop.inv_span);
        const auto channel = [&](std::uint8_t base, int c) {
          return static_cast<std::uint8_t>(base + ((std::int64_t{stop.delta[c]} * t) >> 15));
        };
        color = {channel(stop.color.red, 0), channel(stop.color.green, 1), channel(stop.color.blue, 2),
                 channel(stop.color.alpha, 3)};
        break;
      }
    }
    draw_linear_fill(pixels, color, seed0);
    return;
  }

  // Each pixel lies in the segment of the pair of stops around its position (before the
  // first stop or past the last, a solid run): the segment's first stop is found from
  // the pixel's position through the run's index, so stops between pixels cost nothing,
  // and a segment of one pixel is worked out without its bounds' divisions.
  const std::int64_t step = command.x_step;
  const std::int64_t end = s + length;
  const auto part_from = [&](std::int64_t m, std::int64_t to) {
    return pixels.subspan(static_cast<std::size_t>(m - s), static_cast<std::size_t>(std::min(to, end) - m));
  };
  const auto seed_at = [&](std::int64_t m) { return seed0 + static_cast<std::uint32_t>(m - s) * seed_step; };
  for (std::int64_t m = s; m < end;) {
    const std::int64_t position = std::int64_t{p0} + m * step;
    const std::size_t k = first_stop_past(stops, command.index, position);
    if (k == 0 || k == n) {
      // Before the first stop, or past the last one.
      const LinearGradientStop& stop = k == 0 ? stops[0] : stops[n - 1];
      const std::int64_t v = (k == 0) != (step > 0) ? width : boundary(stop.position, p0, step, width);
      draw_linear_fill(part_from(m, v), stop.color, seed_at(m));
      m = std::max(v, m + 1);
      continue;
    }
    const LinearGradientStop& lower = stops[k - 1];
    // The stops the walk meets at the segment's start and at its end.
    const std::int64_t opening = step > 0 ? lower.position : stops[k].position;
    const std::int64_t closing = step > 0 ? stops[k].position : lower.position;
    const bool starts_here = m == 0 || (step > 0 ? position - step < opening : position - step >= opening);
    const bool ends_here = m + 1 >= width || (step > 0 ? position + step >= closing : position + step < closing);
    if (starts_here && ends_here) {
      // A ramp of one pixel is its first value: the position lies between the pair's
      // stops, so the fraction is at most 1 (2¹⁵) and the ramp's clamps change nothing.
      const std::uint32_t t = ramp_fraction(static_cast<std::int32_t>(position), lower.position, lower.inv_span);
      const auto channel = [&](std::uint8_t base, int c) {
        return static_cast<std::uint8_t>(base + ((lower.delta[c] * static_cast<std::int32_t>(t)) >> 15));
      };
      write_gradient_pixel(pixels[static_cast<std::size_t>(m - s)],
                           {channel(lower.color.red, 0), channel(lower.color.green, 1), channel(lower.color.blue, 2),
                            channel(lower.color.alpha, 3)},
                           seed_at(m));
      ++m;
      continue;
    }
    const std::int64_t u = starts_here ? m : boundary(opening, p0, step, width);
    const std::int64_t v = ends_here ? m + 1 : boundary(closing, p0, step, width);
    draw_linear_ramp(part_from(m, v), lower, static_cast<std::int32_t>(std::int64_t{p0} + u * step), v - u, m - u, seed_at(m));
    m = std::max(v, m + 1);
  }
}

template <BlendablePixel P>
void draw_line(const RadialGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t) {
  const std::span<const PreparedGradientStop> stops = command.stops.stops();
  if (stops.empty() || pixels.empty()) return;
  const std::int32_t x0 = std::int32_t{geometry.x} + extra_left;
  std::uint32_t seed = dither_seed(x0, line);
  const float inv_rx = 1 / command.radius_x, inv_ry = 1 / command.radius_y;
  const float dy = (static_cast<float>(line) - (static_cast<float>(geometry.y) + command.center_y - 0.5f)) * inv_ry;
  float dx = static_cast<float>(x0) - (static_cast<float>(geometry.x) + command.center_x - 0.5f);
  std::size_t cursor = 0;
  const PremultipliedRgbaColor* table = command.table.colors();
  for (P& pixel : pixels) {
    const float ex = dx * inv_rx;
    const float t = std::sqrt(ex * ex + dy * dy);
    write_gradient_pixel(pixel, table ? table[stop_position(t)] : color_at(stops, command.stops.ascending, t, cursor), seed);
    seed += seed_step;
    dx += 1;
  }
}

template <BlendablePixel P>
void draw_line(const ConicGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t) {
  const std::span<const PreparedGradientStop> stops = command.stops.stops();
  if (stops.empty() || pixels.empty()) return;
  const std::int32_t x0 = std::int32_t{geometry.x} + extra_left;
  std::uint32_t seed = dither_seed(x0, line);
  float base = 0.25f - command.rotation / 6.2831855f;
  base -= std::isnan(base) ? 0.0f : std::trunc(base);
  if (base < 0) base += 1;
  const float dy = static_cast<float>(line) - (command.center_y + static_cast<float>(geometry.y) - 0.5f);
  float dx = static_cast<float>(x0) - (command.center_x + static_cast<float>(geometry.x) - 0.5f);
  const auto turns = [](float r) { return ((0.012627131f * r * r - 0.04594641f) * r * r + 0.15841612f) * r; };
  std::size_t cursor = 0;
  const PremultipliedRgbaColor* table = command.table.colors();
  for (P& pixel : pixels) {
    const float a = std::fabs(dx), b = std::fabs(dy);
    float position;
    if (a >= b && a == 0) {
      position = base;
    } else {
      float u = a < b ? 0.25f - turns(a / b) : turns(b / a);
      if (std::signbit(dx)) u = 0.5f - u;
      if (std::signbit(dy)) u = -u;
      position = u + base;
      if (std::signbit(position)) {
        position += 1;
      } else if (position >= 1) {
        position -= 1;
      }
    }
    write_gradient_pixel(pixel, table ? table[stop_position(position)] : color_at(stops, command.stops.ascending, position, cursor),
                         seed);
    seed += seed_step;
    dx += 1;
  }
}

namespace {

StopRun<LinearGradientStop> collect_linear_stops(std::span<const GradientStop> brush_stops, std::uint8_t alpha,
                                                 std::int32_t x_step, std::vector<LinearGradientStop>& pool) {
  const auto first = static_cast<std::uint32_t>(pool.size());
  std::int32_t running = std::numeric_limits<std::int32_t>::min();
  for (const GradientStop& s : brush_stops) {
    LinearGradientStop stop;
    stop.color = prepared_color(s.color, alpha);
    const float clamped = std::isnan(s.position) ? 0.0f : std::clamp(s.position, -63.0f, 63.0f);
    running = std::max(running, saturating_cast<std::int32_t>(clamped * 16777216.0f));
    stop.position = running;
    pool.push_back(stop);
  }
  const std::span<LinearGradientStop> stops(pool.data() + first, brush_stops.size());
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const std::int64_t span = std::int64_t{stops[i + 1].position} - stops[i].position;
    if (span <= 0) continue;
    const PremultipliedRgbaColor& a = stops[i].color;
    const PremultipliedRgbaColor& b = stops[i + 1].color;
    const std::int32_t delta[4] = {b.red - a.red, b.green - a.green, b.blue - a.blue, b.alpha - a.alpha};
    const auto shifted = static_cast<std::uint32_t>(span >> 8);
    stops[i].inv_span = shifted == 0 ? 0 : 0x80000000u / shifted;
    float f = static_cast<float>(x_step) / static_cast<float>(span) * 4194304.0f;
    std::int32_t fi = std::isnan(f) ? 0 : static_cast<std::int32_t>(std::clamp(f, -8388608.0f, 8388608.0f));
    fi -= (fi > 0) - (fi < 0);
    for (int c = 0; c < 4; ++c) {
      stops[i].delta[c] = delta[c];
      stops[i].step[c] = static_cast<std::int32_t>(std::int64_t{delta[c]} * fi / 128);
    }
  }
  return {&pool, first, static_cast<std::uint32_t>(brush_stops.size())};
}

// The index of a run of many stops: about as many buckets as stops over their positions.
LinearStopIndex linear_stop_index(StopRun<LinearGradientStop> run, std::vector<std::uint32_t>& pool) {
  const std::span<const LinearGradientStop> stops = run.stops();
  if (stops.size() <= 16) return {};
  const std::uint64_t range = static_cast<std::uint64_t>(std::int64_t{stops.back().position} - stops.front().position);
  const std::uint64_t buckets = 2 * std::bit_ceil(stops.size());
  std::uint32_t shift = 0;
  while ((range >> shift) >= buckets) ++shift;
  const auto first = static_cast<std::uint32_t>(pool.size());
  const auto count = static_cast<std::uint32_t>((range >> shift) + 1);
  std::size_t k = 0;
  std::uint32_t reach = 0;
  for (std::uint32_t bucket = 0; bucket <= count; ++bucket) {
    const std::int64_t start = std::int64_t{stops.front().position} + (std::int64_t{bucket} << shift);
    const std::size_t bucket_first = k;
    while (k < stops.size() && stops[k].position < start) ++k;
    if (bucket > 0) reach = std::max(reach, static_cast<std::uint32_t>(k - bucket_first));
    if (bucket < count) pool.push_back(static_cast<std::uint32_t>(k));
  }
  // The positions follow the buckets: the steps of a search read them alone.
  for (const LinearGradientStop& stop : stops) pool.push_back(static_cast<std::uint32_t>(stop.position));
  return {&pool, first, count, shift, reach};
}

StopRun<PreparedGradientStop> collect_prepared_stops(std::span<const GradientStop> brush_stops, std::uint8_t alpha,
                                                     std::vector<PreparedGradientStop>& pool) {
  const auto first = static_cast<std::uint32_t>(pool.size());
  for (const GradientStop& s : brush_stops) {
    const float clamped = std::isnan(s.position) ? 0.0f : std::clamp(s.position, -16384.0f, 16384.0f);
    pool.push_back({prepared_color(s.color, alpha), saturating_cast<std::int32_t>(clamped * 65536.0f), 0});
  }
  const std::span<PreparedGradientStop> stops(pool.data() + first, brush_stops.size());
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const std::int64_t distance = std::int64_t{stops[i + 1].position} - stops[i].position;
    if (distance > 0) stops[i].inv_span = static_cast<std::int32_t>(268435456 / distance);
  }
  const bool ascending = std::is_sorted(stops.begin(), stops.end(), [](const PreparedGradientStop& a, const PreparedGradientStop& b) {
    return a.position < b.position;
  });
  return {&pool, first, static_cast<std::uint32_t>(brush_stops.size()), ascending};
}

bool same_stops(std::span<const PreparedGradientStop> a, std::span<const PreparedGradientStop> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PreparedGradientStop& x, const PreparedGradientStop& y) {
    return x.color == y.color && x.position == y.position;
  });
}

// The colour of every position by the rule of `color_at`, in time linear in the stops and
// positions whatever their order. Stops in order are met as the positions grow; others
// are painted: first each position takes the colour of the last stop
// before it (the first stop's when none is), then each pair of stops in order paints the
// positions it encloses that no earlier pair did, so that the first pair holding a
// position wins. The pairs skip painted positions by a list of the next unpainted one.
void fill_color_table(std::span<const PreparedGradientStop> stops, bool ascending, PremultipliedRgbaColor* table,
                      std::vector<std::uint32_t>& scratch) {
  constexpr std::int64_t last = gradient_table_size - 1;
  if (ascending) {
    // The pair before the first stop at or past a position is the first around it.
    std::size_t at = 0;
    for (std::int64_t p = 0; p <= last; ++p) {
      while (at < stops.size() && stops[at].position < p) ++at;
      if (at == stops.size()) {
        table[p] = stops.back().color;
      } else if (at == 0) {
        table[p] = stops[0].position == p ? mixed_stops(stops[0], stops[1], p) : stops[0].color;
      } else {
        table[p] = mixed_stops(stops[at - 1], stops[at], p);
      }
    }
    return;
  }
  scratch.assign(gradient_table_size + 1, 0);
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{stops[k].position} + 1, 0);
    if (from <= last) scratch[static_cast<std::size_t>(from)] = std::max(scratch[static_cast<std::size_t>(from)], static_cast<std::uint32_t>(k));
  }
  std::uint32_t latest = 0;
  for (std::size_t p = 0; p < gradient_table_size; ++p) {
    latest = std::max(latest, scratch[p]);
    table[p] = stops[latest].color;
  }
  for (std::size_t p = 0; p <= gradient_table_size; ++p) scratch[p] = static_cast<std::uint32_t>(p);
  const auto unpainted_from = [&](std::uint32_t p) {
    while (scratch[p] != p) {
      scratch[p] = scratch[scratch[p]];
      p = scratch[p];
    }
    return p;
  };
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const PreparedGradientStop& a = stops[i];
    const PreparedGradientStop& b = stops[i + 1];
    const std::int64_t from = std::max<std::int64_t>(a.position, 0), to = std::min<std::int64_t>(b.position, last);
    if (from > to) continue;
    for (std::uint32_t p = unpainted_from(static_cast<std::uint32_t>(from)); p <= to; p = unpainted_from(p + 1)) {
      table[p] = mixed_stops(a, b, p);
      scratch[p] = p + 1;
    }
  }
}

// The colour table of a run of many stops drawn over `area` pixels, shared with the
// commands of equal stops this frame; none where searching the stops costs less (few
// stops, or ones in order over a small area) or the frame has made its tables.
ColorTableRef color_table(StopRun<PreparedGradientStop> run, std::int64_t area, GradientStopPool& pool) {
  const std::span<const PreparedGradientStop> stops = run.stops();
  if (stops.size() <= 8 || (run.ascending && area < std::int64_t{gradient_table_size} / 4)) return {};
  std::uint64_t hash = 1469598103934665603ull;
  for (const PreparedGradientStop& stop : stops) {
    const std::uint64_t bits = (std::uint64_t{std::bit_cast<std::uint32_t>(stop.color)} << 32) | static_cast<std::uint32_t>(stop.position);
    hash = (hash ^ bits) * 1099511628211ull;
  }
  for (const GradientStopPool::Table& table : pool.table_of_stops) {
    if (table.hash == hash &&
        same_stops(stops, std::span<const PreparedGradientStop>(pool.prepared.data() + table.stops_first, table.stops_count)))
      return {&pool.tables, table.first};
  }
  if (pool.table_of_stops.size() >= GradientStopPool::max_tables) return {};
  const auto first = static_cast<std::uint32_t>(pool.tables.size());
  pool.tables.resize(pool.tables.size() + gradient_table_size);
  fill_color_table(stops, run.ascending, pool.tables.data() + first, pool.unfilled);
  pool.table_of_stops.push_back({hash, run.first, run.count, first});
  return {&pool.tables, first};
}

float rotation_degrees(RenderingRotation rotation) { return 90.0f * static_cast<float>(rotation); }

// Centre of a radial or conic gradient relative to the geometry's origin.
std::pair<float, float> gradient_center(std::optional<std::pair<float, float>> explicit_center, RenderingRotation rotation,
                                        const FloatRect& item, const PhysicalRect& geometry, float scale_factor) {
  const float w = item.width, h = item.height;
  float x, y;
  if (explicit_center) {
    x = explicit_center->first * scale_factor;
    y = explicit_center->second * scale_factor;
  } else if (swaps_axes(rotation)) {
    x = h / 2;
    y = w / 2;
  } else {
    x = w / 2;
    y = h / 2;
  }
  float rx = x, ry = y;
  switch (rotation) {
    case RenderingRotation::none: break;
    case RenderingRotation::rotate_90: rx = w - y; ry = x; break;
    case RenderingRotation::rotate_180: rx = w - x; ry = h - y; break;
    case RenderingRotation::rotate_270: rx = y; ry = h - x; break;
  }
  return {item.x + rx - static_cast<float>(geometry.x), item.y + ry - static_cast<float>(geometry.y)};
}

}  // namespace

GradientResult gradient_commands(const Brush& brush, std::uint8_t alpha, RenderingRotation rotation, const FloatRect& item,
                                 const FloatRect& visible, float scale_factor, GradientStopPool& pool,
                                 i_tarno_common::FunctionRef<void(const PhysicalRect&, AnyGradientCommand)> sink) {
  if (const Color* solid = brush.as_solid_color()) return with_global_alpha(*solid, alpha);
  std::span<const GradientStop> stops;
  if (const auto* linear = brush.as_linear_gradient()) stops = linear->stops();
  if (const auto* radial = brush.as_radial_gradient()) stops = radial->stops();
  if (const auto* conic = brush.as_conic_gradient()) stops = conic->stops();
  if (stops.size() < 2) return stops.empty() ? Color{} : with_global_alpha(stops[0].color, alpha);
  // Drawn in the order of their positions, as the other renderers do.
  if (!i_tarno_core::graphics::stops_in_position_order(stops)) {
    pool.in_order.assign(stops.begin(), stops.end());
    i_tarno_core::graphics::sort_stops_by_position(pool.in_order);
    stops = pool.in_order;
  }

  const std::int32_t x0 = round_to_pixel<std::int16_t>(visible.x);
  const std::int32_t y0 = round_to_pixel<std::int16_t>(visible.y);
  const std::int32_t x1 = round_to_pixel<std::int16_t>(visible.x + visible.width);
  const std::int32_t y1 = round_to_pixel<std::int16_t>(visible.y + visible.height);
  const PhysicalRect geometry{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                              clamp_to<std::int16_t>(x1 - x0), clamp_to<std::int16_t>(y1 - y0)};
  const std::int64_t area = std::int64_t{std::max<std::int16_t>(geometry.width, 0)} * std::max<std::int16_t>(geometry.height, 0);

  if (const auto* linear = brush.as_linear_gradient()) {
    const float theta = (linear->angle() + rotation_degrees(rotation) + 90.0f) * 0.017453292f;
    const float s = std::sin(theta), c = std::cos(theta);
    const float w = item.width, h = item.height;
    float start_x, start_y, end_x, end_y;
    if (std::fabs(s) < 1.1920929e-7f) {
      start_x = c < 0 ? 0 : w;
      end_x = c < 0 ? w : 0;
      start_y = end_y = h / 2;
    } else {
      float px, py;
      if (s * c < 0) {
        const float k = (w * s + h * c) * s / 2;
        px = k;
        py = h - c * k / s;
      } else {
        const float k = (w * s - h * c) * s / 2;
        px = k;
        py = -c * k / s;
      }
      const float qx = w - px, qy = h - py;
      const bool p_first = (s * c < 0) == (s > 0);
      start_x = p_first ? px : qx;
      start_y = p_first ? py : qy;
      end_x = p_first ? qx : px;
      end_y = p_first ? qy : py;
    }
    const float dx = end_x - start_x, dy = end_y - start_y;
    const float length_squared = dx * dx + dy * dy;
    const float gx = dx / length_squared, gy = dy / length_squared;
    const float px = static_cast<float>(x0) + 0.5f - item.x - start_x;
    const float py = static_cast<float>(y0) + 0.5f - item.y - start_y;
    const float values[3] = {(py * gy + px * gx) * 16777216.0f, gx * 16777216.0f, gy * 16777216.0f};
    for (float v : values) {
      if (!(v >= -2147483648.0f && v < 2147483648.0f)) return GradientHandled{};
    }
    LinearGradientCommand command;
    command.start = static_cast<std::int32_t>(values[0]);
    command.x_step = static_cast<std::int32_t>(values[1]);
    command.y_step = static_cast<std::int32_t>(values[2]);
    command.stops = collect_linear_stops(stops, alpha, command.x_step, pool.linear);
    command.index = linear_stop_index(command.stops, pool.linear_index);
    sink(geometry, command);
    return GradientHandled{};
  }
  if (const auto* radial = brush.as_radial_gradient()) {
    RadialGradientCommand command;
    const auto [cx, cy] = gradient_center(radial->explicit_center(), rotation, item, geometry, scale_factor);
    command.center_x = cx;
    command.center_y = cy;
    const bool swapped = swaps_axes(rotation);
    const auto [rx, ry] = radial->radii_or_default_scaled(swapped ? item.height : item.width,
                                                          swapped ? item.width : item.height, scale_factor);
    command.radius_x = swapped ? ry : rx;
    command.radius_y = swapped ? rx : ry;
    // Stops past the radius reach beyond it: the distances are looked up from 0 to 1, so
    // the stops are brought within it and the radii grown alike.
    if (const float end = stops.back().position; end > 1 && std::isfinite(end)) {
      if (stops.data() != pool.in_order.data()) pool.in_order.assign(stops.begin(), stops.end());
      for (GradientStop& stop : pool.in_order) stop.position /= end;
      stops = pool.in_order;
      command.radius_x *= end;
      command.radius_y *= end;
    }
    command.stops = collect_prepared_stops(stops, alpha, pool.prepared);
    command.table = color_table(command.stops, area, pool);
    sink(geometry, command);
    return GradientHandled{};
  }
  const auto* conic = brush.as_conic_gradient();
  ConicGradientCommand command;
  const auto [cx, cy] = gradient_center(conic->explicit_center(), rotation, item, geometry, scale_factor);
  command.center_x = cx;
  command.center_y = cy;
  command.rotation = rotation_degrees(rotation) * 0.017453292f;
  command.stops = collect_prepared_stops(stops, alpha, pool.prepared);
  command.table = color_table(command.stops, area, pool);
  sink(geometry, command);
  return GradientHandled{};
}

#define TARNO_INSTANTIATE(P)                                                                                        \
  template void draw_line<P>(const LinearGradientCommand&, const PhysicalRect&, std::int16_t, std::span<P>,        \
                             std::int16_t, std::int16_t);                                                          \
  template void draw_line<P>(const RadialGradientCommand&, const PhysicalRect&, std::int16_t, std::span<P>,        \
                             std::int16_t, std::int16_t);                                                          \
  template void draw_line<P>(const ConicGradientCommand&, const PhysicalRect&, std::int16_t, std::span<P>,         \
                             std::int16_t, std::int16_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
