/*
 * Both ways of drawing an SVG build a key and a rasterising callback for one shared lookup, which
 * returns kept pixels or runs the callback and stores its result. A list orders the entries by use
 * and a map holds iterators into it, so a hit needs no list search. List, map and byte total must
 * change together.
 */
#include "renderers/software/scene/svg_rasters.h"

#include "core/graphics/image_fit.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::ImageInner;
using i_tarno_core::graphics::IntSize;
using i_tarno_core::graphics::SharedImageBuffer;

void SvgRasterCache::erase(std::list<Entry>::iterator entry) {
  bytes_ -= entry->bytes;
  // The key is read from the list node, so the node must go last.
  by_key_.erase(entry->key);
  entries_.erase(entry);
}

std::optional<SharedImageBuffer> SvgRasterCache::render(const ImageInner& image, IntSize size) {
  const i_tarno_core::graphics::ParsedSVG* svg = image.as_svg();
  if (svg == nullptr) return i_tarno_core::graphics::render_to_buffer(image, size);
  // Zero part sizes mark the whole drawing; `render_part` turns empty parts away, so the two never
  // share a key.
  return lookup(image, {svg->svg_tree.handle.get(), size.width, size.height, 0, 0, 0, 0},
                [&] { return i_tarno_core::graphics::render_to_buffer(image, size); });
}

std::optional<SharedImageBuffer> SvgRasterCache::render_part(const ImageInner& image, IntSize size,
                                                             i_tarno_core::graphics::SvgRasterPart part) {
  const i_tarno_core::graphics::ParsedSVG* svg = image.as_svg();
  if (svg == nullptr || part.width == 0 || part.height == 0) return std::nullopt;
  return lookup(image, {svg->svg_tree.handle.get(), size.width, size.height, part.x, part.y, part.width, part.height},
                [&]() -> std::optional<SharedImageBuffer> {
                  auto pixels = i_tarno_core::graphics::render_svg_part(*svg, size, part);
                  if (!pixels) return std::nullopt;
                  return std::move(*pixels);
                });
}

std::optional<SharedImageBuffer> SvgRasterCache::lookup(
    const ImageInner& image, const Key& key, const std::function<std::optional<SharedImageBuffer>()>& rasterise) {
  const std::shared_ptr<const void>& handle = image.as_svg()->svg_tree.handle;
  if (auto found = by_key_.find(key); found != by_key_.end()) {
    if (found->second->document.lock() == handle) {
      // Splicing relinks the node without invalidating the iterator held in the map.
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->pixels;
    }
    erase(found->second);
  }
  std::optional<SharedImageBuffer> pixels = rasterise();
  // Failed attempts count too, and are retried at the next call since nothing is stored.
  ++rasterised_;
  if (!pixels) return pixels;
  const std::size_t bytes = pixels->as_bytes().size();
  // Tested before evicting, so an oversized result doesn't empty the cache. With a bound of 64, 60
  // held and 10 new, entries leave from the back until at most 54 remain.
  if (bytes > max_bytes_) return pixels;
  while (!entries_.empty() && bytes_ + bytes > max_bytes_) erase(std::prev(entries_.end()));
  entries_.push_front({key, handle, *pixels, bytes});
  by_key_.emplace(key, entries_.begin());
  bytes_ += bytes;
  return pixels;
}

}  // namespace i_tarno_renderer_software
