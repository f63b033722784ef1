#include "renderers/software/scene/paths.h"

#include <memory>

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::Rgba8Pixel;
using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedRgba8Buffer;

void process_path(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                  const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips) {
  if (std::holds_alternative<std::monostate>(paint) || visible.is_empty() || commands.empty()) return;
  const PixelWindow window{std::int32_t{visible.x} - path_rect.x, std::int32_t{visible.y} - path_rect.y, visible.width,
                           visible.height};
  auto mask = std::make_shared<std::vector<std::uint8_t>>();
  std::visit([&](const auto& s) { rasterize_path(commands, s, window, *mask); }, style);
  if (mask->empty()) return;
  const auto width = static_cast<std::uint32_t>(visible.width), height = static_cast<std::uint32_t>(visible.height);
  TargetTexture texture;
  texture.target = {visible.x, visible.y, visible.width, visible.height};
  if (const Color* color = std::get_if<Color>(&paint)) {
    if (color->alpha == 0) return;
    const SharedBufferData buffer = SharedBytes{std::move(mask), width, false};
    texture.source = SharedTextureSource{&buffer, {0, 0, visible.width, visible.height}};
    texture.colorize = Color{color->red, color->green, color->blue, 255};
    texture.alpha = color->alpha;
    processor.process_target_texture(texture, visible, clips);
    return;
  }
  const GradientPaint& gradient = std::get<GradientPaint>(paint);
  SharedRgba8Buffer pixels = SharedRgba8Buffer::make(width, height);
  const std::span<Rgba8Pixel> out = pixels.data.make_mut_slice();
  std::vector<PremultipliedRgbaColor> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), PremultipliedRgbaColor{});
    const auto line = static_cast<std::int16_t>(visible.y + static_cast<std::int32_t>(y));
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
  texture.source = SharedTextureSource{&buffer, {0, 0, visible.width, visible.height}};
  processor.process_target_texture(texture, visible, clips);
}

}  // namespace i_tarno_renderer_software
