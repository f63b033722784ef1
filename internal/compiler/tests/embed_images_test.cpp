// Images embedded as textures: decoding at the build's scale within the
// pixel budget, and the visible part cut out in the most compact format,
// checked byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "compiler/passes/embed_images.h"

namespace i_tarno_compiler::testing {
namespace {

using namespace passes::embed_images;
using i_tarno_common::OwnedStaticTextures;
using i_tarno_common::PixelRect;
using i_tarno_common::PixelSize;
using i_tarno_common::TexturePixelFormat;
using Pixel = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

RgbaImage filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  RgbaImage image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

void set(RgbaImage& image, std::uint32_t x, std::uint32_t y, Pixel pixel) {
  std::copy(pixel.begin(), pixel.end(), image.pixels.begin() + (std::size_t{y} * image.width + x) * 4);
}

constexpr Pixel kClear{0, 0, 0, 0};

struct TextureCase {
  const char* name;
  RgbaImage image;
  AlphaForm alpha;
  PixelRect rect;
  TexturePixelFormat format;
  std::uint32_t color;
  Bytes data;
};

RgbaImage with(RgbaImage image, std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, Pixel>> pixels) {
  for (const auto& [x, y, pixel] : pixels) set(image, x, y, pixel);
  return image;
}

TEST(Textures, VisiblePartInTheMostCompactFormat) {
  RgbaImage bordered = filled(10, 10, kClear);
  for (std::uint32_t y = 2; y < 8; ++y)
    for (std::uint32_t x = 2; x < 8; ++x) set(bordered, x, y, {10, 20, 30, 255});
  const TextureCase cases[] = {
      {"a 2-pixel border is cut; one opaque colour is an alpha map", bordered, AlphaForm::straight,
       {2, 2, 6, 6}, TexturePixelFormat::alpha_map, 0xFF0A141E, Bytes(36, 255)},
      {"colours within 2 of the first are one colour, the first's",
       with(filled(2, 1, {100, 100, 100, 255}), {{1, 0, {102, 98, 101, 128}}}), AlphaForm::straight,
       {0, 0, 2, 1}, TexturePixelFormat::alpha_map, 0xFF646464, {255, 128}},
      {"opaque colours are RGB", with(filled(2, 1, {1, 2, 3, 255}), {{1, 0, {200, 100, 50, 255}}}),
       AlphaForm::straight, {0, 0, 2, 1}, TexturePixelFormat::rgb, 0, {1, 2, 3, 200, 100, 50}},
      {"straight colours with alpha are premultiplied", with(filled(2, 1, {200, 100, 50, 128}), {{1, 0, {0, 0, 0, 255}}}),
       AlphaForm::straight, {0, 0, 2, 1}, TexturePixelFormat::rgba_premultiplied, 0, {100, 50, 25, 128, 0, 0, 0, 255}},
      {"premultiplied data is kept", with(filled(2, 1, {100, 50, 25, 128}), {{1, 0, {0, 0, 0, 255}}}),
       AlphaForm::premultiplied, {0, 0, 2, 1}, TexturePixelFormat::rgba_premultiplied, 0, {100, 50, 25, 128, 0, 0, 0, 255}},
      {"a premultiplied colour above its alpha recovers as 255", filled(1, 1, {200, 0, 90, 100}),
       AlphaForm::premultiplied, {0, 0, 1, 1}, TexturePixelFormat::alpha_map, 0xFFFF00E5, {100}},
      {"alpha 1 widens nothing but takes part in the colour test",
       with(filled(4, 1, kClear), {{0, 0, {9, 9, 9, 1}}, {1, 0, {50, 50, 50, 200}}, {2, 0, {250, 0, 0, 1}}, {3, 0, {50, 50, 50, 200}}}),
       AlphaForm::straight, {1, 0, 3, 1}, TexturePixelFormat::rgba_premultiplied, 0,
       {39, 39, 39, 200, 0, 0, 0, 1, 39, 39, 39, 200}},
      {"one visible row that is not the last is one row high",
       with(filled(3, 3, kClear), {{0, 1, {5, 5, 5, 255}}, {2, 1, {5, 5, 5, 255}}}), AlphaForm::straight,
       {0, 1, 3, 1}, TexturePixelFormat::alpha_map, 0xFF050505, {255, 0, 255}},
      {"one visible column is one column wide",
       with(filled(3, 3, kClear), {{1, 0, {5, 5, 5, 255}}, {1, 2, {5, 5, 5, 64}}}), AlphaForm::straight,
       {1, 0, 1, 3}, TexturePixelFormat::alpha_map, 0xFF050505, {255, 0, 64}},
      {"the last column alone", with(filled(3, 2, kClear), {{2, 1, {7, 7, 7, 255}}}), AlphaForm::straight,
       {2, 1, 1, 1}, TexturePixelFormat::alpha_map, 0xFF070707, {255}},
  };
  for (const TextureCase& test : cases) {
    SCOPED_TRACE(test.name);
    const OwnedStaticTextures textures = generate_texture(test.image, test.alpha, {3, 4});
    EXPECT_EQ(textures.size, (PixelSize{test.image.width, test.image.height}));
    EXPECT_EQ(textures.original_size, (PixelSize{3, 4}));
    ASSERT_EQ(textures.textures.size(), 1u);
    EXPECT_EQ(textures.textures[0].rect, test.rect);
    EXPECT_EQ(textures.textures[0].format, test.format);
    EXPECT_EQ(textures.textures[0].color, test.color);
    EXPECT_EQ(textures.textures[0].index, 0u);
    EXPECT_EQ(textures.data, test.data);
  }
}

TEST(Textures, NothingVisibleIsOneTransparentPixel) {
  const RgbaImage images[] = {filled(5, 3, {255, 255, 255, 1}), filled(0, 0, kClear), filled(4, 0, kClear)};
  for (const RgbaImage& image : images) {
    const OwnedStaticTextures textures = generate_texture(image, AlphaForm::straight, {9, 9});
    EXPECT_EQ(textures.size, (PixelSize{image.width, image.height}));
    EXPECT_EQ(textures.data, Bytes(4, 0));
    ASSERT_EQ(textures.textures.size(), 1u);
    EXPECT_EQ(textures.textures[0].rect, (PixelRect{0, 0, 1, 1}));
    EXPECT_EQ(textures.textures[0].format, TexturePixelFormat::rgba);
  }
}

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A farbfeld file: the simplest format the decoders read.
Bytes farbfeld(const RgbaImage& image) {
  Bytes out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put32(out, image.width);
  put32(out, image.height);
  for (std::uint8_t channel : image.pixels) out.insert(out.end(), {channel, channel});
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void chunk(Bytes& out, const char* type, const Bytes& payload) {
  put32(out, static_cast<std::uint32_t>(payload.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A PNG whose header claims a size; its pixel data is never reached.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk(out, "IEND", {});
  return out;
}

TEST(ImageLoading, RasterImagesShrinkBelowScaleOneAndNeverGrow) {
  const Bytes file = farbfeld(filled(101, 51, {200, 40, 10, 255}));
  const std::pair<float, PixelSize> cases[] = {{1.0f, {101, 51}}, {2.0f, {101, 51}}, {0.5f, {50, 25}}};
  for (auto [scale, size] : cases) {
    auto loaded = load_image_from_bytes(file, "ff", nullptr, scale);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ((PixelSize{loaded->image.width, loaded->image.height}), size) << scale;
    EXPECT_EQ(loaded->unscaled_size, (PixelSize{101, 51}));
    EXPECT_EQ(loaded->alpha, AlphaForm::straight);
    // One colour stays that colour however it is filtered.
    EXPECT_EQ(generate_texture(loaded->image, loaded->alpha, loaded->unscaled_size).textures[0].color, 0xFFC8280Au);
  }
}

TEST(ImageLoading, ShrinkingAddsNoColourFromTransparentPixels) {
  RgbaImage image = filled(8, 8, {0, 0, 0, 0});
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) set(image, x, y, {255, 0, 0, 255});
  const RgbaImage small = gaussian_resize(image, 4, 4);
  ASSERT_EQ(small.pixels.size(), 64u);
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* pixel = &small.pixels[i * 4];
    if (pixel[3] == 0) continue;
    EXPECT_EQ((Pixel{pixel[0], pixel[1], pixel[2], 255}), (Pixel{255, 0, 0, 255})) << i;
  }
  // The edge between the halves is soft, the far sides are not.
  EXPECT_EQ(small.pixels[3], 255);
  EXPECT_GT(small.pixels[1 * 4 + 3], small.pixels[2 * 4 + 3]);
  EXPECT_LE(small.pixels[3 * 4 + 3], 1);
}

TEST(ImageLoading, SizesOverTheBudgetAreRefusedBeforeDecoding) {
  EXPECT_TRUE(check_image_size(std::uint64_t{1} << 13, std::uint64_t{1} << 13));
  EXPECT_FALSE(check_image_size((std::uint64_t{1} << 13) + 1, std::uint64_t{1} << 13));
  EXPECT_FALSE(check_image_size(std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()));
  EXPECT_TRUE(check_image_size(0, std::numeric_limits<std::uint64_t>::max()));

  auto refused = load_image_from_bytes(png_header(9000, 9000), "png", nullptr, 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("9000×9000"), std::string::npos) << refused.error();
}

TEST(ImageLoading, TheFormatComesFromTheBytesAndDecodingErrorsAreText) {
  const Bytes file = farbfeld(filled(2, 2, {1, 2, 3, 255}));
  EXPECT_TRUE(load_image_from_bytes(file, "SVG", nullptr, 1.0f));
  EXPECT_TRUE(load_image_from_bytes(file, "", nullptr, 1.0f));
  auto unknown = load_image_from_bytes(Bytes{'n', 'o', 'p', 'e'}, "png", nullptr, 1.0f);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The image format could not be determined");
  Bytes truncated = file;
  truncated.resize(20);
  EXPECT_FALSE(load_image_from_bytes(truncated, "", nullptr, 1.0f));
}

TEST(ImageLoading, ScalesBecomeSizesSaturating) {
  const std::pair<double, std::uint32_t> cases[] = {
      {2.9, 2}, {-3.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e20, 4294967295u}, {0.0, 0}};
  for (auto [value, size] : cases) EXPECT_EQ(to_size(value), size) << value;
}

}  // namespace
}  // namespace i_tarno_compiler::testing
