// SvgPartCache: the parts of SVG rasters too large to rasterise whole (past the GPU's
// largest texture, the pixels an image may have, or 16 MiB) that frames showed, as
// textures: such an image is rasterised only where the window shows it, once for every
// frame that shows no more of it. A part is taken on a grid of 128 raster pixels so that
// a small move or a few items side by side find it again. The textures kept are bounded
// in bytes, the least recently drawn given up first (the canvas keeps a given-up texture
// until the drawing queued with it is flushed). UI thread, canvas not borrowed.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "core/graphics/image.h"
#include "core/graphics/svg.h"
#include "renderers/glcanvas/images.h"

namespace i_tarno_renderer_glcanvas {

class SvgPartCache {
 public:
  static constexpr std::size_t default_max_bytes = 64u * 1024 * 1024;
  // Rasters of more bytes than this are drawn in parts.
  static constexpr std::size_t whole_raster_bytes = 16u * 1024 * 1024;
  static constexpr std::uint32_t grid = 128;

  explicit SvgPartCache(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

  struct Part {
    TextureRc texture;
    // Where the texture lies in the whole raster.
    i_tarno_core::graphics::SvgRasterPart rect;
    // The premultiplied colour of every pixel, where all are one: a huge image seen from
    // inside a shape, drawn as a fill of that colour, whose pixel costs a software
    // rasteriser half what a pixel read from a texture does.
    std::optional<std::array<std::uint8_t, 4>> uniform;
  };
  // A texture of `svg`'s raster for `render_size` (whose size is `raster`) holding at
  // least `needed`, made where none is kept; none where the document cannot be drawn or
  // the GPU refuses the texture. `nearest`: sampled without smoothing.
  std::optional<Part> part(const i_tarno_core::graphics::ParsedSVG& svg, i_tarno_core::graphics::IntSize render_size,
                           i_tarno_core::graphics::IntSize raster, i_tarno_core::graphics::SvgRasterPart needed,
                           bool nearest, const SharedCanvas& canvas);

  // A tiling of `svg`'s raster (of size `raster`) whose copies lie `raster` apart from
  // `origin`, as a texture of what it shows over `visible` (the same units, whole pixels
  // from 0): drawn from the parts of the raster the copies there show, each recoloured
  // through `recolour` when given, into a texture made for the frame. None where a part
  // cannot be drawn. The canvas's render target is the same after.
  using Recolour = std::function<TextureRc(const TextureRc& part, const i_tarno_core::graphics::SvgRasterPart& place)>;
  TextureRc unrolled(const i_tarno_core::graphics::ParsedSVG& svg, i_tarno_core::graphics::IntSize render_size,
                     i_tarno_core::graphics::IntSize raster, std::array<std::int64_t, 2> origin,
                     i_tarno_core::graphics::SvgRasterPart visible, bool nearest, const Recolour& recolour,
                     const SharedCanvas& canvas);

  std::size_t bytes() const { return bytes_; }
  std::size_t entries() const { return entries_.size(); }
  // Parts rasterised since the cache was made, and those of them of one colour.
  std::uint64_t rasterised() const { return rasterised_; }
  std::uint64_t uniform() const { return uniform_; }
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    const void* document;
    // Tells a document gone, whose address a new one may take.
    std::weak_ptr<const void> alive;
    i_tarno_core::graphics::IntSize render_size;
    bool nearest;
    Part part;
    std::size_t bytes;
  };

  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::uint64_t rasterised_ = 0, uniform_ = 0;
  // Most recently drawn first.
  std::list<Entry> entries_;
};

}  // namespace i_tarno_renderer_glcanvas
