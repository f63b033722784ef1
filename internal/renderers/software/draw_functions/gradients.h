// Gradient commands: linear, radial and conic brushes prepared once per item in fixed
// point (premultiplied stop colours, integer positions, reciprocals of stop distances)
// and drawn one line at a time; RGB565 targets are dithered by a seed that depends only on
// the pixel's position, so a pixel looks the same in every frame whatever the dirty region.
//
// A frame's stops live in one `GradientStopPool` (the processor's, kept between frames so
// steady frames allocate nothing); a command names its run of stops by offset, so the pool
// may grow while commands are made. The pool must outlive the commands drawn from it. It
// also holds what lets a line cost its pixels rather than its stops: the colour tables of
// radial and conic gradients and the position indexes of linear ones.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "core/graphics/brush.h"
#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

struct LinearGradientStop {
  // Next stop's premultiplied channels minus this one's (red, green, blue, alpha); 0 when
  // the next stop is not further along.
  std::int32_t delta[4] = {};
  // Change of each channel per pixel along a line, 15 fractional bits.
  std::int32_t step[4] = {};
  PremultipliedRgbaColor color;
  // 24 fractional bits; never decreasing from stop to stop.
  std::int32_t position = 0;
  // 2³¹ / ((next position − position) >> 8); 0 when that is 0 or for the last stop.
  std::uint32_t inv_span = 0;
};

struct PreparedGradientStop {
  PremultipliedRgbaColor color;
  // 16 fractional bits.
  std::int32_t position = 0;
  // 2²⁸ / (next position − position) when positive, else 0.
  std::int32_t inv_span = 0;
};

// The colours of a radial or conic gradient at each of its 65,537 positions (0 to 1 in 16
// fractional bits), which a pixel then looks up instead of searching its stops: a line
// costs its pixels whatever the stops' number or order.
inline constexpr std::size_t gradient_table_size = 65537;

struct GradientStopPool {
  std::vector<LinearGradientStop> linear;
  std::vector<PreparedGradientStop> prepared;
  // For each linear run of many stops, the first stop at or past each bucket of positions.
  std::vector<std::uint32_t> linear_index;
  // Colour tables, `gradient_table_size` each, shared by the commands of equal stops.
  std::vector<PremultipliedRgbaColor> tables;
  struct Table {
    std::uint64_t hash = 0;
    std::uint32_t stops_first = 0, stops_count = 0, first = 0;
  };
  std::vector<Table> table_of_stops;
  // Scratch of the tables' making.
  std::vector<std::uint32_t> unfilled;
  // A brush's stops in the order of their positions, where it gave them out of order.
  std::vector<i_tarno_core::graphics::GradientStop> in_order;
  // Past this many tables a frame the stops are searched pixel by pixel (16 MiB of tables).
  static constexpr std::size_t max_tables = 64;
  void clear() {
    linear.clear();
    prepared.clear();
    linear_index.clear();
    tables.clear();
    table_of_stops.clear();
  }
};

// A run of a pool's colour tables; none when the stops are searched.
struct ColorTableRef {
  const std::vector<PremultipliedRgbaColor>* pool = nullptr;
  std::uint32_t first = 0;
  const PremultipliedRgbaColor* colors() const { return pool ? pool->data() + first : nullptr; }
};

template <class Stop>
struct StopRun {
  const std::vector<Stop>* pool = nullptr;
  std::uint32_t first = 0, count = 0;
  // Whether the positions never decrease, so that a position's stops are found by halving.
  bool ascending = false;
  std::span<const Stop> stops() const {
    return pool ? std::span<const Stop>(pool->data() + first, count) : std::span<const Stop>();
  }
};

// Buckets of positions over a linear run, each holding the first stop at or past its
// start, so that a pixel's stops are found in a step or two however many lie in a pixel;
// the run's positions follow the buckets in the pool.
struct LinearStopIndex {
  const std::vector<std::uint32_t>* pool = nullptr;
  std::uint32_t first = 0, count = 0;
  // The bucket of position p is (p − the first stop's position) >> shift.
  std::uint32_t shift = 0;
  // The most stops one bucket holds.
  std::uint32_t reach = 0;
};

struct LinearGradientCommand {
  StopRun<LinearGradientStop> stops;
  LinearStopIndex index;
  // The gradient position (24 fractional bits) at the centre of the geometry's top-left
  // pixel, and its change per pixel rightwards and per line downwards.
  std::int32_t start = 0, x_step = 0, y_step = 0;
};

struct RadialGradientCommand {
  StopRun<PreparedGradientStop> stops;
  ColorTableRef table;
  // Physical pixels from the geometry's origin.
  float center_x = 0, center_y = 0;
  float radius_x = 1, radius_y = 1;
};

struct ConicGradientCommand {
  StopRun<PreparedGradientStop> stops;
  ColorTableRef table;
  float center_x = 0, center_y = 0;
  // The renderer's rotation in radians.
  float rotation = 0;
};

using AnyGradientCommand = std::variant<LinearGradientCommand, RadialGradientCommand, ConicGradientCommand>;

// A floating-point rectangle in buffer pixels.
struct FloatRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The brush as a command over the snapped visible rectangle, handed to `sink` at most
// once; or the plain colour (straight alpha, global alpha applied) for the caller to fill
// with. A gradient that draws nothing (a zero-length line) is handled without a command.
struct GradientHandled {};
using GradientResult = std::variant<GradientHandled, i_tarno_core::graphics::Color>;
GradientResult gradient_commands(const i_tarno_core::graphics::Brush& brush, std::uint8_t alpha,
                                 RenderingRotation rotation, const FloatRect& item, const FloatRect& visible,
                                 float scale_factor, GradientStopPool& pool,
                                 i_tarno_common::FunctionRef<void(const PhysicalRect&, AnyGradientCommand)> sink);

// Line drawing; the slice starts at geometry column `extra_left`.
template <BlendablePixel P>
void draw_line(const LinearGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right);
template <BlendablePixel P>
void draw_line(const RadialGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right);
template <BlendablePixel P>
void draw_line(const ConicGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right);
template <BlendablePixel P>
void draw_line(const AnyGradientCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right) {
  std::visit([&](const auto& c) { draw_line(c, geometry, line, pixels, extra_left, extra_right); }, command);
}

// The dither seed of pixel (x, line); one pixel to the right adds 0x112E285C.
constexpr std::uint32_t dither_seed(std::int32_t x, std::int32_t line) {
  return static_cast<std::uint32_t>(x) * 0x112E285Cu + static_cast<std::uint32_t>(line) * 0x017E8B20u;
}

}  // namespace i_tarno_renderer_software
