// The image cache's weights and least-recently-used budget.
#include <gtest/gtest.h>

#include <vector>

#include "core/graphics/image_cache.h"

namespace i_tarno_core::graphics {
namespace {

ImageInner rgba_image(std::uint32_t width, std::uint32_t height) {
  return ImageInner::embedded({}, SharedImageBuffer::rgba8(SharedRgba8Buffer::make(width, height)));
}

ImageCacheKey key(std::string_view path) { return ImageCacheKey::from_path({path, 1, 0, 0}); }

TEST(ImageCache, Weights) {
  static const std::uint8_t compiled[] = {1, 2, 3};
  struct Case {
    const char* name;
    ImageInner image;
    std::size_t weight;
  };
  const Case cases[] = {
      {"none", ImageInner(), 0},
      {"rgb", ImageInner::embedded({}, SharedImageBuffer::rgb8(SharedRgb8Buffer::make(4, 2))), 24},
      {"rgba", rgba_image(4, 2), 32},
      {"nine-slice", ImageInner::nine_slice(rgba_image(4, 2), {1, 1, 1, 1}), 32},
      {"svg", ImageInner::svg({{1, 1, nullptr}, {}, 9000, {}}), 9000},
      {"animated, shared bytes",
       ImageInner::animated({SharedImageBuffer::rgba8_premultiplied(SharedRgba8Buffer::make(2, 2)),
                             EncodedData::shared(SharedVector<std::uint8_t>{1, 2, 3, 4, 5}),
                             0,
                             AnimationFormat::gif,
                             {}}),
       21},
      {"animated, compiled bytes",
       ImageInner::animated({SharedImageBuffer::rgb8(SharedRgb8Buffer::make(2, 2)),
                             EncodedData::from_static(compiled),
                             0,
                             AnimationFormat::png,
                             {}}),
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(image_weight_in_bytes(c.image), c.weight);
  }
}

TEST(ImageCache, LeastRecentlyUsedUnderTheBudget) {
  ImageCache cache;
  // 1 MiB each: four fit below 5 MiB with their counts, a fifth pushes the oldest out.
  for (const char* name : {"a", "b", "c", "d"}) cache.put(key(name), rgba_image(512, 512));
  EXPECT_EQ(cache.size(), 4u);
  ASSERT_TRUE(cache.lookup(key("a")));
  cache.put(key("e"), rgba_image(512, 512));
  EXPECT_TRUE(cache.lookup(key("a")));
  EXPECT_FALSE(cache.lookup(key("b")));
  EXPECT_LT(cache.size() + cache.total_weight(), ImageCache::capacity);
  // Too heavy for the whole cache: handed back, never stored.
  cache.put(key("huge"), rgba_image(1280, 1024));
  EXPECT_FALSE(cache.lookup(key("huge")));
  // An equal key replaces its entry.
  ImageInner replacement = rgba_image(1, 1);
  cache.put(key("a"), replacement);
  EXPECT_EQ(cache.lookup(key("a")), replacement);
}

// An image too heavy for the budget is found again while it is shown, so it is decoded
// once; once nothing but the cache holds it, it goes.
TEST(ImageCache, AHeavyImageStaysWhileItIsShown) {
  ImageCache cache;
  std::optional<ImageInner> shown = rgba_image(1280, 1024);
  cache.put(key("huge"), *shown);
  std::optional<ImageInner> again = cache.lookup(key("huge"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *shown) << "the same pixels, not a new decoding";
  EXPECT_EQ(cache.total_weight(), 0u) << "outside the budget";
  // Small images come and go beside it.
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) cache.put(key(name), rgba_image(512, 512));
  EXPECT_TRUE(cache.lookup(key("huge")));
  again.reset();
  shown.reset();
  EXPECT_FALSE(cache.lookup(key("huge")));
  EXPECT_EQ(cache.shown_count(), 0u);
  // A small image put under the same key takes its place in the budget.
  cache.put(key("huge"), rgba_image(1, 1));
  EXPECT_EQ(cache.lookup(key("huge"))->size(), (IntSize{1, 1}));
}

TEST(ImageCache, TheThreadsCacheIsBorrowedExclusively) {
  with_image_cache([](ImageCache& cache) { cache.put(key("x"), rgba_image(1, 1)); });
  EXPECT_TRUE(with_image_cache([](ImageCache& cache) { return cache.lookup(key("x")).has_value(); }));
  EXPECT_DEATH(with_image_cache([](ImageCache&) { with_image_cache([](ImageCache&) {}); }),
               "the image cache is already borrowed");
}

}  // namespace
}  // namespace i_tarno_core::graphics
