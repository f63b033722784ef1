/*
 * Rasterises the rectangles of large SVG rasters that are needed and keeps them as textures, and
 * builds one texture out of a repeated tiling of such a raster. A request first looks for a kept
 * texture that covers it. Failing that, it is widened to the grid, rasterised, uploaded and put at
 * the front of a list ordered by use, whose byte total decides what is dropped from the back. The
 * tiling gets its pieces through the same lookup, so both share that list and total, and it
 * borrows the canvas for itself only once those lookups are done.
 */
#include "renderers/glcanvas/svg_parts.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace i_tarno_renderer_glcanvas {

namespace core = i_tarno_core;
using core::graphics::IntSize;
using core::graphics::SvgRasterPart;

namespace {

bool holds(const SvgRasterPart& outer, const SvgRasterPart& inner) {
  // The sums are taken in 64 bits, as x + width of two 32-bit values could wrap and make a far-off
  // rectangle seem to fit.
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
  // Entries of documents gone are dropped as the scan passes them, before addresses are compared.
  // A hit ends the scan, so those further back stay counted in bytes_ until a later call reaches
  // them or they are evicted.
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->alive.expired()) {
      bytes_ -= entry->bytes;
      entry = entries_.erase(entry);
      continue;
    }
    // `raster` is not compared, since it follows from render_size. Any kept part that covers
    // `needed` will do, whatever its size.
    if (entry->document == handle.get() && entry->render_size == render_size && entry->nearest == nearest &&
        holds(entry->part.rect, needed)) {
      entries_.splice(entries_.begin(), entries_, entry);
      return entries_.front().part;
    }
    ++entry;
  }
  const SvgRasterPart rect = on_grid(needed, raster);
  auto pixels = core::graphics::render_svg_part(svg, render_size, rect);
  // Counted before the result is checked, so failed attempts count too. A failure is not
  // remembered: the next call tries again.
  ++rasterised_;
  if (!pixels) return std::nullopt;
  const auto [source, extra] = image_buffer_to_image_source(*pixels);
  std::optional<canvas::ImageId> id;
  {
    // The borrow lasts only for this block.
    auto c = canvas->borrow();
    auto made = c->create_image(source, extra | (nearest ? canvas::image_flags::nearest : 0));
    if (!made) return std::nullopt;
    id = *made;
  }
  Part made{Texture::adopt(canvas, *id), rect, std::nullopt};
  if (pixels->kind() == core::graphics::SharedImageBufferKind::rgba8_premultiplied) {
    const std::span<const std::uint8_t> bytes = pixels->as_bytes();
    const IntSize size = pixels->size();
    const std::size_t count = std::size_t{size.width} * size.height * 4;
    // Rules out an empty part, whose first pixel could not be read, and a buffer shorter than its
    // size implies.
    if (count >= 4 && bytes.size() >= count) {
      bool one = true;
      // Each pixel is compared with the first, stopping at the first difference, so only a part of
      // one colour is read to its end.
      for (std::size_t i = 4; i < count && one; i += 4) one = std::memcmp(bytes.data() + i, bytes.data(), 4) == 0;
      if (one) {
        made.uniform = std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
        ++uniform_;
      }
    }
  }
  const std::size_t bytes = std::size_t{rect.width} * rect.height * 4;
  // Room is made before the new part goes in: with a bound of 64 MiB, 62 held and 4 to add, parts
  // leave from the back until at most 60 remain.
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

namespace {

// Along one side: the copies of a tile `length` long from `origin` that meet [from, to),
// and each one's stretch of the tile there. At most three stretches differ: the first
// copy's, the last one's, and the whole tile of those between.
struct Copies {
  // Both indices are inclusive, while [from, to) leaves out its end. A lone copy is both first and
  // last, counts as kind 0, and is clipped at both ends by stretch().
  std::int64_t first = 0, last = 0;
  std::int64_t origin = 0, length = 1, from = 0, to = 0;
  std::int64_t start(std::int64_t n) const { return origin + n * length; }
  // The stretch of copy `n` within [from, to), from the copy's start.
  std::pair<std::int64_t, std::int64_t> stretch(std::int64_t n) const {
    return {std::max(start(n), from) - start(n), std::min(start(n) + length, to) - start(n)};
  }
  // 0 for the first copy, 1 between, 2 for the last.
  int kind(std::int64_t n) const { return n == first ? 0 : n == last ? 2 : 1; }
};

// With origin -30, length 100 and [0, 250), the copies are 0 to 2, showing 30 to 100, 0 to 100 and
// 0 to 80 of the tile. `length` must be positive and the range not empty.
Copies copies(std::int64_t origin, std::int64_t length, std::int64_t from, std::int64_t to) {
  // Division in C++ rounds towards zero, which would put -30 / 100 in copy 0 instead of copy -1.
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
  return {floor_div(from - origin, length), floor_div(to - 1 - origin, length), origin, length, from, to};
}

}  // namespace

// However many copies show, at most nine parts are looked up, one for each pairing of kinds across
// and down; the copies are then drawn from those.
TextureRc SvgPartCache::unrolled(const core::graphics::ParsedSVG& svg, IntSize render_size, IntSize raster,
                                 std::array<std::int64_t, 2> origin, SvgRasterPart visible, bool nearest,
                                 const Recolour& recolour, const SharedCanvas& canvas) {
  if (visible.width == 0 || visible.height == 0 || raster.width == 0 || raster.height == 0) return nullptr;
  const Copies across = copies(origin[0], raster.width, visible.x, std::int64_t{visible.x} + visible.width);
  const Copies down = copies(origin[1], raster.height, visible.y, std::int64_t{visible.y} + visible.height);
  // The part each kind of copy shows, first, between and last along each side.
  std::array<TextureRc, 9> parts;
  std::array<SvgRasterPart, 9> places{};
  const auto part_for = [&](std::int64_t n, std::int64_t m) -> int {
    const int k = across.kind(n) * 3 + down.kind(m);
    // Each kind is looked up and recoloured once, and its texture is held here until the drawing
    // below is queued.
    if (!parts[static_cast<std::size_t>(k)]) {
      const auto [x0, x1] = across.stretch(n);
      const auto [y0, y1] = down.stretch(m);
      const SvgRasterPart needed{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                 static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
      std::optional<Part> found = part(svg, render_size, raster, needed, nearest, canvas);
      if (!found) return -1;
      TextureRc texture = found->texture;
      if (recolour) texture = recolour(texture, found->rect);
      if (!texture) return -1;
      parts[static_cast<std::size_t>(k)] = texture;
      // The place is that of the part found, which may be larger than the stretch asked for.
      places[static_cast<std::size_t>(k)] = found->rect;
    }
    return k;
  };
  // Every kind of copy shown: the first, one between, the last, along each side.
  for (const std::int64_t m : {down.first, std::min(down.first + 1, down.last), down.last}) {
    for (const std::int64_t n : {across.first, std::min(across.first + 1, across.last), across.last}) {
      if (part_for(n, m) < 0) return nullptr;
    }
  }
  // Borrowed only now, because part() borrows the canvas itself.
  auto c = canvas->borrow();
  const auto id = c->create_image_empty(
      visible.width, visible.height, canvas::PixelFormat::rgba8,
      canvas::image_flags::premultiplied | (nearest ? canvas::image_flags::nearest : 0));
  if (!id) return nullptr;
  TextureRc out = Texture::adopt(canvas, *id);
  const canvas::RenderTarget target = c->render_target();
  c->save();
  c->reset();
  // Together these send y to height - y, turning the drawing over for an image made without
  // flip_y: at height 100, row edge 0 goes to 100 and 100 to 0.
  c->scale(1, -1);
  c->translate(0, -static_cast<float>(visible.height));
  c->set_render_target(canvas::RenderTarget::of(*id));
  c->set_global_composite_operation(canvas::CompositeOperation::copy);
  // Each copy's stretch, pixel for pixel: copies meet on whole pixels, with no seam.
  const auto at = [](std::int64_t v) { return static_cast<float>(v); };
  for (std::int64_t m = down.first; m <= down.last; ++m) {
    for (std::int64_t n = across.first; n <= across.last; ++n) {
      const auto k = static_cast<std::size_t>(across.kind(n) * 3 + down.kind(m));
      const SvgRasterPart& r = places[k];
      const auto [x0, x1] = across.stretch(n);
      const auto [y0, y1] = down.stretch(m);
      // The copy's corner in the new texture's own pixels, negative where the copy begins before
      // `visible`.
      const std::int64_t left = across.start(n) - visible.x, top = down.start(m) - visible.y;
      canvas::Path path;
      path.rect(at(left + x0), at(top + y0), at(x1 - x0), at(y1 - y0));
      // The image is laid where its part sits within the copy, at its own size, and the path cuts
      // off what the part holds beyond the stretch.
      c->fill_path(path, canvas::Paint::image(parts[k]->id(), at(left + r.x), at(top + r.y), at(r.width), at(r.height), 0, 1));
    }
  }
  c->set_render_target(target);
  c->restore();
  return out;
}

}  // namespace i_tarno_renderer_glcanvas
