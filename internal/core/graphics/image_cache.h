// The image cache: a weighted least-recently-used map from where an image came from to the
// decoded image, under a 5 MiB budget, so that a file shown in many places is decoded once;
// images too heavy for the budget are found again while something outside the cache still
// holds them, so a large image is decoded once while it is shown.
//
// One cache per thread; every access borrows it for its whole duration, and a nested
// access stops the program. Keys are hashed with the process's seeded hash, which never
// decides anything visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/graphics/image.h"

namespace i_tarno_core::graphics {

// What one cached image costs the cache's budget.
std::size_t image_weight_in_bytes(const ImageInner& image);

class ImageCache {
 public:
  static constexpr std::size_t capacity = 0x500000;

  // The image, made the most recently used; none when absent.
  std::optional<ImageInner> lookup(const ImageCacheKey& key);
  // Stores `image` as the most recently used, evicting the least recently used entries
  // until entries plus weights stay below the capacity. An image too heavy for the whole
  // cache is kept apart, outside the budget, only as long as it is held elsewhere too.
  void put(const ImageCacheKey& key, ImageInner image);

  std::size_t size() const { return entries_.size(); }
  std::size_t total_weight() const { return total_weight_; }
  // The heavy images kept apart, those no longer held elsewhere included until the next
  // lookup or put lets them go.
  std::size_t shown_count() const { return shown_.size(); }

 private:
  struct Entry {
    ImageCacheKey key;
    ImageInner image;
    std::size_t weight;
  };
  void evict(std::list<Entry>::iterator entry);
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<ImageCacheKey, std::list<Entry>::iterator, ImageCacheKeyHash> entries_;
  std::size_t total_weight_ = 0;
  void release_unshown();
  // Few: each holds over 5 MiB that something shows.
  std::unordered_map<ImageCacheKey, ImageInner, ImageCacheKeyHash> shown_;
};

// The thread's cache, borrowed for the duration of `use`.
template <class F>
decltype(auto) with_image_cache(F&& use);

namespace detail {
ImageCache& borrow_image_cache();
void release_image_cache();
}  // namespace detail

template <class F>
decltype(auto) with_image_cache(F&& use) {
  struct Release {
    ~Release() { detail::release_image_cache(); }
  } release;
  return use(detail::borrow_image_cache());
}

}  // namespace i_tarno_core::graphics
