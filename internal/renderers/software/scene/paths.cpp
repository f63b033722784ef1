#include "renderers/software/scene/paths.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::Rgba8Pixel;
using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedRgba8Buffer;

namespace {

// Rows of a path drawn at once: a band's coverage (and gradient) stays in the cache
// between being worked out and being blended, and with a batch the band of the buffer.
constexpr std::int32_t kBandRows = 32;

// What a batch holds before it draws what it has: paths, and the bytes their edges take.
constexpr std::size_t kMaxBatchPaths = 4096;
constexpr std::size_t kMaxBatchBytes = 32u << 20;

// Scratch of the bands drawn: a processor that keeps a band's buffer (to draw it later)
// gets a new one for the next.
struct BandScratch {
  std::shared_ptr<std::vector<std::uint8_t>> mask;
  std::vector<PremultipliedRgbaColor> row;
};

// The band of rows `top` to `top + rows` − 1 of the buffer, inside the path's visible part,
// drawn: the next rows of its coverage.
void draw_band(ProcessScene& processor, const PhysicalRect& visible, const PathPaint& paint, PathCoverage& coverage,
               RoundedClips clips, std::int32_t top, std::int32_t rows, BandScratch& scratch) {
  const auto width = static_cast<std::uint32_t>(visible.width);
  std::shared_ptr<std::vector<std::uint8_t>>& mask = scratch.mask;
  if (!mask || mask.use_count() != 1) mask = std::make_shared<std::vector<std::uint8_t>>();
  mask->resize(width * static_cast<std::uint32_t>(rows));
  if (!coverage.next_rows(rows, *mask)) return;
  const PhysicalRect band{visible.x, static_cast<std::int16_t>(top), visible.width, static_cast<std::int16_t>(rows)};
  TargetTexture texture;
  texture.target = {band.x, band.y, band.width, band.height};
  if (const Color* color = std::get_if<Color>(&paint)) {
    const SharedBufferData buffer = SharedBytes{mask, width, false};
    texture.source = SharedTextureSource{&buffer, {0, 0, band.width, band.height}};
    texture.colorize = Color{color->red, color->green, color->blue, 255};
    texture.alpha = color->alpha;
    processor.process_target_texture(texture, band, clips);
    return;
  }
  const GradientPaint& gradient = std::get<GradientPaint>(paint);
  SharedRgba8Buffer pixels = SharedRgba8Buffer::make(width, static_cast<std::uint32_t>(rows));
  const std::span<Rgba8Pixel> out = pixels.data.make_mut_slice();
  std::vector<PremultipliedRgbaColor>& row = scratch.row;
  row.resize(width);
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(rows); ++y) {
    std::fill(row.begin(), row.end(), PremultipliedRgbaColor{});
    const auto line = static_cast<std::int16_t>(band.y + static_cast<std::int32_t>(y));
    const std::int32_t extra_left = std::int32_t{visible.x} - gradient.geometry.x;
    const std::int32_t extra_right = gradient.geometry.right() - visible.right();
    draw_line<PremultipliedRgbaColor>(gradient.command, gradient.geometry, line, std::span(row),
                                      static_cast<std::int16_t>(extra_left), static_cast<std::int16_t>(extra_right));
    for (std::uint32_t x = 0; x < width; ++x) {
      const PremultipliedRgbaColor p = row[x].scaled((*mask)[y * width + x]);
      out[y * width + x] = {p.red, p.green, p.blue, p.alpha};
    }
  }
  const SharedBufferData buffer = SharedImageBuffer::rgba8_premultiplied(std::move(pixels));
  texture.source = SharedTextureSource{&buffer, {0, 0, band.width, band.height}};
  processor.process_target_texture(texture, band, clips);
}

// The coverage of a path worth drawing; none when it covers nothing.
std::optional<PathCoverage> coverage_of(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                                        const PathCommands& commands, const PathPaint& paint, const PathStyle& style) {
  if (std::holds_alternative<std::monostate>(paint) || visible.is_empty() || commands.empty()) return std::nullopt;
  const Color* color = std::get_if<Color>(&paint);
  if (color && color->alpha == 0) return std::nullopt;
  const PixelWindow window{std::int32_t{visible.x} - path_rect.x, std::int32_t{visible.y} - path_rect.y, visible.width,
                           visible.height};
  PathCoverage coverage = std::holds_alternative<StrokeStyle>(style)
                              ? PathCoverage(commands, std::get<StrokeStyle>(style), window, &processor.pools().dashes)
                              : PathCoverage(commands, std::get<FillStyle>(style), window);
  if (coverage.empty()) return std::nullopt;
  return coverage;
}

}  // namespace

void process_path(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                  const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips) {
  std::optional<PathCoverage> coverage = coverage_of(processor, path_rect, visible, commands, paint, style);
  if (!coverage) return;
  BandScratch scratch;
  for (std::int32_t top = 0; top < visible.height; top += kBandRows)
    draw_band(processor, visible, paint, *coverage, clips, visible.y + top, std::min(kBandRows, visible.height - top),
              scratch);
}

void PathBatch::add(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                    const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips) {
  std::optional<PathCoverage> coverage = coverage_of(processor, path_rect, visible, commands, paint, style);
  if (!coverage) return;
  held_bytes_ += coverage->held_bytes();
  pending_.push_back({visible, paint, std::move(*coverage), {clips.begin(), clips.end()}});
  if (pending_.size() >= kMaxBatchPaths || held_bytes_ >= kMaxBatchBytes) flush(processor);
}

void PathBatch::flush(ProcessScene& processor) {
  if (pending_.empty()) return;
  std::int32_t first = pending_.front().visible.y, last = first;
  for (const Pending& p : pending_) {
    first = std::min<std::int32_t>(first, p.visible.y);
    last = std::max<std::int32_t>(last, p.visible.bottom());
  }
  BandScratch scratch;
  // Bands of the buffer's rows; each path draws the part of a band it covers, its rows in
  // order from its top.
  for (std::int32_t top = first; top < last; top += kBandRows) {
    const std::int32_t bottom = top + kBandRows;
    for (Pending& p : pending_) {
      const std::int32_t from = std::max<std::int32_t>(top, p.visible.y),
                         to = std::min<std::int32_t>(bottom, p.visible.bottom());
      if (from < to) draw_band(processor, p.visible, p.paint, p.coverage, p.clips, from, to - from, scratch);
    }
  }
  pending_.clear();
  held_bytes_ = 0;
}

}  // namespace i_tarno_renderer_software
