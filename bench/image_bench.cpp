// Costs of the image values: a cache hit, and premultiplying a decoded frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/graphics/image_cache.h"

using namespace i_tarno_core::graphics;

static void BM_ImageCacheHit(benchmark::State& state) {
  ImageCacheKey key = ImageCacheKey::from_path({"/images/picture-with-a-long-name.png", 1700000000, 5, 12345});
  with_image_cache([&](ImageCache& cache) {
    cache.put(key, ImageInner::embedded(key, SharedImageBuffer::rgba8(SharedRgba8Buffer::make(64, 64))));
  });
  for (auto _ : state) {
    auto hit = with_image_cache([&](ImageCache& cache) { return cache.lookup(key); });
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_ImageCacheHit);

static void BM_Premultiply1920x1080(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(1920 * 1080 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) benchmark::DoNotOptimize(rgba_image_to_premultiplied(1920, 1080, bytes));
}
BENCHMARK(BM_Premultiply1920x1080)->Unit(benchmark::kMillisecond);
