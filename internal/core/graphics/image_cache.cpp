#include "core/graphics/image_cache.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

SharedRgba8Buffer rgba_image_to_premultiplied(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> bytes) {
  SharedRgba8Buffer buffer = SharedRgba8Buffer::clone_from_slice(bytes, width, height);
  premultiply_in_place(buffer.data.make_mut_slice());
  return buffer;
}

void premultiply_in_place(std::span<Rgba8Pixel> pixels) {
  auto scalar = [](Rgba8Pixel& pixel) {
    if (pixel.a == 255) return;
    auto scale = [a = std::uint32_t{pixel.a}](std::uint8_t channel) {
      return static_cast<std::uint8_t>((channel * a * 257 + 32896) >> 16);
    };
    pixel.r = scale(pixel.r);
    pixel.g = scale(pixel.g);
    pixel.b = scale(pixel.b);
  };
  // Last pixel first: a decoder has just written them, so the end is still in the cache.
  std::size_t left = pixels.size();
#if defined(__SSE2__)
  for (; left % 4 != 0; --left) scalar(pixels[left - 1]);
  // Four pixels at a time in 16-bit lanes: with t = channel × alpha + 128, (t + t / 256) / 256
  // is the same rounding for every channel and alpha, and at alpha 255 it leaves the
  // channel as it is.
  auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  auto two_pixels = [&](__m128i lanes) {
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(lanes, alpha), half);
    __m128i scaled = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    return _mm_or_si128(_mm_and_si128(alpha_lanes, lanes), _mm_andnot_si128(alpha_lanes, scaled));
  };
  for (; left != 0; left -= 4) {
    auto* at = reinterpret_cast<__m128i*>(bytes + (left - 4) * 4);
    __m128i four = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_packus_epi16(two_pixels(_mm_unpacklo_epi8(four, zero)),
                                          two_pixels(_mm_unpackhi_epi8(four, zero))));
  }
#endif
  for (; left != 0; --left) scalar(pixels[left - 1]);
}

namespace {

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t buffer_weight(const SharedImageBuffer& buffer) {
  IntSize size = buffer.size();
  return std::size_t{size.width} * size.height * buffer.bytes_per_pixel();
}

}  // namespace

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

std::optional<ImageInner> ImageCache::lookup(const ImageCacheKey& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->image;
}

void ImageCache::evict(std::list<Entry>::iterator entry) {
  total_weight_ -= entry->weight;
  entries_.erase(entry->key);
  order_.erase(entry);
}

void ImageCache::put(const ImageCacheKey& key, ImageInner image) {
  std::size_t weight = image_weight_in_bytes(image);
  if (weight >= capacity) return;
  if (auto found = entries_.find(key); found != entries_.end()) evict(found->second);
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
