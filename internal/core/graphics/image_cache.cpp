/*
 * Keeps decoded images in a list ordered by use, with a hash map pointing into it and a running
 * total of weights. `put` weighs an image and files it either there or, when it alone would fill
 * the budget, in the separate `shown_` map. `lookup` searches `shown_` first, after dropping what
 * nobody else holds. Each thread has its own instance, lent out through a borrow and release pair
 * that guards it with a flag.
 */
#include "core/graphics/image_cache.h"

#include <cstring>
#include <limits>

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

namespace {

// `max - b` cannot wrap, so the test itself is free of overflow.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t buffer_weight(const SharedImageBuffer& buffer) {
  IntSize size = buffer.size();
  return std::size_t{size.width} * size.height * buffer.bytes_per_pixel();
}

}  // namespace

// Kinds weighing 0 still cost the cache one unit per entry in `put`. The nine-slice recursion ends
// after one step because its inner image is never nine-slice.
std::size_t image_weight_in_bytes(const ImageInner& image) {
  switch (image.kind()) {
    case ImageInnerKind::none:
    case ImageInnerKind::borrowed_opengl_texture:
    case ImageInnerKind::static_textures: return 0;
    case ImageInnerKind::embedded_image: return buffer_weight(image.as_embedded()->buffer);
    case ImageInnerKind::svg: return image.as_svg()->cache_weight;
    case ImageInnerKind::backend_storage: {
      IntSize size = image.shared_object()->size();
      return static_cast<std::uint32_t>(size.width * size.height);
    }
    case ImageInnerKind::nine_slice: return image_weight_in_bytes(image.as_nine_slice()->image);
    case ImageInnerKind::animated_image: {
      const AnimatedImage& animation = *image.as_animated();
      std::size_t data = animation.data.is_static() ? 0 : animation.data.bytes().size();
      return saturating_add(data, buffer_weight(animation.frame));
    }
  }
  return 0;
}

namespace {

// Whether anything but the cache holds the image's pixels or object.
bool held_elsewhere(const ImageInner& image) {
  // The cache's own reference accounts for a count of 1, so only a higher count means another
  // holder.
  if (const EmbeddedImage* embedded = image.as_embedded()) {
    if (const SharedRgb8Buffer* rgb = embedded->buffer.as_rgb8()) return rgb->data.use_count() > 1;
    if (const SharedRgba8Buffer* rgba = embedded->buffer.as_rgba8()) return rgba->data.use_count() > 1;
    return false;
  }
  if (const OpaqueImageRc* object = image.shared_object()) return object->strong_count() > 1;
  return false;
}

}  // namespace

void ImageCache::release_unshown() {
  std::erase_if(shown_, [](const auto& entry) { return !held_elsewhere(entry.second); });
}

std::optional<ImageInner> ImageCache::lookup(const ImageCacheKey& key) {
  if (!shown_.empty()) {
    release_unshown();
    if (auto shown = shown_.find(key); shown != shown_.end()) return shown->second;
  }
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // Splicing relinks the node without moving it, so the iterators in `entries_` stay valid.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->image;
}

// The list node goes last, since its weight and key are still read from it.
void ImageCache::evict(std::list<Entry>::iterator entry) {
  total_weight_ -= entry->weight;
  entries_.erase(entry->key);
  order_.erase(entry);
}

void ImageCache::put(const ImageCacheKey& key, ImageInner image) {
  std::size_t weight = image_weight_in_bytes(image);
  release_unshown();
  // The old entry goes even when the new image is too heavy, so a key is never in both maps.
  if (auto found = entries_.find(key); found != entries_.end()) evict(found->second);
  if (weight >= capacity) {
    // Held by the caller, who is about to show it.
    shown_.insert_or_assign(key, std::move(image));
    return;
  }
  // The loop below charges one unit per entry, newcomer included: two entries of 2,000,000 and a
  // new weight of 1,242,877 give 5,242,880, which reaches the capacity and evicts the last entry.
  shown_.erase(key);
  while (!order_.empty() && entries_.size() + 1 + total_weight_ + weight >= capacity) evict(std::prev(order_.end()));
  order_.push_front({key, std::move(image), weight});
  entries_.emplace(key, order_.begin());
  total_weight_ += weight;
}

namespace detail {
namespace {
struct ThreadCache {
  ImageCache cache;
  bool borrowed = false;
};
ThreadCache& thread_cache() {
  thread_local ThreadCache instance;
  return instance;
}
}  // namespace

ImageCache& borrow_image_cache() {
  ThreadCache& cache = thread_cache();
  if (cache.borrowed) i_tarno_common::internal_error("the image cache is already borrowed");
  cache.borrowed = true;
  return cache.cache;
}

void release_image_cache() { thread_cache().borrowed = false; }
}  // namespace detail

}  // namespace i_tarno_core::graphics
