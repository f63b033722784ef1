#include "renderers/software/draw_functions/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "core/debug_log.h"

namespace i_tarno_renderer_software {

using i_tarno_common::PathPoint;
using i_tarno_core::graphics::PathDrawEventKind;
using i_tarno_core::items::FillRule;
using i_tarno_core::items::LineCap;
using i_tarno_core::items::LineJoin;

PathCommands convert_path_data_to_rasterizer_path(i_tarno_core::graphics::TransformedPathIterator& events,
                                                  std::int32_t width, std::int32_t height, RenderingRotation rotation,
                                                  float scale_factor, float offset_x, float offset_y) {
  const float w = width, h = height;
  const auto map = [&](PathPoint p, float* out) {
    const float x = p.x * scale_factor + offset_x, y = p.y * scale_factor + offset_y;
    switch (rotation) {
      case RenderingRotation::none: out[0] = x; out[1] = y; return;
      case RenderingRotation::rotate_90: out[0] = h - y - 1; out[1] = x; return;
      case RenderingRotation::rotate_180: out[0] = w - x - 1; out[1] = h - y - 1; return;
      case RenderingRotation::rotate_270: out[0] = y; out[1] = w - x - 1; return;
    }
  };
  PathCommands commands;
  while (std::optional<i_tarno_core::graphics::PathDrawEvent> event = events.next()) {
    PathCommand command;
    switch (event->kind) {
      case PathDrawEventKind::begin:
        command.kind = PathCommandKind::move_to;
        map(event->points[0], command.points);
        break;
      case PathDrawEventKind::line:
        command.kind = PathCommandKind::line_to;
        map(event->points[1], command.points);
        break;
      case PathDrawEventKind::quadratic:
        command.kind = PathCommandKind::quadratic_to;
        map(event->points[1], command.points);
        map(event->points[2], command.points + 2);
        break;
      case PathDrawEventKind::cubic:
        command.kind = PathCommandKind::cubic_to;
        map(event->points[1], command.points);
        map(event->points[2], command.points + 2);
        map(event->points[3], command.points + 4);
        break;
      case PathDrawEventKind::end:
        if (!event->close) continue;
        command.kind = PathCommandKind::close;
        break;
    }
    commands.push_back(command);
  }
  return commands;
}

namespace {

FT_Library freetype() {
  thread_local struct Library {
    FT_Library library = nullptr;
    Library() { FT_Init_FreeType(&library); }
    ~Library() {
      if (library) FT_Done_FreeType(library);
    }
  } instance;
  return instance.library;
}

// 26.6 coordinates relative to the window, y pointing up as the scan converter wants.
FT_Vector to_outline(const PixelWindow& window, float x, float y) {
  const auto fixed = [](double v) {
    return static_cast<FT_Pos>(std::clamp(v * 64.0, -2.0e9, 2.0e9));
  };
  return {fixed(static_cast<double>(x) - window.x), fixed(-(static_cast<double>(y) - window.y))};
}

struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;

  void close_contour() {
    if (!points.empty() && (contours.empty() || contours.back() != static_cast<short>(points.size() - 1))) {
      contours.push_back(static_cast<short>(points.size() - 1));
    }
  }
};

// The commands as one outline of contours; a move or a close ends a contour.
bool build_outline(const PathCommands& commands, const PixelWindow& window, Outline& outline) {
  bool open = false;
  for (const PathCommand& c : commands) {
    const auto add = [&](int index, char tag) {
      outline.points.push_back(to_outline(window, c.points[index * 2], c.points[index * 2 + 1]));
      outline.tags.push_back(tag);
    };
    switch (c.kind) {
      case PathCommandKind::move_to:
        if (open) outline.close_contour();
        add(0, FT_CURVE_TAG_ON);
        open = true;
        break;
      case PathCommandKind::line_to:
        if (!open) break;
        add(0, FT_CURVE_TAG_ON);
        break;
      case PathCommandKind::quadratic_to:
        if (!open) break;
        add(0, FT_CURVE_TAG_CONIC);
        add(1, FT_CURVE_TAG_ON);
        break;
      case PathCommandKind::cubic_to:
        if (!open) break;
        add(0, FT_CURVE_TAG_CUBIC);
        add(1, FT_CURVE_TAG_CUBIC);
        add(2, FT_CURVE_TAG_ON);
        break;
      case PathCommandKind::close:
        if (open) outline.close_contour();
        open = false;
        break;
    }
    if (outline.points.size() > 32767 || outline.contours.size() > 32767) return false;
  }
  if (open) outline.close_contour();
  return true;
}

struct MaskTarget {
  std::uint8_t* mask;
  std::int32_t width, height;
};

void write_spans(int y, int count, const FT_Span* spans, void* user) {
  auto* target = static_cast<MaskTarget*>(user);
  const std::int32_t row = -y - 1;
  if (row < 0 || row >= target->height) return;
  for (int i = 0; i < count; ++i) {
    const std::int32_t from = std::max<std::int32_t>(spans[i].x, 0);
    const std::int32_t to = std::min<std::int32_t>(spans[i].x + spans[i].len, target->width);
    if (from < to) std::fill(target->mask + row * target->width + from, target->mask + row * target->width + to, spans[i].coverage);
  }
}

void render(FT_Outline& outline, const PixelWindow& window, std::vector<std::uint8_t>& mask) {
  MaskTarget target{mask.data(), window.width, window.height};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = write_spans;
  params.user = &target;
  params.clip_box = {0, -window.height, window.width, 0};
  FT_Outline_Render(freetype(), &outline, &params);
}

FT_Outline as_ft(Outline& outline, bool even_odd) {
  FT_Outline ft{};
  ft.n_points = static_cast<short>(outline.points.size());
  ft.n_contours = static_cast<short>(outline.contours.size());
  ft.points = outline.points.data();
  ft.tags = outline.tags.data();
  ft.contours = outline.contours.data();
  ft.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  return ft;
}

bool prepare_mask(const PixelWindow& window, std::vector<std::uint8_t>& mask) {
  mask.clear();
  if (window.width <= 0 || window.height <= 0) return false;
  mask.assign(static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height), 0);
  return true;
}

void warn_too_large() {
  i_tarno_core::debug_log::log_message("A path has too many points to be drawn by the software renderer");
}

// A polyline of one contour, curves flattened.
struct Polyline {
  std::vector<std::pair<float, float>> points;
  bool closed = false;
};

std::vector<Polyline> flatten(const PathCommands& commands) {
  std::vector<Polyline> lines;
  std::pair<float, float> current{0, 0};
  const auto segments_for = [](float length) {
    return static_cast<int>(std::clamp(std::ceil(length / 2.0f), 1.0f, 1024.0f));
  };
  const auto distance = [](std::pair<float, float> a, float x, float y) { return std::hypot(x - a.first, y - a.second); };
  for (const PathCommand& c : commands) {
    const float* p = c.points;
    switch (c.kind) {
      case PathCommandKind::move_to:
        lines.push_back({{{p[0], p[1]}}, false});
        current = {p[0], p[1]};
        break;
      case PathCommandKind::line_to:
        if (lines.empty()) break;
        lines.back().points.push_back({p[0], p[1]});
        current = {p[0], p[1]};
        break;
      case PathCommandKind::quadratic_to: {
        if (lines.empty()) break;
        const int n = segments_for(distance(current, p[0], p[1]) + std::hypot(p[2] - p[0], p[3] - p[1]));
        for (int i = 1; i <= n; ++i) {
          const float t = static_cast<float>(i) / n, u = 1 - t;
          lines.back().points.push_back({u * u * current.first + 2 * u * t * p[0] + t * t * p[2],
                                         u * u * current.second + 2 * u * t * p[1] + t * t * p[3]});
        }
        current = {p[2], p[3]};
        break;
      }
      case PathCommandKind::cubic_to: {
        if (lines.empty()) break;
        const int n = segments_for(distance(current, p[0], p[1]) + std::hypot(p[2] - p[0], p[3] - p[1]) +
                                   std::hypot(p[4] - p[2], p[5] - p[3]));
        for (int i = 1; i <= n; ++i) {
          const float t = static_cast<float>(i) / n, u = 1 - t;
          lines.back().points.push_back(
              {u * u * u * current.first + 3 * u * u * t * p[0] + 3 * u * t * t * p[2] + t * t * t * p[4],
               u * u * u * current.second + 3 * u * u * t * p[1] + 3 * u * t * t * p[3] + t * t * t * p[5]});
        }
        current = {p[4], p[5]};
        break;
      }
      case PathCommandKind::close:
        if (!lines.empty()) {
          lines.back().closed = true;
          current = lines.back().points.front();
        }
        break;
    }
  }
  return lines;
}

// The dashes of the polylines as open polylines.
std::vector<Polyline> dashed(const std::vector<Polyline>& lines, const std::vector<float>& dashes, float offset) {
  float period = 0;
  for (float d : dashes) period += std::max(d, 0.0f);
  if (!(period > 0) || !std::isfinite(period)) return lines;
  std::vector<Polyline> out;
  for (const Polyline& line : lines) {
    std::vector<std::pair<float, float>> points = line.points;
    if (line.closed && !points.empty()) points.push_back(points.front());
    // Where in the pattern the line starts.
    float phase = std::fmod(offset, period);
    if (phase < 0) phase += period;
    std::size_t dash = 0;
    while (phase >= std::max(dashes[dash], 0.0f)) {
      phase -= std::max(dashes[dash], 0.0f);
      dash = (dash + 1) % dashes.size();
    }
    float left = std::max(dashes[dash], 0.0f) - phase;
    bool on = dash % 2 == 0;
    if (on) out.push_back({{points.front()}, false});
    std::size_t steps = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      auto [x0, y0] = points[i - 1];
      const auto [x1, y1] = points[i];
      float length = std::hypot(x1 - x0, y1 - y0);
      while (length > left && ++steps < 100000) {
        const float t = left / length;
        x0 += (x1 - x0) * t;
        y0 += (y1 - y0) * t;
        length -= left;
        if (on) out.back().points.push_back({x0, y0});
        on = !on;
        dash = (dash + 1) % dashes.size();
        left = std::max(dashes[dash], 0.0f);
        if (on) out.push_back({{{x0, y0}}, false});
      }
      left -= length;
      if (on) out.back().points.push_back({x1, y1});
    }
  }
  return out;
}

FT_Stroker_LineCap cap_of(LineCap cap) {
  switch (cap) {
    case LineCap::butt: return FT_STROKER_LINECAP_BUTT;
    case LineCap::round: return FT_STROKER_LINECAP_ROUND;
    case LineCap::square: return FT_STROKER_LINECAP_SQUARE;
  }
  return FT_STROKER_LINECAP_BUTT;
}

FT_Stroker_LineJoin join_of(LineJoin join) {
  switch (join) {
    case LineJoin::miter: return FT_STROKER_LINEJOIN_MITER_FIXED;
    case LineJoin::round: return FT_STROKER_LINEJOIN_ROUND;
    case LineJoin::bevel: return FT_STROKER_LINEJOIN_BEVEL;
  }
  return FT_STROKER_LINEJOIN_MITER_FIXED;
}

}  // namespace

void rasterize_path(const PathCommands& commands, const FillStyle& fill, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask) {
  if (!prepare_mask(window, mask)) return;
  Outline outline;
  if (!build_outline(commands, window, outline)) {
    warn_too_large();
    return;
  }
  if (outline.points.empty()) return;
  FT_Outline ft = as_ft(outline, fill.rule == FillRule::evenodd);
  render(ft, window, mask);
}

void rasterize_path(const PathCommands& commands, const StrokeStyle& stroke, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask) {
  if (!prepare_mask(window, mask)) return;
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  std::vector<Polyline> lines = flatten(commands);
  if (!stroke.dashes.empty()) lines = dashed(lines, stroke.dashes, stroke.dash_offset);
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(freetype(), &stroker) != 0) return;
  const FT_Fixed miter = static_cast<FT_Fixed>(std::clamp(stroke.miter_limit, 1.0f, 1000.0f) * 65536);
  FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::min(stroke.width * 32.0f, 1.0e9f)), cap_of(stroke.cap),
                 join_of(stroke.join), miter);
  std::size_t points = 0;
  for (const Polyline& line : lines) {
    if (line.points.size() < 2 && !(line.points.size() == 1 && stroke.cap != LineCap::butt)) continue;
    points += line.points.size();
    if (points > 32767 * 4) break;
    FT_Vector start = to_outline(window, line.points[0].first, line.points[0].second);
    FT_Stroker_BeginSubPath(stroker, &start, line.closed ? 0 : 1);
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      FT_Vector to = to_outline(window, line.points[i].first, line.points[i].second);
      FT_Stroker_LineTo(stroker, &to);
    }
    if (line.points.size() == 1) {
      FT_Vector same = start;
      FT_Stroker_LineTo(stroker, &same);
    }
    FT_Stroker_EndSubPath(stroker);
  }
  FT_UInt point_count = 0, contour_count = 0;
  FT_Stroker_GetCounts(stroker, &point_count, &contour_count);
  if (point_count > 32767 || contour_count > 32767) {
    warn_too_large();
  } else if (point_count > 0) {
    Outline outline;
    outline.points.resize(point_count);
    outline.tags.resize(point_count);
    outline.contours.resize(contour_count);
    FT_Outline ft = as_ft(outline, false);
    ft.n_points = 0;
    ft.n_contours = 0;
    FT_Stroker_Export(stroker, &ft);
    render(ft, window, mask);
  }
  FT_Stroker_Done(stroker);
}

}  // namespace i_tarno_renderer_software
