// Images embedded as textures: decoding at the build's scale within the
// pixel budget, and the visible part cut out in the most compact format,
// checked byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/embed_images.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/test_directory.h"
#include "helpers/testing/gzip.h"

namespace i_tarno_compiler::testing {
namespace {

using i_tarno_common::OwnedStaticTextures;
using i_tarno_common::PixelRect;
using i_tarno_common::PixelSize;
using i_tarno_common::TexturePixelFormat;
using passes::AlphaForm;
using passes::check_image_size;
using passes::extension_of;
using passes::gaussian_resize;
using passes::generate_texture;
using passes::is_animated;
using passes::load_image_from_bytes;
using passes::RgbaImage;
using passes::to_size;
using Pixel = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

// Pixels are RGBA bytes, row after row. With a width or height of zero the pixel list stays empty
// while both dimensions are kept, which the tests of empty images rely on.
RgbaImage filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  RgbaImage image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

// The byte offset is (y * width + x) * 4, so (2, 2) in an image 10 wide starts at byte 88. Both
// coordinates must lie inside the image: an x past the width would land in the next row.
void set(RgbaImage& image, std::uint32_t x, std::uint32_t y, Pixel pixel) {
  std::copy(pixel.begin(), pixel.end(), image.pixels.begin() + (std::size_t{y} * image.width + x) * 4);
}

constexpr Pixel kClear{0, 0, 0, 0};

// One input and the single texture expected from it. `color` is 0xAARRGGBB and is 0 for the
// formats that carry their own colours. `data` covers only `rect`, with one byte per pixel for an
// alpha map, three for RGB and four for premultiplied RGBA.
struct TextureCase {
  const char* name;
  RgbaImage image;
  AlphaForm alpha;
  PixelRect rect;
  TexturePixelFormat format;
  std::uint32_t color;
  Bytes data;
};

// Works on its own copy of the image and applies the entries in order, so a later entry for the
// same place wins.
RgbaImage with(RgbaImage image, std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, Pixel>> pixels) {
  for (const auto& [x, y, pixel] : pixels) set(image, x, y, pixel);
  return image;
}

TEST(Textures, VisiblePartInTheMostCompactFormat) {
  RgbaImage bordered = filled(10, 10, kClear);
  for (std::uint32_t y = 2; y < 8; ++y)
    for (std::uint32_t x = 2; x < 8; ++x) set(bordered, x, y, {10, 20, 30, 255});
  // Premultiplying drops the fraction: 200 * 128 / 255 gives 100, and 250 at alpha 1 gives 0.
  // Recovering a straight colour divides by alpha and stops at 255: at alpha 100, 200 would become
  // 510 and is held at 255, while 90 becomes 229, or 0xE5. Fully transparent pixels inside the
  // rectangle take no part in the colour test: black between two pixels of colour 5 differs by
  // more than 2, yet the result is still an alpha map.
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
    // No image in the table is 3 × 4, so an original size taken from the image instead of the
    // argument would show.
    const OwnedStaticTextures textures = generate_texture(test.image, test.alpha, {3, 4});
    // The size stays that of the whole image even when the rectangle is smaller, so the cut part
    // can still be placed within it.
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
  // White at alpha 1 counts as invisible, just like an image without pixels. The result is then a
  // 1 × 1 rectangle with four zero bytes, even where the reported size is 0 × 0, so the rectangle
  // may reach outside the size.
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

// Writes the most significant byte first, the order both PNG and farbfeld use: 9000 becomes 00 00
// 23 28.
void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A farbfeld file: the simplest format the decoders read.
Bytes farbfeld(const RgbaImage& image) {
  Bytes out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put32(out, image.width);
  put32(out, image.height);
  // Farbfeld channels are 16 bits wide. Writing a byte twice multiplies it by 257, so 0xC8 becomes
  // 0xC8C8 and 255 becomes 65535, and scaling back to 8 bits returns the exact value.
  for (std::uint8_t channel : image.pixels) out.insert(out.end(), {channel, channel});
  return out;
}

// The checksum PNG puts after each chunk, computed bit by bit without a table.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // `0u - (crc & 1)` is all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// `type` must have at least four characters, as exactly four are copied.
void chunk(Bytes& out, const char* type, const Bytes& payload) {
  put32(out, static_cast<std::uint32_t>(payload.size()));
  // Taken after the length is written, because the checksum covers the type and the payload but
  // not the length. Moving this up would make every chunk invalid.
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
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  // As long as the smallest data of that many pixels, which the decoders ask for before
  // they allocate; what it holds is never read.
  Bytes data = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  // For 9000 × 9000 this is 81000000 / 8000 = 10125 bytes. The maximum keeps the initial bytes
  // whole for small sizes, and the product is formed in 64 bits so that large claimed sizes do not
  // wrap.
  data.resize(std::max<std::size_t>(data.size(), std::uint64_t{width} * height / 8000));
  chunk(out, "IDAT", data);
  chunk(out, "IEND", {});
  return out;
}

TEST(ImageLoading, RasterImagesShrinkBelowScaleOneAndNeverGrow) {
  const Bytes file = farbfeld(filled(101, 51, {200, 40, 10, 255}));
  // Scaled sizes are cut, not rounded: half of 101 × 51 is 50.5 × 25.5 and becomes 50 × 25. At
  // scale 2 the raster image keeps its own size.
  const std::pair<float, PixelSize> cases[] = {{1.0f, {101, 51}}, {2.0f, {101, 51}}, {0.5f, {50, 25}}};
  for (auto [scale, size] : cases) {
    auto loaded = load_image_from_bytes(file, "ff", nullptr, scale);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ((PixelSize{loaded->image.width, loaded->image.height}), size) << scale;
    // The unscaled size is the one in the file at every scale, so the half-size image still
    // reports 101 × 51.
    EXPECT_EQ(loaded->unscaled_size, (PixelSize{101, 51}));
    EXPECT_EQ(loaded->alpha, AlphaForm::straight);
    // One colour stays that colour however it is filtered.
    EXPECT_EQ(generate_texture(loaded->image, loaded->alpha, loaded->unscaled_size).textures[0].color, 0xFFC8280Au);
  }
}

TEST(ImageLoading, ShrinkingAddsNoColourFromTransparentPixels) {
  // The right half is black as well as transparent. A filter that averaged colours without
  // weighting them by alpha would mix that black into the red at the edge and darken it.
  RgbaImage image = filled(8, 8, {0, 0, 0, 0});
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) set(image, x, y, {255, 0, 0, 255});
  const RgbaImage small = gaussian_resize(image, 4, 4);
  ASSERT_EQ(small.pixels.size(), 64u);
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* pixel = &small.pixels[i * 4];
    // A pixel with alpha 0 has no colour worth comparing.
    if (pixel[3] == 0) continue;
    // Alpha is replaced by 255 on both sides, so only the colour is compared. Alpha is checked
    // after the loop.
    EXPECT_EQ((Pixel{pixel[0], pixel[1], pixel[2], 255}), (Pixel{255, 0, 0, 255})) << i;
  }
  // The edge between the halves is soft, the far sides are not.
  EXPECT_EQ(small.pixels[3], 255);
  // In the first row, columns 1 and 2 are the two sides of the edge; offset 3 within a pixel is
  // its alpha.
  EXPECT_GT(small.pixels[1 * 4 + 3], small.pixels[2 * 4 + 3]);
  // Allows a trace of the filter's tail to reach the last column.
  EXPECT_LE(small.pixels[3 * 4 + 3], 1);
}

TEST(ImageLoading, SizesOverTheBudgetAreRefusedBeforeDecoding) {
  // 8192 × 8192 is 67108864 pixels, the whole budget, and is still accepted. One more column makes
  // 67117056 and is refused.
  EXPECT_TRUE(check_image_size(std::uint64_t{1} << 13, std::uint64_t{1} << 13));
  EXPECT_FALSE(check_image_size((std::uint64_t{1} << 13) + 1, std::uint64_t{1} << 13));
  // The largest 32-bit sizes multiply to just under 2^64. A product held in 32 bits would wrap to
  // 1 and pass.
  EXPECT_FALSE(check_image_size(std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()));
  // A zero side means no pixels at all, so the other side may be as large as it likes.
  EXPECT_TRUE(check_image_size(0, std::numeric_limits<std::uint64_t>::max()));

  auto refused = load_image_from_bytes(png_header(9000, 9000), "png", nullptr, 1.0f);
  ASSERT_FALSE(refused);
  // The message has to name the size from the header. A decoding failure would also leave the
  // result empty, so the refusal alone would not show which check caused it.
  EXPECT_NE(refused.error().find("9000×9000"), std::string::npos) << refused.error();
}

TEST(ImageLoading, TheFormatComesFromTheBytesAndDecodingErrorsAreText) {
  const Bytes file = farbfeld(filled(2, 2, {1, 2, 3, 255}));
  // A farbfeld file loads under a foreign extension and under none, because raster formats are
  // recognised by their leading bytes.
  EXPECT_TRUE(load_image_from_bytes(file, "SVG", nullptr, 1.0f));
  EXPECT_TRUE(load_image_from_bytes(file, "", nullptr, 1.0f));
  auto unknown = load_image_from_bytes(Bytes{'n', 'o', 'p', 'e'}, "png", nullptr, 1.0f);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The image format could not be determined");
  Bytes truncated = file;
  // The whole file has 48 bytes: 8 of signature, 8 of sizes and 4 pixels of 8 bytes. Twenty bytes
  // keep the header valid and end halfway through the first pixel, so the format is recognised but
  // decoding fails.
  truncated.resize(20);
  EXPECT_FALSE(load_image_from_bytes(truncated, "", nullptr, 1.0f));
}

// Wraps the bytes in a zlib stream with one uncompressed block. The block's length field has 16
// bits, low byte first, followed by its complement, so `raw` may hold at most 65535 bytes. A 3 × 2
// frame has 2 * (1 + 12) = 26 bytes, giving 1A 00 E5 FF.
Bytes zlib_stored(const Bytes& raw) {
  Bytes out = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(raw.size()), static_cast<std::uint8_t>(raw.size() >> 8),
               static_cast<std::uint8_t>(~raw.size()), static_cast<std::uint8_t>(~raw.size() >> 8)};
  out.insert(out.end(), raw.begin(), raw.end());
  // Adler-32 of the uncompressed bytes, which ends a zlib stream. `a` starts at 1 and both sums
  // stay below 65521, so the shift of `b` below fits in 32 bits.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, b << 16 | a);
  return out;
}

// Image data of `width` × `height` pixels of one RGBA colour, unfiltered.
Bytes frame_data(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each PNG row starts with its filter type, and 0 means the bytes are stored as they are.
    raw.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), pixel.begin(), pixel.end());
  }
  return zlib_stored(raw);
}

// An animated PNG of 3 × 2 pixels: the still image is its first frame, each
// later frame is a full-size `fdAT`; `declared` frames in its control chunk.
Bytes apng(std::uint32_t declared, std::vector<Bytes> later_frames, bool with_control = true) {
  // `declared` is written as given and is not compared with `later_frames`, so a test can build a
  // file that promises more frames than it holds.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, 3);
  put32(header, 2);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  if (with_control) {
    Bytes control;
    put32(control, declared);
    // Zero plays means the animation repeats without end.
    put32(control, 0);
    chunk(out, "acTL", control);
  }
  // One counter serves both `fcTL` and `fdAT`, as the format requires. With two frames, the first
  // `fcTL` gets 0, the second 1 and the `fdAT` 2, while `IDAT` carries no number.
  std::uint32_t sequence = 0;
  auto frame_control = [&] {
    Bytes payload;
    put32(payload, sequence++);
    // Width 3, height 2 and offset (0, 0): every frame covers the whole image.
    for (std::uint32_t value : {3u, 2u, 0u, 0u}) put32(payload, value);
    // The delay is the fraction 1/10 of a second as two 16-bit numbers. The last two zeros leave
    // the canvas as it is afterwards and overwrite it when drawing.
    payload.insert(payload.end(), {0, 1, 0, 10, 0, 0});
    chunk(out, "fcTL", payload);
  };
  // A frame control ahead of `IDAT` is what makes the still image the first frame of the
  // animation.
  if (with_control) frame_control();
  chunk(out, "IDAT", frame_data(3, 2, {255, 0, 0, 255}));
  for (const Bytes& frame : later_frames) {
    frame_control();
    // An `fdAT` payload is its sequence number followed by the same kind of compressed data an
    // `IDAT` holds.
    Bytes payload;
    put32(payload, sequence++);
    payload.insert(payload.end(), frame.begin(), frame.end());
    chunk(out, "fdAT", payload);
  }
  chunk(out, "IEND", {});
  return out;
}

TEST(ImageLoading, OnlyAPngWhoseFirstTwoFramesDecodeIsAnimated) {
  const Bytes blue = frame_data(3, 2, {0, 0, 255, 255});
  // The declared count alone is not enough, as a missing second frame and a damaged one both give
  // false. The damaged frame has a valid zlib header followed by a block of the reserved type, so
  // it fails only once it is decompressed.
  const struct {
    const char* name;
    Bytes bytes;
    bool animated;
  } cases[] = {
      {"two frames", apng(2, {blue}), true},
      {"three frames", apng(3, {blue, blue}), true},
      {"a still PNG", apng(1, {}, false), false},
      {"one frame declared and given", apng(1, {}), false},
      {"two declared, one given", apng(2, {}), false},
      {"a second frame that does not decode", apng(2, {Bytes{0x78, 0x01, 0xFF, 0x00}}), false},
      {"another format", farbfeld(filled(1, 1, kClear)), false},
  };
  for (const auto& test : cases) EXPECT_EQ(is_animated(test.bytes), test.animated) << test.name;

  // What is embedded is the still image.
  auto loaded = load_image_from_bytes(apng(2, {blue}), "png", nullptr, 1.0f);
  ASSERT_TRUE(loaded) << loaded.error();
  const OwnedStaticTextures textures = generate_texture(loaded->image, loaded->alpha, loaded->unscaled_size);
  // Red comes from `IDAT`. The later frame is blue and would give 0xFF0000FF.
  EXPECT_EQ(textures.textures[0].color, 0xFFFF0000u);
  EXPECT_EQ(textures.textures[0].rect, (PixelRect{0, 0, 3, 2}));
}

TEST(ImageLoading, ScalesBecomeSizesSaturating) {
  // The fraction is dropped, negative values and NaN become 0, and values too large for 32 bits
  // become the maximum. A plain cast of the last three kinds would be undefined behaviour in C++.
  const std::pair<double, std::uint32_t> cases[] = {
      {2.9, 2}, {-3.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e20, 4294967295u}, {0.0, 0}};
  for (auto [value, size] : cases) EXPECT_EQ(to_size(value), size) << value;
}

// Going through a string view leaves out the terminating zero of a literal, which would otherwise
// end up in the file contents.
Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

using tarno_testing::gzip;

// A 10 × 6 document with a half-transparent rectangle at (2, 1), 4 × 3.
constexpr const char* kBoxSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6">)"
    R"(<rect x="2" y="1" width="4" height="3" fill="#4080c0" fill-opacity="0.5"/></svg>)";

// Uses the same offset as `set`, so the coordinates must lie inside the image.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(ImageLoading, SvgIsDrawnAtTheScalePremultipliedAndCutToItsVisiblePart) {
  // Unlike raster images, an SVG grows with the scale. At 0.5 the rectangle's rows 1 to 4 become
  // 0.5 to 2, so row 0 is half covered and still visible: the rectangle starts at y 0 and is 2
  // high.
  const struct {
    float scale;
    PixelSize size;
    PixelRect visible;
  } cases[] = {
      {1.0f, {10, 6}, {2, 1, 4, 3}},
      {2.0f, {20, 12}, {4, 2, 8, 6}},
      {0.5f, {5, 3}, {1, 0, 2, 2}},
  };
  for (const auto& test : cases) {
    for (const char* extension : {"svg", "svgz"}) {
      // The string view makes this a comparison of text; two `const char*` would be compared by
      // address.
      const Bytes bytes = extension == std::string_view("svgz") ? gzip(text_bytes(kBoxSvg)) : text_bytes(kBoxSvg);
      auto loaded = load_image_from_bytes(bytes, extension, nullptr, test.scale);
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_EQ((PixelSize{loaded->image.width, loaded->image.height}), test.size) << test.scale;
      EXPECT_EQ(loaded->unscaled_size, (PixelSize{10, 6})) << test.scale;
      EXPECT_EQ(loaded->alpha, AlphaForm::premultiplied);
      ASSERT_EQ(loaded->image.pixels.size(), std::size_t{test.size.width} * test.size.height * 4);
      EXPECT_EQ(pixel_at(loaded->image, 0, 0), kClear) << test.scale;
      const OwnedStaticTextures textures = generate_texture(loaded->image, loaded->alpha, loaded->unscaled_size);
      EXPECT_EQ(textures.size, test.size) << test.scale;
      EXPECT_EQ(textures.original_size, (PixelSize{10, 6})) << test.scale;
      EXPECT_EQ(textures.textures.at(0).rect, test.visible) << test.scale;
      // At half scale the top row is only partly covered, so the rectangle no longer has the
      // single alpha that the checks below count on.
      if (test.scale < 1.0f) continue;
      // Inside the rectangle: the colour multiplied by one half, in R, G, B order.
      const std::uint32_t inside_x = test.visible.x + 1, inside_y = test.visible.y + 1;
      const Pixel inside = pixel_at(loaded->image, inside_x, inside_y);
      EXPECT_NEAR(inside[0], 0x40 / 2, 1) << test.scale;
      EXPECT_NEAR(inside[1], 0x80 / 2, 1) << test.scale;
      EXPECT_NEAR(inside[2], 0xc0 / 2, 1) << test.scale;
      EXPECT_NEAR(inside[3], 128, 1) << test.scale;
      // One colour under one alpha: an alpha map whose colour is the straight one.
      EXPECT_EQ(textures.textures[0].format, TexturePixelFormat::alpha_map) << test.scale;
      // Recovering the straight colour divides by an alpha of about one half, which doubles a
      // rounding error of 1 in the premultiplied value. Hence the tolerance of 2 below, against 1
      // above.
      const std::uint32_t color = textures.textures[0].color;
      EXPECT_EQ(color >> 24, 0xFFu) << test.scale;
      EXPECT_NEAR(static_cast<int>(color >> 16 & 0xFF), 0x40, 2) << test.scale;
      EXPECT_NEAR(static_cast<int>(color >> 8 & 0xFF), 0x80, 2) << test.scale;
      EXPECT_NEAR(static_cast<int>(color & 0xFF), 0xc0, 2) << test.scale;
    }
  }
}

TEST(ImageLoading, SvgFailuresNameTheFormat) {
  // The budget message is the same as for raster images and has no "svg: " in front, while the
  // other failures carry it. The first two bytes of the damaged document are the gzip signature,
  // which is how it comes to be treated as compressed.
  const struct {
    const char* name;
    Bytes bytes;
    std::string_view error_start;
  } cases[] = {
      {"not XML", text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\""), "svg: "},
      {"a damaged compressed document", Bytes{0x1f, 0x8b, 0x08, 0x00, 0x01}, "svg: the compressed document is damaged"},
      {"no size", text_bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="4"/>)"),
       "svg: an image of 0×4 pixels cannot be drawn"},
      {"over the budget", text_bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)"),
       "the image is 9000×9000 pixels, more than the 67108864 pixels an embedded image may have"},
  };
  for (const auto& test : cases) {
    auto loaded = load_image_from_bytes(test.bytes, "svg", nullptr, 1.0f);
    ASSERT_FALSE(loaded) << test.name;
    EXPECT_TRUE(loaded.error().starts_with(test.error_start)) << test.name << ": " << loaded.error();
    // "svg: " itself has five characters, so this demands some text after the prefix.
    EXPECT_GT(loaded.error().size(), 5u) << test.name;
  }
  // Only the lower-case extensions select SVG.
  auto upper = load_image_from_bytes(text_bytes(kBoxSvg), "SVG", nullptr, 1.0f);
  ASSERT_FALSE(upper);
  // Upper-case "SVG" goes the way of raster images, where the format is sought in the bytes, and
  // SVG text matches none.
  EXPECT_EQ(upper.error(), "The image format could not be determined");
}

TEST(ImageEmbedding, TheExtensionIsTheTextAfterTheLastDotOfTheName) {
  // A dot that begins or ends the name gives no extension. The case of the letters is kept, which
  // matters because SVG is selected by the lower-case spelling.
  const std::pair<SourcePath, const char*> cases[] = {
      {SourcePath::file("/a/photo.jpeg"), "jpeg"}, {SourcePath::file("/a/icon.PNG"), "PNG"},
      {SourcePath::file("/a/.png"), ""},          {SourcePath::file("/a/image"), ""},
      {SourcePath::file("/a/image."), ""},        {SourcePath::file("/a.d/x.tar.gz"), "gz"},
      {SourcePath::builtin("fluent/arrow.svg"), "svg"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(extension_of(path), extension) << path.display();
}

// A document whose images lie in a directory of the test's own.
class ImageFiles : public TestDirectory {
 protected:
  // Compiles the source as if it were main.tarno in the test's directory, so relative image URLs
  // resolve there. Files the source refers to must be written before this call.
  CompiledSource lower(const std::string& source, EmbedResourcesKind kind, ResourceUrlMapper mapper = nullptr) {
    CompilerConfiguration config;
    config.embed_resources = kind;
    config.resource_url_mapper = std::move(mapper);
    return lower_source(source, std::nullopt, config, dir_ / "main.tarno");
  }

  // What each image reference of the source became, in the visiting order of
  // the used components, paths relative to the test's directory. Copies that
  // constant propagation made share their place and count once; a copy that
  // became something else shows as "first|other".
  std::string references(const CompiledSource& lowered) const {
    std::vector<std::string> found;
    // Maps a place in the source, given by file and offset, to its entry in `found`. The file's
    // address serves as its identity, which holds while `lowered` keeps the document alive.
    std::map<std::pair<const void*, std::size_t>, std::size_t> entry_at;
    lowered.document()->visit_all_used_components([&](const ComponentRc& component) {
      i_tarno_compiler::visit_all_expressions_dyn(component, [&](Expression& root, auto) {
        visit_recursive(root, [&](const Expression& node) {
          const auto* image = node.as<Expression::ImageReference>();
          if (!image) return;
          std::string text = relative(debug_string(*image->resource_ref));
          // Without a location there is nothing to recognise a copy by, so each such reference
          // gets its own entry.
          if (!image->source_location) {
            found.push_back(std::move(text));
            return;
          }
          const auto place = std::pair{static_cast<const void*>(image->source_location->source_file.get()),
                                       image->source_location->span.offset};
          // `found.size()` is the index the text is about to receive. If the place is already
          // known, the stored index is kept and leads back to the first copy.
          auto [entry, added] = entry_at.try_emplace(place, found.size());
          if (added)
            found.push_back(std::move(text));
          else if (found[entry->second] != text)
            found[entry->second] += "|" + text;
        });
      });
    });
    return fmt::format("{}", fmt::join(found, " "));
  }

  // "path:content" per resource, the path relative to the test's directory;
  // the glyphs that embedding textures adds after the images are left out.
  std::string resources(const CompiledSource& lowered) const {
    std::vector<std::string> found;
    for (const EmbeddedResources& resource : lowered.document()->embedded_resources) {
      if (std::holds_alternative<EmbeddedResourceContent::PreRenderedFont>(resource.content.value)) continue;
      // Indexed by the position of the alternative in the content variant, so the names must stay
      // in the order of its alternatives.
      static constexpr const char* kNames[] = {"PathOnly", "FileBytes", "DecodedBytes", "Textures", "Font"};
      found.push_back(fmt::format("{}:{}", resource.path ? relative(resource.path->display()) : "-",
                                  kNames[resource.content.value.index()]));
    }
    return fmt::format("{}", fmt::join(found, " "));
  }

  // Removes each occurrence of the directory, its trailing slash included. The text gets shorter
  // with every round, so the loop ends.
  std::string relative(std::string text) const {
    const std::string prefix = dir_.string() + "/";
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
  }
};

// The expected diagnostics name lines and columns of this text, so moving an image moves them too.
// `flag` can be set from outside, which keeps both branches of the condition and thus both
// references.
constexpr const char* kTwoReferencesAndADataUri = R"(export component A inherits Window {
    in property <bool> flag;
    Image { source: @image-url("red.png"); }
    Image { source: flag ? @image-url("missing.png") : @image-url("red.png"); }
    Image { source: @image-url("data:image/png;base64,iVBORw0KGgo="); }
})";

TEST_F(ImageFiles, EachKindListsEmbedsOrKeepsImagesAsItsTableSays) {
  // missing.png is deliberately never written. Only the kind that embeds all resources reports
  // that; the others leave the file alone.
  write("red.png", farbfeld(filled(2, 2, {255, 0, 0, 255})));
  // When everything is embedded, both uses of red.png share index 0. The missing file becomes None
  // and takes no index, so the data URI gets 1.
  const struct {
    EmbedResourcesKind kind;
    const char* diagnostics;
    const char* references;
    const char* resources;
  } cases[] = {
      {EmbedResourcesKind::Nothing, "", R"(Source("red.png") Source("missing.png") Source("red.png") DataUri("data:image/png;base64,iVBORw0KGgo="))", ""},
      // Files on disk stay paths; a data URI is embedded decoded.
      {EmbedResourcesKind::OnlyBuiltinResources, "",
       R"(Source("red.png") Source("missing.png") Source("red.png") EmbeddedData { resource_id: EmbeddedResourcesIdx(0), extension: "png" })",
       "-:DecodedBytes"},
      // Listed without looking at the file; references keep their paths.
      {EmbedResourcesKind::ListAllResources, "",
       R"(Source("red.png") Source("missing.png") Source("red.png") DataUri("data:image/png;base64,iVBORw0KGgo="))",
       "red.png:PathOnly missing.png:PathOnly"},
      {EmbedResourcesKind::EmbedAllResources, "4:28: error: Cannot find image file {}/missing.png\n",
       R"(EmbeddedData { resource_id: EmbeddedResourcesIdx(0), extension: "png" } None EmbeddedData { resource_id: EmbeddedResourcesIdx(0), extension: "png" } EmbeddedData { resource_id: EmbeddedResourcesIdx(1), extension: "png" })",
       "red.png:FileBytes -:DecodedBytes"},
  };
  for (const auto& test : cases) {
    CompiledSource lowered = lower(kTwoReferencesAndADataUri, test.kind);
    // The pattern comes from the table and is not a compile-time constant, hence `fmt::runtime`.
    // Only the diagnostics are formatted; the expected references contain literal braces.
    EXPECT_EQ(describe_diagnostics(lowered), fmt::format(fmt::runtime(test.diagnostics), dir_.string()))
        << static_cast<int>(test.kind);
    EXPECT_EQ(references(lowered), test.references) << static_cast<int>(test.kind);
    EXPECT_EQ(resources(lowered), test.resources) << static_cast<int>(test.kind);
  }
}
TEST_F(ImageFiles, TexturesAreMadeOnceAndFailuresReportedAtEveryReference) {
  write("anim.png", apng(2, {frame_data(3, 2, {0, 0, 255, 255})}));
  write("broken.png", Bytes{'n', 'o', 'p', 'e'});
  // Its header is valid and its size is over the budget, so it fails for a different reason than
  // broken.png.
  write("huge.png", png_header(9000, 9000));
  // A directory with an image's name: it exists, so the failure appears on reading, not as a
  // missing file.
  std::filesystem::create_directories(dir_ / "folder.png");
  write("still.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                           0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
  // anim.png and broken.png are each used twice. Their messages must appear at both places,
  // although anim.png is stored as only one resource.
  CompiledSource lowered = lower(R"(export component A inherits Window {
    in property <bool> flag;
    Image { source: @image-url("anim.png"); }
    Image { source: flag ? @image-url("broken.png") : @image-url("anim.png"); }
    Image { source: @image-url("broken.png"); }
    Image { source: @image-url("huge.png"); }
    Image { source: @image-url("still.gif"); }
    Image { source: @image-url("folder.png"); }
})",
                                 EmbedResourcesKind::EmbedTextures);
  const std::string where = dir_.string();
  EXPECT_EQ(describe_diagnostics(lowered),
            fmt::format("3:21: warning: Only the first frame of this animated image is embedded for the software renderer\n"
                        "4:28: error: Cannot load image file {0}/broken.png: The image format could not be determined\n"
                        "4:55: warning: Only the first frame of this animated image is embedded for the software renderer\n"
                        "5:21: error: Cannot load image file {0}/broken.png: The image format could not be determined\n"
                        "6:21: error: Cannot load image file {0}/huge.png: the image is 9000×9000 pixels, more than the "
                        "67108864 pixels an embedded image may have\n"
                        "8:21: error: Cannot load image file {0}/folder.png: Is a directory\n",
                        where));
  // Failed images become None and use up no index, so still.gif gets 1 although three failing
  // references come before it.
  EXPECT_EQ(references(lowered),
            "EmbeddedTexture { resource_id: EmbeddedResourcesIdx(0) } None EmbeddedTexture { resource_id: "
            "EmbeddedResourcesIdx(0) } None None EmbeddedTexture { resource_id: EmbeddedResourcesIdx(1) } None");
  EXPECT_EQ(resources(lowered), "anim.png:Textures still.gif:Textures");
  const auto& texture = std::get<EmbeddedResourceContent::PreRenderedTextures>(
      lowered.document()->embedded_resources[0].content.value);
  // Red is the first frame; the second frame is blue.
  EXPECT_EQ(texture.textures.textures.at(0).color, 0xFFFF0000u);
}

TEST_F(ImageFiles, SvgFilesBecomeTexturesAndTheirParseErrorsAreReportedInPlace) {
  write("box.svg", text_bytes(kBoxSvg));
  // The text has ten characters, so the error at column 11 is at its end.
  write("broken.svg", text_bytes("<svg><rect"));
  CompiledSource lowered = lower(R"(export component A inherits Window {
    Image { source: @image-url("box.svg"); }
    Image { source: @image-url("broken.svg"); }
})",
                                 EmbedResourcesKind::EmbedTextures);
  // The parser's own text, its line break dropped.
  EXPECT_EQ(describe_diagnostics(lowered),
            fmt::format("3:21: error: Cannot load image file {}/broken.svg: svg: XML parse error: Error domain 1 code "
                        "77 on line 1 column 11 of data: Premature end of data in tag svg line 1\n",
                        dir_.string()));
  EXPECT_EQ(references(lowered), "EmbeddedTexture { resource_id: EmbeddedResourcesIdx(0) } None");
  EXPECT_EQ(resources(lowered), "box.svg:Textures");
  const auto& texture = std::get<EmbeddedResourceContent::PreRenderedTextures>(
      lowered.document()->embedded_resources[0].content.value);
  // The texture has the document's own size and the rectangle its own coordinates, so with the
  // default configuration the image is drawn at scale 1.
  EXPECT_EQ(texture.textures.original_size, (PixelSize{10, 6}));
  EXPECT_EQ(texture.textures.textures.at(0).rect, (PixelRect{2, 1, 4, 3}));
}

TEST_F(ImageFiles, TheMapperRewritesEveryReferenceEvenWhenNothingIsEmbedded) {
  write("blue.png", farbfeld(filled(1, 1, {0, 0, 255, 255})));
  // Shared with the callback, so the test can read the list after each compilation however long
  // the configuration keeps the mapper.
  auto asked = std::make_shared<std::vector<std::string>>();
  const std::string blue_url = "file://" + (dir_ / "blue.png").string();
  // Covers three outcomes: a.png turns into a data URI, b.png into another file, and an empty
  // answer for c.png leaves the reference as it was. The closure holds the captures the coroutine
  // uses and must outlive each task; the shared function keeps it alive.
  ResourceUrlMapper mapper = std::make_shared<std::function<Task<std::optional<std::string>>(std::string_view)>>(
      [asked, blue_url](std::string_view url) -> Task<std::optional<std::string>> {
        // Stored as a string of its own, because the view need not stay valid after the call.
        asked->push_back(std::string(url));
        if (url.ends_with("/a.png")) co_return std::optional<std::string>("data:image/png;base64,AAAA");
        if (url.ends_with("/b.png")) co_return std::optional<std::string>(blue_url);
        co_return std::nullopt;
      });
  const std::string source = R"(export component A inherits Window {
    Image { source: @image-url("a.png"); }
    Image { source: @image-url("b.png"); }
    Image { source: @image-url("a.png"); }
    Image { source: @image-url("c.png"); }
})";
  CompiledSource kept = lower(source, EmbedResourcesKind::Nothing, mapper);
  EXPECT_EQ(describe_diagnostics(kept), "");
  // Four references lead to three questions: a.png occurs twice and is asked about once. The
  // mapper receives full file URLs, from which `relative` has removed the directory.
  EXPECT_EQ(relative(fmt::format("{}", fmt::join(*asked, " "))), "file://a.png file://b.png file://c.png");
  EXPECT_EQ(references(kept),
            R"(DataUri("data:image/png;base64,AAAA") Source("blue.png") DataUri("data:image/png;base64,AAAA") Source("c.png"))");
  EXPECT_EQ(resources(kept), "");

  // Cleared so that the count below belongs to the second compilation alone. It is three again, so
  // answers are not carried over from one compilation to the next.
  asked->clear();
  CompiledSource embedded = lower(source, EmbedResourcesKind::EmbedAllResources, mapper);
  EXPECT_EQ(asked->size(), 3u);
  // a.png was never written either, but its mapping to a data URI comes before the search for the
  // file. Only c.png, which kept its own path, is reported.
  EXPECT_EQ(describe_diagnostics(embedded), fmt::format("5:21: error: Cannot find image file {}/c.png\n", dir_.string()));
  // The record keeps the path the reference had when it was embedded.
  EXPECT_EQ(resources(embedded), "-:DecodedBytes blue.png:FileBytes");
}

TEST_F(ImageFiles, OnlyLibraryImagesAreEmbeddedForTheBuiltinKind) {
  // The file exists, so its staying a path is the choice of the embedding kind and not the result
  // of a failed load.
  write("red.png", farbfeld(filled(1, 1, {255, 0, 0, 255})));
  CompiledSource lowered = lower(R"(export component A inherits Window {
    Image { source: @image-url("red.png"); }
    Image { source: @image-url("builtin:/cosmic/_arrow_down.svg"); }
})",
                                 EmbedResourcesKind::OnlyBuiltinResources);
  EXPECT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(references(lowered),
            R"(Source("red.png") EmbeddedData { resource_id: EmbeddedResourcesIdx(0), extension: "svg" })");
  // The library's SVG is stored as the bytes of its file, not drawn into a texture, and red.png
  // leaves no record at all.
  EXPECT_EQ(resources(lowered), "builtin:/cosmic/_arrow_down.svg:FileBytes");
}
}  // namespace
}  // namespace i_tarno_compiler::testing
