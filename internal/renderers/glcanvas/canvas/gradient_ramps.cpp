/*
 * Turns gradient stops into rows of premultiplied RGBA texels and keeps those rows in one texture.
 * `ramp_stops` puts stops in order and converts their colours, `place_ramp` picks the range of
 * positions a row covers and the factors that map a gradient coordinate onto it, and
 * `RampAtlas::row` finds or fills the row for those stops and that domain through `fill_ramp`.
 * Each taken row keeps its stops and domain, so that it can be compared on lookup and refilled
 * when the texture grows.
 */
#include "renderers/glcanvas/canvas/gradient_ramps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace i_tarno_renderer_glcanvas::canvas {

namespace {

std::uint8_t to_byte(float channel) {
  // `std::clamp` would let a NaN through to `lround`, whose result is then unspecified.
  const float v = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::lround(v * 255));
}

// x / 255 for x up to 255², rounded down as the software renderer's premultiplication.
std::uint8_t div255(std::uint32_t x) { return static_cast<std::uint8_t>((x * 32897u) >> 23); }

// Hashes the exact bits of stops and domain. Equal hashes only nominate a row; `RampAtlas::row`
// still compares the contents.
std::uint64_t hash_of(std::span<const RampStop> stops, const RampDomain& domain) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (const RampStop& stop : stops) {
    mix((std::uint64_t{std::bit_cast<std::uint32_t>(stop.offset)} << 32) | std::bit_cast<std::uint32_t>(stop.color));
  }
  mix(std::bit_cast<std::uint64_t>(domain.lo));
  mix(std::bit_cast<std::uint64_t>(domain.hi));
  mix(domain.wrap ? 1 : 0);
  return h;
}

// The largest and smallest factors the linear map (a b; c d) stretches lengths by.
std::pair<double, double> stretch(double a, double b, double c, double d) {
  const double q = a * a + b * b + c * c + d * d, det = a * d - b * c;
  // The largest singular value, and below it the smallest as |det| / largest. Scaling by 3 and 2
  // gives q = 13 and det = 6, hence sqrt((13 + sqrt(169 - 144)) / 2) = 3 and 6 / 3 = 2. The `max`
  // guards against a root of a slightly negative rounding error.
  const double largest = std::sqrt((q + std::sqrt(std::max(q * q - 4 * det * det, 0.0))) / 2);
  return {largest, largest > 0 ? std::abs(det) / largest : 0};
}

struct Vec {
  double x = 0, y = 0;
};

double distance_to_segment(Vec a, Vec b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  // Where the origin projects on the segment, held between its ends; a segment of no length counts
  // as its point `a`.
  const double k = l2 > 0 ? std::clamp(-(a.x * dx + a.y * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(a.x + k * dx, a.y + k * dy);
}

// Whether the origin lies within the convex quadrilateral `q`, its corners in order.
bool holds_origin(const std::array<Vec, 4>& q) {
  int positive = 0, negative = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec a = q[i], b = q[(i + 1) % 4];
    const double cross = a.x * b.y - a.y * b.x;
    positive += cross > 0;
    negative += cross < 0;
  }
  // The origin is inside when it lies on the same side of all the edges, whichever way round the
  // corners run, as a mirroring map reverses them. A zero cross product counts for neither side,
  // so a point on the border is inside.
  return positive == 0 || negative == 0;
}

// A texel beyond each end, so that the end texels hold what lies past the ends exactly.
RampDomain padded(double lo, double hi, std::uint32_t texels) {
  if (!(hi > lo)) {
    // One position: its step falls on the middle texel edge.
    lo -= 0.5;
    hi += 0.5;
  }
  // The range takes `texels` - 2 texels, one more going on each end: 0 to 1 over 256 texels gives
  // a texel of 1/254 and a domain from -1/254 to 255/254.
  const double texel = (hi - lo) / std::max<double>(texels - 2.0, 1.0);
  return {lo - texel, hi + texel, false};
}

}  // namespace

void ramp_stops(std::span<const GradientStop> stops, std::vector<RampStop>& out) {
  out.clear();
  float reached = -std::numeric_limits<float>::infinity();
  for (const GradientStop& stop : stops) {
    const std::uint8_t alpha = to_byte(stop.color.a);
    const auto channel = [alpha](float c) { return div255(std::uint32_t{to_byte(c)} * alpha); };
    // Far beyond any window's pixels, and a position that is not a number stays put.
    const float offset = std::isnan(stop.offset) ? (std::isfinite(reached) ? reached : 0.0f) : std::clamp(stop.offset, -1e4f, 1e4f);
    // Offsets never decrease, which the walk in `fill_ramp` relies on: 0.2, 0.6, 0.4 become 0.2,
    // 0.6, 0.6.
    reached = std::max(reached, offset);
    out.push_back({reached, {channel(stop.color.r), channel(stop.color.g), channel(stop.color.b), alpha}});
  }
}

// Samples the stops at each texel's centre. Needs at least one stop, in ascending order; positions
// before the first or past the last take that stop's colour.
void fill_ramp(std::span<const RampStop> stops, RampDomain domain, std::span<std::uint8_t> rgba) {
  const std::size_t texels = rgba.size() / 4, n = stops.size();
  const double step = (domain.hi - domain.lo) / static_cast<double>(texels);
  // The first stop past the texel's position, which grows with the texel but at a turn.
  std::size_t past = 0;
  double before = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < texels; ++i) {
    double t = domain.lo + (static_cast<double>(i) + 0.5) * step;
    if (domain.wrap) t -= std::floor(t);
    // A wrapped position falls from just under 1 back to near 0, and the walk over the stops
    // starts again.
    if (t < before) past = 0;
    before = t;
    while (past < n && stops[past].offset <= t) ++past;
    std::uint8_t* out = &rgba[i * 4];
    if (past == 0 || past == n) {
      const RampStop& end = past == 0 ? stops.front() : stops.back();
      std::copy(end.color.begin(), end.color.end(), out);
      continue;
    }
    const RampStop& a = stops[past - 1];
    const RampStop& b = stops[past];
    // 16 fractional bits; the stop past t lies beyond it, so the span is positive.
    const auto f = static_cast<std::int32_t>(
        std::min(std::floor((t - a.offset) / (static_cast<double>(b.offset) - a.offset) * 65536), 65535.0));
    for (std::size_t c = 0; c < 4; ++c) {
      out[c] = static_cast<std::uint8_t>(a.color[c] + (((std::int32_t{b.color[c]} - a.color[c]) * f) >> 16));
    }
  }
}

// Chooses between the gradient's whole domain and, where that would be too coarse, just the part
// the box shows. A linear shape needs at least one stop, as its domain comes from the first and
// last.
RampPlacement place_ramp(const GradientShape& shape, std::span<const RampStop> stops, std::array<float, 4> box,
                         std::uint32_t texels) {
  const std::array<float, 6>& m = shape.rows;
  const double yf = shape.kind == RampShape::radial ? shape.y_factor : 1.0;
  const std::array<Vec, 4> corners = [&] {
    std::array<Vec, 4> out;
    const std::array<std::pair<float, float>, 4> points{
        {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}}};
    for (std::size_t i = 0; i < 4; ++i) {
      const double x = points[i].first, y = points[i].second;
      // The corners in the gradient's own space, with the radial y factor folded in, so that plain
      // distances from the origin serve below.
      out[i] = {m[0] * x + m[1] * y + m[2], (m[3] * x + m[4] * y + m[5]) * yf};
    }
    return out;
  }();
  const auto [largest, smallest] = stretch(m[0], m[1], m[3] * yf, m[4] * yf);
  const double radial_span = static_cast<double>(shape.outer) - shape.inner;
  // The whole domain, and the device pixels one unit of position takes at most.
  RampDomain whole;
  double pixels_per_unit = 0;
  switch (shape.kind) {
    case RampShape::linear: {
      whole = padded(stops.front().offset, stops.back().offset, texels);
      const double gradient = std::hypot(m[0], m[1]);
      // The position is linear in x and y, so it changes by `gradient` per pixel at most; without
      // a gradient the whole domain is kept.
      pixels_per_unit = gradient > 0 ? 1 / gradient : 0;
      break;
    }
    case RampShape::radial:
      // The software renderer clamps a radial position within 0 and 1.
      whole = padded(0, 1, texels);
      // A pixel moves the radius by at least `smallest`, so this is the most pixels a unit can
      // cover. A `smallest` of 0 gives infinity, which the test below turns away.
      pixels_per_unit = radial_span > 0 ? radial_span / smallest : 0;
      break;
    case RampShape::conic: {
      whole = {0, 1, true};
      double farthest = 0;
      for (const Vec& v : corners) farthest = std::max(farthest, std::hypot(v.x, v.y));
      // A full turn is longest at the farthest corner, where it runs along that circle's
      // circumference.
      pixels_per_unit = 2 * std::numbers::pi * farthest / smallest;
      break;
    }
  }
  RampDomain domain = whole;
  const double needed = (whole.hi - whole.lo) * pixels_per_unit;
  // The whole domain will do if it offers two texels per pixel: with 1024 texels, up to 512
  // pixels. The negated comparison also lets NaN in, for the finiteness tests to refuse.
  if (!(needed * 2 <= texels) && std::isfinite(pixels_per_unit) && std::isfinite(largest)) {
    // Only the positions within the box, which spans a few thousand pixels at most.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    switch (shape.kind) {
      case RampShape::linear:
        // A linear position takes its extremes over the box at corners.
        for (const Vec& v : corners) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
        domain = padded(lo, hi, texels);
        break;
      case RampShape::radial: {
        for (const Vec& v : corners) hi = std::max(hi, std::hypot(v.x, v.y));
        lo = 0;
        if (!holds_origin(corners)) {
          lo = hi;
          // With the centre outside the box, the nearest point lies on an edge and need not be a
          // corner.
          for (std::size_t i = 0; i < 4; ++i) lo = std::min(lo, distance_to_segment(corners[i], corners[(i + 1) % 4]));
        }
        // From radii to positions. `radial_span` is positive here: otherwise `pixels_per_unit` is
        // 0 and the whole domain was kept.
        domain = padded((lo - shape.inner) / radial_span, (hi - shape.inner) / radial_span, texels);
        break;
      }
      case RampShape::conic: {
        // With the centre inside, every direction is visible and the whole turn stays.
        if (holds_origin(corners)) break;
        // Seen from outside, the box spans less than half a turn: the corners' turns
        // measured from the first one's within half a turn either way.
        const auto turns = [&](const Vec& v) { return (std::atan2(v.y, v.x) - shape.start) / (2 * std::numbers::pi); };
        const double first = turns(corners[0]);
        lo = hi = 0;
        for (const Vec& v : corners) {
          double d = turns(v) - first;
          // Takes the shorter way round: a corner at -0.03 turns against a first at 0.95 differs
          // by -0.98, which becomes 0.02.
          d -= std::round(d);
          lo = std::min(lo, d), hi = std::max(hi, d);
        }
        domain = padded(first + lo, first + hi, texels);
        // The range may reach outside 0 to 1, so `fill_ramp` has to take positions modulo a turn.
        domain.wrap = true;
        break;
      }
    }
    if (!std::isfinite(domain.lo) || !std::isfinite(domain.hi)) domain = whole;
  }
  RampPlacement placement;
  placement.domain = domain;
  const double span = domain.hi - domain.lo;
  switch (shape.kind) {
    case RampShape::linear:
      // Together these give (position - lo) / span, the fraction of the row at which to sample.
      placement.scale = static_cast<float>(1 / span);
      placement.offset = static_cast<float>(-domain.lo / span);
      break;
    case RampShape::radial:
      if (radial_span > 0) {
        // The same with the step from radius to position folded in: inner 10, outer 30 and a
        // domain of 0 to 1 give scale 1/20 and offset -0.5, so radius 20 falls at 0.5.
        placement.scale = static_cast<float>(1 / (radial_span * span));
        placement.offset = static_cast<float>(-(shape.inner / radial_span + domain.lo) / span);
      } else {
        // Without a positive span between the radii, every radius samples position 1.
        placement.scale = 0;
        placement.offset = static_cast<float>((1 - domain.lo) / span);
      }
      break;
    case RampShape::conic:
      placement.scale = static_cast<float>(1 / span);
      // The domain's low end moves into the start angle, so no offset is needed.
      placement.start = static_cast<float>(shape.start + domain.lo * 2 * std::numbers::pi);
      break;
  }
  return placement;
}

RampAtlas::RampAtlas(std::uint32_t max_texture_size)
    : width_(std::min(max_width, std::bit_floor(std::max<std::uint32_t>(max_texture_size, 2)))),
      max_height_(std::min(max_rows, std::bit_floor(std::max<std::uint32_t>(max_texture_size, first_rows)))),
      texels_(std::size_t{width_} * 4) {}

// Returns the row holding these stops over this domain, filled if need be, or none when there are
// no stops or no row can be had. A row last used with the current `serial` is never overwritten.
std::optional<std::uint32_t> RampAtlas::row(const GlFunctions& gl, std::span<const RampStop> stops,
                                            const RampDomain& domain, std::uint64_t serial) {
  if (stops.empty()) return std::nullopt;
  const std::uint64_t hash = hash_of(stops, domain);
  for (auto [it, end] = by_hash_.equal_range(hash); it != end; ++it) {
    Row& found = rows_[it->second];
    if (found.domain == domain && std::equal(found.stops.begin(), found.stops.end(), stops.begin(), stops.end())) {
      found.serial = serial;
      return it->second;
    }
  }
  // A free row, else the least recently drawn one that no queued drawing samples, else
  // a taller texture.
  std::optional<std::uint32_t> chosen;
  // Stops at the first free row; until one turns up, the taken row with the lowest serial is the
  // candidate.
  for (std::uint32_t i = 0; i < rows_.size() && !(chosen && !rows_[*chosen].taken); ++i) {
    const Row& r = rows_[i];
    if (!r.taken || (r.serial < serial && (!chosen || r.serial < rows_[*chosen].serial))) chosen = i;
  }
  if (!chosen) {
    const auto before = static_cast<std::uint32_t>(rows_.size());
    if (!grow(gl)) return std::nullopt;
    // The rows added by `grow` follow the old ones, so the first of them has the old count as its
    // index.
    chosen = before;
  }
  Row& r = rows_[*chosen];
  if (r.taken) {
    // Must happen while `r.hash` is still the old one. Other rows may share the hash, so only the
    // entry naming this row goes.
    for (auto [it, end] = by_hash_.equal_range(r.hash); it != end; ++it) {
      if (it->second == *chosen) {
        by_hash_.erase(it);
        break;
      }
    }
  }
  r.stops.assign(stops.begin(), stops.end());
  r.domain = domain;
  r.hash = hash;
  r.serial = serial;
  r.taken = true;
  by_hash_.emplace(hash, *chosen);
  upload(gl, *chosen);
  return chosen;
}

bool RampAtlas::grow(const GlFunctions& gl) {
  const std::uint32_t height = rows_.empty() ? first_rows : 2 * static_cast<std::uint32_t>(rows_.size());
  // Refused before any GL call, leaving texture and rows as they were.
  if (height > max_height_) return false;
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_), static_cast<GLsizei>(height), 0, GL_RGBA,
                GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (texture_) gl.DeleteTextures(1, &texture_);
  // Set before the loop below, since `upload` writes to whatever `texture_` names.
  texture_ = texture;
  rows_.resize(height);
  // The rows keep their places: drawing queued before samples them there.
  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].taken) upload(gl, i);
  }
  return true;
}

void RampAtlas::upload(const GlFunctions& gl, std::uint32_t index) {
  // `texels_` is scratch space for one row, overwritten by each upload; the lasting copy is the
  // row's stops and domain.
  fill_ramp(rows_[index].stops, rows_[index].domain, texels_);
  ++filled_;
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(index), static_cast<GLsizei>(width_), 1, GL_RGBA,
                   GL_UNSIGNED_BYTE, texels_.data());
}

void RampAtlas::destroy(const GlFunctions& gl) {
  if (texture_) gl.DeleteTextures(1, &texture_);
  texture_ = 0;
  // With no rows left, the next call of `row` makes a new texture through `grow`, at `first_rows`
  // again.
  rows_.clear();
  by_hash_.clear();
}

}  // namespace i_tarno_renderer_glcanvas::canvas
