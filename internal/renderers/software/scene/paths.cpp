#include "renderers/software/scene/paths.h"

#include <algorithm>
#include <memory>

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::Rgba8Pixel;
using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedRgba8Buffer;

namespace {

// Rows of a path drawn at once: a band's coverage (and gradient) stays in the cache
// between being worked out and being blended.
constexpr std::int32_t kBandRows = 32;

}  // namespace

void process_path(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                  const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips) {
  if (std::holds_alternative<std::monostate>(paint) || visible.is_empty() || commands.empty()) return;
  const Color* color = std::get_if<Color>(&paint);
  if (color && color->alpha == 0) return;
  const PixelWindow window{std::int32_t{visible.x} - path_rect.x, std::int32_t{visible.y} - path_rect.y, visible.width,
                           visible.height};
  PathCoverage coverage = std::visit([&](const auto& s) { return PathCoverage(commands, s, window); }, style);
  if (coverage.empty()) return;
  const auto width = static_cast<std::uint32_t>(visible.width);
  // A processor that keeps a band's buffer (to draw it later) gets a new one for the next.
  std::shared_ptr<std::vector<std::uint8_t>> mask;
  std::vector<PremultipliedRgbaColor> row;
  for (std::int32_t top = 0; top < visible.height; top += kBandRows) {
    const std::int32_t rows = std::min(kBandRows, visible.height - top);
    if (!mask || mask.use_count() != 1) mask = std::make_shared<std::vector<std::uint8_t>>();
    mask->resize(width * static_cast<std::uint32_t>(rows));
    if (!coverage.next_rows(rows, *mask)) continue;
    const PhysicalRect band{visible.x, static_cast<std::int16_t>(visible.y + top), visible.width, static_cast<std::int16_t>(rows)};
    TargetTexture texture;
    texture.target = {band.x, band.y, band.width, band.height};
    if (color) {
      const SharedBufferData buffer = SharedBytes{mask, width, false};
      texture.source = SharedTextureSource{&buffer, {0, 0, band.width, band.height}};
      texture.colorize = Color{color->red, color->green, color->blue, 255};
      texture.alpha = color->alpha;
      processor.process_target_texture(texture, band, clips);
      continue;
    }
    const GradientPaint& gradient = std::get<GradientPaint>(paint);
    SharedRgba8Buffer pixels = SharedRgba8Buffer::make(width, static_cast<std::uint32_t>(rows));
    const std::span<Rgba8Pixel> out = pixels.data.make_mut_slice();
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
}

}  // namespace i_tarno_renderer_software
