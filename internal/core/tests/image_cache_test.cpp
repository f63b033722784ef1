// The image cache's weights and least-recently-used budget, and premultiplying.
#include <gtest/gtest.h>

#include <vector>

#include "core/graphics/image_cache.h"

namespace i_tarno_core::graphics {
namespace {

ImageInner rgba(std::uint32_t width, std::uint32_t height) {
  return ImageInner::embedded({}, SharedImageBuffer::rgba8(SharedRgba8Buffer::make(width, height)));
}

ImageCacheKey key(std::string_view path) { return ImageCacheKey::from_path({path, 1, 0, 0}); }

TEST(ImageCache, Premultiplying) {
  struct Case {
    Rgba8Pixel in, out;
  };
  const Case cases[] = {
      {{255, 128, 0, 255}, {255, 128, 0, 255}},
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      {{255, 1, 100, 0}, {0, 0, 0, 0}},
      {{200, 101, 3, 51}, {40, 20, 1, 51}},
  };
  for (const Case& c : cases) {
    const std::uint8_t bytes[] = {c.in.r, c.in.g, c.in.b, c.in.a};
    EXPECT_EQ(rgba_image_to_premultiplied(1, 1, bytes).data[0], c.out);
  }
}

// Every channel value against every alpha, in a row whose length leaves a partial group of
// pixels at the end, against the rounding written out: round(channel × alpha ÷ 255), which
// never lands on a half.
TEST(ImageCache, PremultiplyingEveryChannelAndAlpha) {
  const std::uint32_t width = 256 * 256 + 3;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < width; ++i) {
    std::uint8_t channel = static_cast<std::uint8_t>(i % 256), alpha = static_cast<std::uint8_t>(i / 256 % 256);
    bytes.insert(bytes.end(), {channel, static_cast<std::uint8_t>(255 - channel), static_cast<std::uint8_t>(channel * 7), alpha});
  }
  SharedRgba8Buffer buffer = rgba_image_to_premultiplied(width, 1, bytes);
  auto expected = [](std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((2 * channel * alpha + 255) / 510);
  };
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint8_t* in = &bytes[i * 4];
    Rgba8Pixel out{expected(in[0], in[3]), expected(in[1], in[3]), expected(in[2], in[3]), in[3]};
    ASSERT_EQ(buffer.data[i], out) << "pixel " << i;
  }
}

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
      {"rgba", rgba(4, 2), 32},
      {"nine-slice", ImageInner::nine_slice(rgba(4, 2), {1, 1, 1, 1}), 32},
      {"svg", ImageInner::svg({{1, 1, nullptr}, {}, 9000}), 9000},
      {"animated, shared bytes",
       ImageInner::animated({SharedImageBuffer::rgba8_premultiplied(SharedRgba8Buffer::make(2, 2)),
                             EncodedData::shared(sharedvector::SharedVector<std::uint8_t>{1, 2, 3, 4, 5}), 0,
                             AnimationFormat::gif, {}}),
       21},
      {"animated, compiled bytes",
       ImageInner::animated({SharedImageBuffer::rgb8(SharedRgb8Buffer::make(2, 2)), EncodedData::from_static(compiled), 0,
                             AnimationFormat::png, {}}),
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
  for (const char* name : {"a", "b", "c", "d"}) cache.put(key(name), rgba(512, 512));
  EXPECT_EQ(cache.size(), 4u);
  ASSERT_TRUE(cache.lookup(key("a")));
  cache.put(key("e"), rgba(512, 512));
  EXPECT_TRUE(cache.lookup(key("a")));
  EXPECT_FALSE(cache.lookup(key("b")));
  EXPECT_LT(cache.size() + cache.total_weight(), ImageCache::capacity);
  // Too heavy for the whole cache: handed back, never stored.
  cache.put(key("huge"), rgba(1280, 1024));
  EXPECT_FALSE(cache.lookup(key("huge")));
  // An equal key replaces its entry.
  ImageInner replacement = rgba(1, 1);
  cache.put(key("a"), replacement);
  EXPECT_EQ(cache.lookup(key("a")), replacement);
}

TEST(ImageCache, TheThreadsCacheIsBorrowedExclusively) {
  with_image_cache([](ImageCache& cache) { cache.put(key("x"), rgba(1, 1)); });
  EXPECT_TRUE(with_image_cache([](ImageCache& cache) { return cache.lookup(key("x")).has_value(); }));
  EXPECT_DEATH(with_image_cache([](ImageCache&) { with_image_cache([](ImageCache&) {}); }),
               "the image cache is already borrowed");
}

}  // namespace
}  // namespace i_tarno_core::graphics
