// Gradient ramps: a gradient's colours laid along one row of a texture that the canvas's
// gradients share, so that a pixel finds its colour in one lookup however many stops the
// gradient has (a software rasteriser runs every step of a shader's loop over the stops
// for every pixel). A row holds the premultiplied colours of a stop list over a stretch of
// positions, its domain, each texel the colour at its centre, interpolated between
// premultiplied 8-bit stops as the software renderer does; the shader samples it nearest.
//
// A texel must stay narrower than a device pixel, or a hard stop (two stops at one
// position) would land up to a texel away from where it lies: the whole domain is taken
// where its texels are at most half a device pixel on screen, and where the gradient is
// too large for that, only the positions the drawn box reaches, which a window spans in a
// few thousand pixels at most. Equal stop lists over equal domains share a row, kept
// between frames; the least recently drawn row is given up for a new one, never one the
// queued drawing samples. One thread, the GL context current.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "renderers/glcanvas/canvas/canvas.h"

namespace i_tarno_renderer_glcanvas::canvas {

// A stop as the ramp reads it: its position and its colour premultiplied in 8 bits.
struct RampStop {
  float offset = 0;
  std::array<std::uint8_t, 4> color{};
  friend bool operator==(const RampStop&, const RampStop&) = default;
};

// `stops` into `out`, rounded to 8-bit channels and premultiplied; a position that goes
// back counts as the one before it, one that is not a number as the one before it too (or
// 0), and positions lie within ±10,000.
void ramp_stops(std::span<const GradientStop> stops, std::vector<RampStop>& out);

// The positions a row spans, lo at its left edge, hi at its right one; `wrap` takes each
// position round by whole turns (conic gradients).
struct RampDomain {
  double lo = 0, hi = 1;
  bool wrap = false;
  friend bool operator==(const RampDomain&, const RampDomain&) = default;
};

// `rgba.size() / 4` texels of `stops` over `domain`, each the colour at its centre:
// before the first stop the first one's colour, past the last the last one's, between two
// stops the premultiplied mix. At least one stop.
void fill_ramp(std::span<const RampStop> stops, RampDomain domain, std::span<std::uint8_t> rgba);

enum class RampShape : std::uint8_t { linear, radial, conic };

// A gradient as its shader finds a pixel's place along it, from the device pixel p:
// q = (rows[0..2] · (p, 1), rows[3..5] · (p, 1)); linear: t = q.x; radial: r = |(q.x,
// q.y × y_factor)| and t = (r − inner) / (outer − inner), or 1 where outer ≤ inner;
// conic: t = the turns of q from `start` radians.
struct GradientShape {
  RampShape kind = RampShape::linear;
  std::array<float, 6> rows{1, 0, 0, 0, 1, 0};
  float inner = 0, outer = 1, y_factor = 1, start = 0;
};

// Where the shader reads the ramp: u = scale × s + offset, s being q.x for a linear
// gradient, r for a radial one and, for a conic one, the turns from `start` (radians,
// moved to the domain's low end).
struct RampPlacement {
  RampDomain domain;
  float scale = 1, offset = 0, start = 0;
};

// The domain and the reading of the ramp of `texels` for `shape` drawn within the device
// box (x0, y0, x1, y1); the whole domain of the stops where that is fine enough, else
// the positions the box reaches.
RampPlacement place_ramp(const GradientShape& shape, std::span<const RampStop> stops, std::array<float, 4> box,
                         std::uint32_t texels);

// The rows of ramps, one texture `width()` wide, growing from 16 rows to `max_rows`.
class RampAtlas {
 public:
  static constexpr std::uint32_t max_width = 8192;
  static constexpr std::uint32_t first_rows = 16;
  static constexpr std::uint32_t max_rows = 512;

  // Texels a row holds within the GPU's largest texture.
  explicit RampAtlas(std::uint32_t max_texture_size);
  std::uint32_t width() const { return width_; }
  // The rows the texture holds now; the shader's row coordinate depends on it.
  std::uint32_t height() const { return static_cast<std::uint32_t>(rows_.size()); }
  GLuint texture() const { return texture_; }
  // What the texture takes of the GPU's memory.
  std::size_t bytes() const { return std::size_t{width_} * rows_.size() * 4; }

  // The row of `stops` over `domain`, filled and uploaded where no row holds them, noted
  // as drawn from until flush `serial` is over. None where every row is drawn from by
  // drawing queued since `serial` began and the texture cannot grow: that drawing must be
  // flushed first. Binds the texture where it uploads.
  std::optional<std::uint32_t> row(const GlFunctions& gl, std::span<const RampStop> stops, const RampDomain& domain,
                                   std::uint64_t serial);
  // Rows filled since the atlas was made.
  std::uint64_t filled() const { return filled_; }
  void destroy(const GlFunctions& gl);

 private:
  struct Row {
    std::vector<RampStop> stops;
    RampDomain domain;
    std::uint64_t hash = 0;
    std::uint64_t serial = 0;
    bool taken = false;
  };
  bool grow(const GlFunctions& gl);
  void upload(const GlFunctions& gl, std::uint32_t index);

  std::uint32_t width_ = 0, max_height_ = 0;
  GLuint texture_ = 0;
  std::vector<Row> rows_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> by_hash_;
  std::vector<std::uint8_t> texels_;
  std::uint64_t filled_ = 0;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
