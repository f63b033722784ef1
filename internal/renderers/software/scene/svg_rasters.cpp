#include "renderers/software/scene/svg_rasters.h"

#include "core/graphics/image_fit.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::ImageInner;
using i_tarno_core::graphics::IntSize;
using i_tarno_core::graphics::SharedImageBuffer;

void SvgRasterCache::erase(std::list<Entry>::iterator entry) {
  bytes_ -= entry->bytes;
  by_key_.erase(entry->key);
  entries_.erase(entry);
}

std::optional<SharedImageBuffer> SvgRasterCache::render(const ImageInner& image, IntSize size) {
  const i_tarno_core::graphics::ParsedSVG* svg = image.as_svg();
  if (svg == nullptr) return i_tarno_core::graphics::render_to_buffer(image, size);
  const Key key{svg->svg_tree.handle.get(), size.width, size.height};
  if (auto found = by_key_.find(key); found != by_key_.end()) {
    if (found->second->document.lock() == svg->svg_tree.handle) {
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->pixels;
    }
    erase(found->second);
  }
  std::optional<SharedImageBuffer> pixels = i_tarno_core::graphics::render_to_buffer(image, size);
  ++rasterised_;
  if (!pixels) return pixels;
  const std::size_t bytes = pixels->as_bytes().size();
  if (bytes > max_bytes_) return pixels;
  while (!entries_.empty() && bytes_ + bytes > max_bytes_) erase(std::prev(entries_.end()));
  entries_.push_front({key, svg->svg_tree.handle, *pixels, bytes});
  by_key_.emplace(key, entries_.begin());
  bytes_ += bytes;
  return pixels;
}

}  // namespace i_tarno_renderer_software
