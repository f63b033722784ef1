// SVG images rasterised by earlier frames, by document, drawn size and the part of the
// drawing seen: an unchanged drawing is rasterised once rather than at every repaint
// over it, and a drawing far larger than the window only where it shows. The pixels kept are
// bounded in bytes; the least recently drawn go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/graphics/image.h"
#include "core/graphics/svg.h"

namespace i_tarno_renderer_software {

class SvgRasterCache {
 public:
  static constexpr std::size_t default_max_bytes = 64u * 1024 * 1024;

  explicit SvgRasterCache(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

  // The pixels of `image` (an SVG) at `size`, rasterised only when not kept; none when
  // it cannot be drawn. A rasterisation larger than the whole bound is not kept.
  std::optional<i_tarno_core::graphics::SharedImageBuffer> render(const i_tarno_core::graphics::ImageInner& image,
                                                                   i_tarno_core::graphics::IntSize size);
  // The pixels of `part` of what `render` gives for `size`, rasterised alone when not
  // kept.
  std::optional<i_tarno_core::graphics::SharedImageBuffer> render_part(const i_tarno_core::graphics::ImageInner& image,
                                                                        i_tarno_core::graphics::IntSize size,
                                                                        i_tarno_core::graphics::SvgRasterPart part);

  std::size_t bytes() const { return bytes_; }
  std::size_t entries() const { return entries_.size(); }
  // Rasterisations made since the cache was made.
  std::uint64_t rasterised() const { return rasterised_; }

 private:
  struct Key {
    const void* document;
    std::uint32_t width, height;
    std::uint32_t part_x, part_y, part_width, part_height;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::size_t h = std::hash<const void*>()(key.document);
      h ^= (std::size_t{key.width} * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
      h ^= (std::size_t{key.height} * 0xC2B2AE3D27D4EB4Full) + (h << 6) + (h >> 2);
      for (std::uint32_t v : {key.part_x, key.part_y, key.part_width, key.part_height})
        h ^= (std::size_t{v} * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
      return h;
    }
  };
  struct Entry {
    Key key;
    // Tells a document gone, whose address a new one may take.
    std::weak_ptr<const void> document;
    i_tarno_core::graphics::SharedImageBuffer pixels;
    std::size_t bytes;
  };
  void erase(std::list<Entry>::iterator entry);
  std::optional<i_tarno_core::graphics::SharedImageBuffer> lookup(
      const i_tarno_core::graphics::ImageInner& image, const Key& key,
      const std::function<std::optional<i_tarno_core::graphics::SharedImageBuffer>()>& rasterise);

  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::uint64_t rasterised_ = 0;
  // Most recently drawn first.
  std::list<Entry> entries_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> by_key_;
};

}  // namespace i_tarno_renderer_software
