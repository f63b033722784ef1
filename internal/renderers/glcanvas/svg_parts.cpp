#include "renderers/glcanvas/svg_parts.h"

#include <algorithm>

namespace i_tarno_renderer_glcanvas {

namespace core = i_tarno_core;
using core::graphics::IntSize;
using core::graphics::SvgRasterPart;

namespace {

bool holds(const SvgRasterPart& outer, const SvgRasterPart& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && std::uint64_t{inner.x} + inner.width <= std::uint64_t{outer.x} + outer.width &&
         std::uint64_t{inner.y} + inner.height <= std::uint64_t{outer.y} + outer.height;
}

// `needed` grown out to the grid within the raster.
SvgRasterPart on_grid(const SvgRasterPart& needed, IntSize raster) {
  const auto down = [](std::uint64_t v) { return v / SvgPartCache::grid * SvgPartCache::grid; };
  const auto up = [](std::uint64_t v, std::uint32_t limit) {
    return std::min<std::uint64_t>((v + SvgPartCache::grid - 1) / SvgPartCache::grid * SvgPartCache::grid, limit);
  };
  const std::uint64_t x0 = down(needed.x), y0 = down(needed.y);
  const std::uint64_t x1 = up(std::uint64_t{needed.x} + needed.width, raster.width);
  const std::uint64_t y1 = up(std::uint64_t{needed.y} + needed.height, raster.height);
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

}  // namespace

std::optional<SvgPartCache::Part> SvgPartCache::part(const core::graphics::ParsedSVG& svg, IntSize render_size,
                                                     IntSize raster, SvgRasterPart needed, bool nearest,
                                                     const SharedCanvas& canvas) {
  const std::shared_ptr<const void>& handle = svg.svg_tree.handle;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->alive.expired()) {
      bytes_ -= entry->bytes;
      entry = entries_.erase(entry);
      continue;
    }
    if (entry->document == handle.get() && entry->render_size == render_size && entry->nearest == nearest &&
        holds(entry->part.rect, needed)) {
      entries_.splice(entries_.begin(), entries_, entry);
      return entries_.front().part;
    }
    ++entry;
  }
  const SvgRasterPart rect = on_grid(needed, raster);
  auto pixels = core::graphics::render_svg_part(svg, render_size, rect);
  ++rasterised_;
  if (!pixels) return std::nullopt;
  const auto [source, extra] = image_buffer_to_image_source(*pixels);
  std::optional<canvas::ImageId> id;
  {
    auto c = canvas->borrow();
    auto made = c->create_image(source, extra | (nearest ? canvas::image_flags::nearest : 0));
    if (!made) return std::nullopt;
    id = *made;
  }
  Part made{Texture::adopt(canvas, *id), rect};
  const std::size_t bytes = std::size_t{rect.width} * rect.height * 4;
  while (!entries_.empty() && bytes_ + bytes > max_bytes_) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  // A part larger than the whole bound is drawn and not kept.
  if (bytes > max_bytes_) return made;
  entries_.push_front({handle.get(), handle, render_size, nearest, made, bytes});
  bytes_ += bytes;
  return made;
}

}  // namespace i_tarno_renderer_glcanvas
