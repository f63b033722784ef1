// Loading images: the decoders on small files of every kind with known pixels, animated
// GIF, PNG and WebP files and their play counts, the size limit, embedded data through the
// cache, and files by path with their messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/graphics/image_cache.h"
#include "core/graphics/image_loading.h"
#include "core/testing/test_platform.h"
#include "test_images.h"

namespace i_tarno_core::graphics {
namespace {

using decoders::ImageFormat;
using testing::Bytes;

// Four RGBA pixels: opaque red, half-transparent orange, transparent, nearly opaque white.
const Bytes rgba = {255, 0, 0, 255, 200, 100, 50, 128, 1, 1, 1, 1, 255, 255, 255, 254};
const Bytes premultiplied = {255, 0, 0, 255, 100, 50, 25, 128, 0, 0, 0, 1, 254, 254, 254, 254};
const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

ImageInner decode(const Bytes& data, std::optional<ImageFormat> format = std::nullopt) {
  auto decoded = decode_with_cache_key(ImageSourceData::borrowed(data), ImageCacheKey(), format);
  EXPECT_TRUE(decoded) << decoded.error();
  return decoded ? *decoded : ImageInner();
}

Bytes bytes_of(const ImageInner& image) {
  std::span<const std::uint8_t> bytes = image.as_embedded()->buffer.as_bytes();
  return {bytes.begin(), bytes.end()};
}

TEST(ImageDecoding, StillImagesOfEveryKind) {
  struct Case {
    std::string name;
    Bytes data;
    SharedImageBufferKind kind;
    Bytes pixels;
  };
  const Case cases[] = {
      {"png rgba", testing::encode_png(2, 2, rgba, true), SharedImageBufferKind::rgba8_premultiplied, premultiplied},
      {"png rgb", testing::encode_png(2, 2, rgb, false), SharedImageBufferKind::rgb8, rgb},
      {"webp", testing::encode_webp(2, 2, rgba), SharedImageBufferKind::rgba8_premultiplied, premultiplied},
      {"qoi", testing::qoi(2, 2, rgba), SharedImageBufferKind::rgba8_premultiplied, premultiplied},
      {"farbfeld", testing::farbfeld(2, 2, rgba), SharedImageBufferKind::rgba8_premultiplied, premultiplied},
      {"ppm", testing::Bytes{'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
       SharedImageBufferKind::rgb8, rgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInner image = decode(c.data);
    ASSERT_EQ(image.kind(), ImageInnerKind::embedded_image);
    EXPECT_EQ(image.as_embedded()->buffer.kind(), c.kind);
    EXPECT_EQ(image.size(), (IntSize{2, 2}));
    EXPECT_EQ(bytes_of(image), c.pixels);
  }
  std::string temporary = ::testing::TempDir() + "tarno-image-" + std::to_string(::getpid());
  ImageInner tiff = decode(testing::encode_tiff(2, 2, rgba, temporary + ".tif"));
  EXPECT_EQ(tiff.as_embedded()->buffer.kind(), SharedImageBufferKind::rgba8_premultiplied);
  // libtiff hands out premultiplied pixels itself; they are not premultiplied again.
  EXPECT_EQ(bytes_of(tiff), premultiplied);
  std::vector<std::array<float, 4>> half = {{1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 2, 1}, {0, 1, 0, 0}};
  ImageInner exr = decode(testing::encode_exr(2, 2, half, temporary + ".exr"));
  EXPECT_EQ(bytes_of(exr), (Bytes{255, 0, 0, 255, 128, 128, 128, 255, 0, 0, 255, 255, 0, 0, 0, 0}));
  // Icons: a PNG inside, and a 32-bit bitmap with its mask (bottom row first, BGRA).
  ImageInner png_icon = decode(testing::ico(2, 2, testing::encode_png(2, 2, rgba, true)));
  EXPECT_EQ(bytes_of(png_icon), premultiplied);
  Bytes bottom_up = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  ImageInner bitmap_icon = decode(testing::ico(2, 2, testing::ico_bitmap(2, 2, bottom_up)));
  EXPECT_EQ(bitmap_icon.size(), (IntSize{2, 2}));
  Bytes icon_pixels = bytes_of(bitmap_icon);
  // The top row is the bitmap's last: blue, then white.
  EXPECT_EQ(Bytes(icon_pixels.begin(), icon_pixels.begin() + 4), (Bytes{0, 0, 255, 255}));

  // DDS: BGRA by masks, and a DXT1 block of red with a blue first row.
  ImageInner masks = decode(testing::dds(1, 1, nullptr, Bytes{50, 100, 200, 128}));
  EXPECT_EQ(bytes_of(masks), (Bytes{100, 50, 25, 128}));
  ImageInner dxt1 = decode(testing::dds(4, 4, "DXT1", Bytes{0x00, 0xF8, 0x1F, 0x00, 0x55, 0, 0, 0}));
  Bytes block = bytes_of(dxt1);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0, 0, 255, 255}));
  EXPECT_EQ(Bytes(block.begin() + 16, block.begin() + 20), (Bytes{255, 0, 0, 255}));
  EXPECT_FALSE(decode_with_cache_key(ImageSourceData::borrowed(testing::dds(4, 4, "DXT1", Bytes{1, 2})), {}, std::nullopt));

  // JPEG is lossy: size and kind, and a colour near the one written.
  Bytes grey(8 * 8 * 3, 128);
  ImageInner jpeg = decode(testing::encode_jpeg(8, 8, grey));
  ASSERT_EQ(jpeg.kind(), ImageInnerKind::embedded_image);
  EXPECT_EQ(jpeg.as_embedded()->buffer.kind(), SharedImageBufferKind::rgb8);
  EXPECT_EQ(jpeg.size(), (IntSize{8, 8}));
  EXPECT_NEAR(bytes_of(jpeg)[0], 128, 2);
}

// The bundled decoder's formats (BMP, TGA, Radiance, binary netpbm maps) and the netpbm
// forms decoded here (plain maps, packed bitmaps, PAM), on files written by hand.
TEST(ImageDecoding, BundledAndNetpbmFormats) {
  using testing::text_bytes;
  auto with = [](Bytes header, const Bytes& samples) {
    header.insert(header.end(), samples.begin(), samples.end());
    return header;
  };
  const Bytes black_white = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  struct Case {
    std::string name;
    Bytes data;
    std::optional<ImageFormat> format;
    IntSize size;
    SharedImageBufferKind kind;
    Bytes pixels;
  };
  const Case cases[] = {
      {"bmp", testing::bmp24(2, 2, rgb), std::nullopt, {2, 2}, SharedImageBufferKind::rgb8, rgb},
      // TGA has no signature: only its extension names it.
      {"tga", testing::tga32(2, 2, rgba), ImageFormat::tga, {2, 2}, SharedImageBufferKind::rgba8_premultiplied,
       premultiplied},
      // RGBE (128, 0, 0, 129) is 1.0 in red.
      {"radiance", testing::radiance(2, 2, {128, 0, 0, 129, 0, 128, 0, 129, 0, 0, 128, 129, 0, 0, 0, 0}), std::nullopt,
       {2, 2}, SharedImageBufferKind::rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
      // A plain bitmap's digits need no space between them; 1 is black.
      {"plain bitmap", text_bytes("P1\n2 2\n1 0\n01\n"), std::nullopt, {2, 2}, SharedImageBufferKind::rgb8,
       black_white},
      {"plain grey map with a comment", text_bytes("P2\n# made by hand\n2 1\n100\n0 100\n"), std::nullopt, {2, 1},
       SharedImageBufferKind::rgb8, {0, 0, 0, 255, 255, 255}},
      {"plain colour map", text_bytes("P3 2 2 255\n255 0 0  0 255 0\n0 0 255  10 20 30"), std::nullopt, {2, 2},
       SharedImageBufferKind::rgb8, rgb},
      {"packed bitmap", with(text_bytes("P4\n2 2\n"), {0x80, 0x40}), std::nullopt, {2, 2}, SharedImageBufferKind::rgb8,
       black_white},
      {"binary grey map", with(text_bytes("P5 2 1 255\n"), {7, 200}), std::nullopt, {2, 1}, SharedImageBufferKind::rgb8,
       {7, 7, 7, 200, 200, 200}},
      {"binary grey map with a comment ended by a carriage return", with(text_bytes("P5 2 #c\r1 255\n"), {7, 200}),
       std::nullopt, {2, 1}, SharedImageBufferKind::rgb8, {7, 7, 7, 200, 200, 200}},
      // 16-bit binary maps are scaled from their maximum value, as PAM's are.
      {"binary grey map of 16-bit samples", with(text_bytes("P5 2 1 500\n"), {1, 244, 0, 250}), std::nullopt, {2, 1},
       SharedImageBufferKind::rgb8, {255, 255, 255, 128, 128, 128}},
      {"binary colour map of 16-bit samples", with(text_bytes("P6 1 1 65535\n"), {255, 255, 0, 0, 128, 0}),
       std::nullopt, {1, 1}, SharedImageBufferKind::rgb8, {255, 0, 128}},
      {"pam with alpha",
       with(text_bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), rgba),
       std::nullopt, {2, 2}, SharedImageBufferKind::rgba8_premultiplied, premultiplied},
      {"pam of 16-bit grey", with(text_bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nENDHDR\n"), {255, 255, 128, 0}),
       std::nullopt, {2, 1}, SharedImageBufferKind::rgb8, {255, 255, 255, 128, 128, 128}},
      {"pam of grey with alpha",
       with(text_bytes("P7\n# a comment\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"),
            {200, 128}),
       std::nullopt, {1, 1}, SharedImageBufferKind::rgba8_premultiplied, {100, 100, 100, 128}},
      // In PAM, unlike the bitmaps, 0 is black.
      {"pam black and white", with(text_bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"),
                                   {0, 1}),
       std::nullopt, {2, 1}, SharedImageBufferKind::rgb8, {0, 0, 0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInner image = decode(c.data, c.format);
    ASSERT_EQ(image.kind(), ImageInnerKind::embedded_image);
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.as_embedded()->buffer.kind(), c.kind);
    EXPECT_EQ(bytes_of(image), c.pixels);
  }

  struct Broken {
    std::string name;
    Bytes data;
    std::string error;
  };
  const std::string damaged = "the netpbm header is damaged", truncated = "the netpbm data is truncated";
  const Broken broken[] = {
      {"pam without a height", text_bytes("P7\nWIDTH 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n"), damaged},
      {"pam with an unknown keyword", text_bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR 1\nENDHDR\n"),
       damaged},
      {"pam without its end", text_bytes("P7\nWIDTH 1\nHEIGHT 1\n"), damaged},
      {"pam of five samples a pixel", text_bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345"), damaged},
      {"short pam", with(text_bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), {1, 2, 3}), truncated},
      // The shape the bundled decoder overran its buffer on: a large 16-bit map with little data.
      {"short 16-bit grey map", with(text_bytes("P5525 525 0500 5 "), {0xff, 0x7f, 0, 0}), truncated},
      {"16-bit colour map without its header's end", text_bytes("P6 1 1 65535"), damaged},
      {"a maximum value past 16 bits", text_bytes("P5 1 1 65536\n"), damaged},
      // The bundled decoder reads the header again and counted this height in an `int` past its range.
      {"a height past 32 bits after a comment ended by a carriage return",
       text_bytes("P5 333 #c\r07777777777777\n30 3\n"), damaged},
      {"a maximum value of 0", text_bytes("P2 1 1 0\n0"), damaged},
      {"short plain colour map", text_bytes("P3 2 2 255\n1 2 3\n"), truncated},
      {"a letter among the samples", text_bytes("P2 2 1 9\n1 x"), truncated},
      {"short packed bitmap", with(text_bytes("P4\n9 2\n"), {0, 0, 0}), truncated},
      {"no size", text_bytes("P1\n"), damaged},
      // A tiny file cannot ask for a huge buffer.
      {"huge plain bitmap", text_bytes("P1\n99999 99999\n1"),
       "the image is too large: its decoded pixels would exceed the memory limit"},
      {"plain bitmap larger than its data", text_bytes("P1\n1000 1000\n1"), truncated},
      // Sizes past what the bundled decoder counts, which read the header again.
      {"8-bit colour map of 3,000,000,000 columns", text_bytes("P6 3000000000 1 255\n"),
       "the image is too large: its decoded pixels would exceed the memory limit"},
      {"8-bit grey map of no columns and 2,147,483,648 rows", text_bytes("P5 0 2147483648 255\n"),
       "the image is too large: its decoded pixels would exceed the memory limit"},
  };
  for (const Broken& c : broken) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_with_cache_key(ImageSourceData::borrowed(c.data), ImageCacheKey(), std::nullopt);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// A file named as one of the bundled decoder's formats that holds a netpbm map (an image
// file renamed, or a crafted one) is read as the map it is: the bundled decoder overran its
// buffer on 16-bit samples whatever name the file had.
TEST(ImageDecoding, ANetpbmMapNamedAsABundledFormatIsReadAsTheMap) {
  using testing::text_bytes;
  Bytes wide = text_bytes("P5 2 1 500\n");
  wide.insert(wide.end(), {1, 244, 0, 250});
  Bytes short_map = text_bytes("P5525 525 0500 5 ");
  short_map.insert(short_map.end(), {0xff, 0x7f, 0, 0});
  for (ImageFormat format : {ImageFormat::bmp, ImageFormat::tga, ImageFormat::hdr}) {
    SCOPED_TRACE(static_cast<int>(format));
    ImageInner image = decode(wide, format);
    ASSERT_EQ(image.kind(), ImageInnerKind::embedded_image);
    EXPECT_EQ(image.size(), (IntSize{2, 1}));
    EXPECT_EQ(bytes_of(image), (Bytes{255, 255, 255, 128, 128, 128}));
    auto broken = decode_with_cache_key(ImageSourceData::borrowed(short_map), ImageCacheKey(), format);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "the netpbm data is truncated");
  }
  // A header the netpbm reader takes for one of 8-bit samples and the bundled decoder for
  // one of 16-bit samples (a comment without white space before it) is refused.
  const Bytes ambiguous = {0x50, 0x35, 0x33, 0x33, 0x33, 0x33, 0x23, 0x50, 0x5b, 0x30, 0x36, 0x47, 0x52, 0x64, 0x32,
                           0x33, 0x00, 0x09, 0x89, 0x50, 0x35, 0xff, 0xff, 0xff, 0xff, 0x0d, 0x32, 0x0a, 0x33, 0x30,
                           0x33, 0x23, 0x50, 0x5b, 0x30, 0x36, 0x47, 0x52, 0x64, 0x32, 0x33, 0x00, 0x09, 0x89, 0x50,
                           0x35, 0xff, 0xff, 0xff, 0xff, 0x0d, 0x32, 0x0a, 0x33, 0x30, 0x20, 0x33};
  for (ImageFormat format : {ImageFormat::pnm, ImageFormat::bmp}) {
    auto refused = decode_with_cache_key(ImageSourceData::borrowed(ambiguous), ImageCacheKey(), format);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the netpbm header is damaged");
  }
}

TEST(ImageDecoding, AnimationsAndPlayCounts) {
  struct Case {
    std::string name;
    Bytes data;
    ImageInnerKind kind;
    std::uint32_t play_count;
    SharedImageBufferKind frame;
  };
  Bytes png = testing::encode_png(2, 2, rgb, false);
  const Case cases[] = {
      {"gif one frame", testing::encode_gif(1, std::nullopt), ImageInnerKind::embedded_image, 0,
       SharedImageBufferKind::rgba8_premultiplied},
      {"gif without loop block", testing::encode_gif(2, std::nullopt), ImageInnerKind::animated_image, 1,
       SharedImageBufferKind::rgba8_premultiplied},
      {"gif looping endlessly", testing::encode_gif(2, 0), ImageInnerKind::animated_image, 0,
       SharedImageBufferKind::rgba8_premultiplied},
      {"gif looping three times", testing::encode_gif(3, 3), ImageInnerKind::animated_image, 4,
       SharedImageBufferKind::rgba8_premultiplied},
      {"apng opaque", testing::with_animation_control(png, 2, 5), ImageInnerKind::animated_image, 5,
       SharedImageBufferKind::rgb8},
      {"apng of one frame", testing::with_animation_control(png, 1, 0), ImageInnerKind::embedded_image, 0,
       SharedImageBufferKind::rgb8},
      {"png without animation", png, ImageInnerKind::embedded_image, 0, SharedImageBufferKind::rgb8},
      // The file declares no alpha and the frame is opaque.
      {"webp animated", testing::encode_animated_webp(2, 7), ImageInnerKind::animated_image, 7,
       SharedImageBufferKind::rgb8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInner image = decode(c.data);
    ASSERT_EQ(image.kind(), c.kind);
    EXPECT_EQ(image.size(), (IntSize{2, 2}));
    if (const AnimatedImage* animation = image.as_animated()) {
      EXPECT_EQ(animation->play_count, c.play_count);
      EXPECT_EQ(animation->frame.kind(), c.frame);
      // Borrowed bytes are copied for the playback.
      EXPECT_EQ(animation->data.bytes().size(), c.data.size());
    } else {
      EXPECT_EQ(image.as_embedded()->buffer.kind(), c.frame);
    }
  }
  // The first GIF frame is red where it is drawn.
  Bytes gif = bytes_of(decode(testing::encode_gif(1, std::nullopt)));
  EXPECT_EQ(Bytes(gif.begin(), gif.begin() + 4), (Bytes{255, 0, 0, 255}));
  // A transparent index leaves the canvas transparent.
  ImageInner clear = decode(testing::encode_gif(1, std::nullopt, 0));
  EXPECT_EQ(bytes_of(clear)[3], 0);
}

// A frame that fails to decode is logged and counts as no frame: a broken second frame
// leaves a still image, a broken first one the still path.
TEST(ImageDecoding, BrokenFramesAreLoggedAndLeaveAStillImage) {
  Bytes gif = testing::encode_gif(2, 0);
  Bytes second_cut(gif.begin(), gif.end() - 4);
  ::testing::internal::CaptureStderr();
  ImageInner still = decode(second_cut);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error decoding animation frame: Failed to read from given file\n");
  EXPECT_EQ(still.kind(), ImageInnerKind::embedded_image);
  EXPECT_EQ(still.size(), (IntSize{2, 2}));

  // Cut inside the first frame's pixels (its descriptor starts at byte 19).
  Bytes unlooped = testing::encode_gif(2, std::nullopt);
  Bytes first_cut(unlooped.begin(), unlooped.begin() + 31);
  ::testing::internal::CaptureStderr();
  auto broken = decode_with_cache_key(ImageSourceData::borrowed(first_cut), ImageCacheKey(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error decoding animation frame: Failed to read from given file\n"
            "Error decoding animation, showing a still image: the animation has no frames\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Failed to read from given file");
}

TEST(ImageDecoding, GifPlayCountWalkStopsAtTheData) {
  Bytes gif = testing::encode_gif(2, 3);
  EXPECT_EQ(decoders::gif_play_count(gif), 4u);
  for (std::size_t length : {0u, 5u, 12u, 20u}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(decoders::gif_play_count(std::span(gif.data(), std::min(length, gif.size()))), 1u);
  }
}

TEST(ImageDecoding, HugeCanvasesAreRefusedBeforeAllocating) {
  Bytes header{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  testing::append_big_endian(header, 20000);
  testing::append_big_endian(header, 20000);
  auto refused = decode_with_cache_key(ImageSourceData::borrowed(header), ImageCacheKey(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("too large"), std::string::npos);
  Bytes qoi{'q', 'o', 'i', 'f'};
  testing::append_big_endian(qoi, 65535);
  testing::append_big_endian(qoi, 65535);
  qoi.insert(qoi.end(), {4, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_FALSE(decode_with_cache_key(ImageSourceData::borrowed(qoi), ImageCacheKey(), std::nullopt));
  EXPECT_FALSE(decode_with_cache_key(ImageSourceData::borrowed(Bytes{1, 2, 3}), ImageCacheKey(), std::nullopt));

  // An animation's canvas is allocated whole when its decoder opens: 16 777 216 × 255 pixels are refused first.
  Bytes webp = testing::encode_animated_webp(2, 0);
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  std::fill(webp.begin() + 24, webp.begin() + 27, 0xff);
  webp[27] = 0xfe;
  ::testing::internal::CaptureStderr();
  auto canvas = decode_with_cache_key(ImageSourceData::borrowed(webp), ImageCacheKey(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error decoding animation, showing a still image: the image is too large: its decoded pixels would exceed "
            "the memory limit\n");
  ASSERT_FALSE(canvas);
  EXPECT_EQ(canvas.error(), "the image is too large: its decoded pixels would exceed the memory limit");
}

// Headers that declare far more pixels than their data can hold, as crafted files give
// them: each decoder refuses them before it asks for room, so no canvas is allocated.
TEST(ImageDecoding, HeadersLargerThanTheirDataAskForNoRoom) {
  auto little_endian16 = [](Bytes& data, std::size_t at, std::uint16_t value) {
    data[at] = static_cast<std::uint8_t>(value);
    data[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  auto big_endian16 = [](Bytes& data, std::size_t at, std::uint16_t value) {
    data[at] = static_cast<std::uint8_t>(value >> 8);
    data[at + 1] = static_cast<std::uint8_t>(value);
  };
  // Two 1 × 1 frames on an 11000 × 11000 screen.
  Bytes gif = testing::encode_gif(2, std::nullopt, -1, 1);
  little_endian16(gif, 6, 11000);
  little_endian16(gif, 8, 11000);
  // The header and tables of a JPEG and its scan header, without the scan's data, at
  // 10000 × 10000.
  Bytes jpeg = testing::encode_jpeg(8, 8, Bytes(8 * 8 * 3, 128));
  for (std::size_t at = 2; at + 3 < jpeg.size(); ++at)
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) {
      jpeg.resize(at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]));
      break;
    }
  for (std::size_t at = 2; at + 8 < jpeg.size(); ++at)
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      big_endian16(jpeg, at + 5, 10000);
      big_endian16(jpeg, at + 7, 10000);
      break;
    }
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  // A QOI header of 16384 × 8192 and its end marker, nothing between.
  Bytes qoi{'q', 'o', 'i', 'f'};
  testing::append_big_endian(qoi, 16384);
  testing::append_big_endian(qoi, 8192);
  qoi.insert(qoi.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  // The 54-byte headers of an 11000 × 11000 BMP and a few bytes of pixels.
  Bytes bmp = testing::bmp24(1, 1, Bytes{1, 2, 3});
  bmp.resize(62, 0);
  for (std::size_t at : {18u, 22u}) {
    little_endian16(bmp, at, 11000);
    little_endian16(bmp, at + 2, 0);
  }
  struct Case {
    const char* name;
    const Bytes& data;
    ImageFormat format;
    std::size_t size;
  };
  for (const Case& c : {Case{"gif", gif, ImageFormat::gif, 0}, Case{"jpeg", jpeg, ImageFormat::jpeg, 0},
                        Case{"qoi", qoi, ImageFormat::qoi, 22}, Case{"bmp", bmp, ImageFormat::bmp, 62}}) {
    SCOPED_TRACE(c.name);
    if (c.size != 0) {
      EXPECT_EQ(c.data.size(), c.size);
    }
    EXPECT_EQ(decoders::guess_format(c.data), c.format);
    int asked = 0;
    const decoders::PixelRoom room = [&](std::uint32_t, std::uint32_t, bool) -> std::uint8_t* {
      ++asked;
      return nullptr;
    };
    auto still = decoders::decode_still_into(c.data, c.format, room);
    ASSERT_FALSE(still);
    EXPECT_EQ(still.error(), "the image data is truncated");
    if (decoders::probe_animation(c.data, c.format)) {
      auto frames = decoders::decode_first_frames(c.data, c.format, room);
      ASSERT_FALSE(frames);
      EXPECT_EQ(frames.error(), "the image data is truncated");
    }
    EXPECT_EQ(asked, 0);
  }
  EXPECT_LE(gif.size(), 66u);
  EXPECT_LE(jpeg.size(), 700u);
}

// OpenEXR allocates what a header states before it reads it: sizes no file of these few bytes
// could hold are refused before the library sees them.
TEST(ImageDecoding, OpenExrHeadersStatingMoreThanTheirFileAreRefused) {
  auto append32 = [](Bytes& data, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  struct Attribute {
    std::string name, type;
    Bytes value;
    std::optional<std::uint32_t> stated_size;
  };
  auto exr = [&](const std::vector<Attribute>& attributes) {
    Bytes data{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    for (const Attribute& attribute : attributes) {
      for (const std::string& text : {attribute.name, attribute.type}) {
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
      }
      append32(data, attribute.stated_size.value_or(static_cast<std::uint32_t>(attribute.value.size())));
      data.insert(data.end(), attribute.value.begin(), attribute.value.end());
    }
    data.push_back(0);
    Bytes offsets(64, 0);
    data.insert(data.end(), offsets.begin(), offsets.end());
    return data;
  };
  auto box = [&](std::uint32_t x_max, std::uint32_t y_max) {
    Bytes value;
    for (std::uint32_t v : {0u, 0u, x_max, y_max}) append32(value, v);
    return Attribute{"dataWindow", "box2i", value, std::nullopt};
  };
  Bytes preview;
  append32(preview, 60000);
  append32(preview, 60000);
  Bytes strings;
  append32(strings, 1u << 30);
  const std::string truncated = "the image data is truncated";
  struct Case {
    const char* name;
    Bytes data;
    std::string error;
  };
  const Case cases[] = {
      {"an opaque attribute of a gigabyte", exr({{"junk", "x", Bytes(8, 0), 1'196'314'761u}}), truncated},
      {"more scan lines than offsets", exr({box(0, 99'999)}), truncated},
      {"a preview larger than its attribute", exr({box(1, 1), {"preview", "preview", preview, std::nullopt}}), truncated},
      {"a string longer than its vector", exr({box(1, 1), {"names", "stringvector", strings, std::nullopt}}), truncated},
      {"an empty data window", exr({box(0xFFFFFFFF, 0)}), "the OpenEXR image has no pixels"},
      {"an unterminated name", Bytes{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 'a', 'b'}, "the OpenEXR header is damaged"},
      // What a fuzzer found: a stated attribute size of 1.2 GB in a file of 98 bytes.
      {"found", Bytes{
         0x76, 0x2f, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2f, 0x44, 0x00, 0x00, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a,
         0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x44, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
         0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x1c, 0xe9, 0x00, 0x00, 0x00,
         0x16, 0x49, 0x44, 0x41, 0x54, 0x08, 0x53, 0x20, 0x99, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x81, 0x81,
         0x81, 0xe1, 0x3f, 0x97, 0x88, 0x1c, 0x00, 0x1a, 0x58, 0x03, 0x3a, 0xe4, 0xe5, 0xd7, 0x33, 0x00, 0x00, 0x00,
         0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82},
       truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(decoders::guess_format(c.data), ImageFormat::openexr);
    auto decoded = decoders::decode_still(c.data, ImageFormat::openexr);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// Decoders that write their pixels themselves ask for the room once and fill it: the
// pixels are written where the image keeps them, not copied there from a canvas.
TEST(ImageDecoding, PixelsAreDecodedStraightIntoTheRoom) {
  struct Case {
    const char* name;
    Bytes data;
    ImageFormat format;
    Bytes pixels;
  };
  const Case cases[] = {
      {"qoi", testing::qoi(2, 2, rgba), ImageFormat::qoi, rgba},
      {"bmp", testing::bmp24(1, 1, Bytes{1, 2, 3}), ImageFormat::bmp, Bytes{1, 2, 3}},
      {"gif", testing::encode_gif(1, std::nullopt), ImageFormat::gif, Bytes{255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> rooms;
    auto shape = decoders::decode_still_into(c.data, c.format, [&](std::uint32_t width, std::uint32_t height, bool alpha) {
      rooms.emplace_back(std::size_t{width} * height * (alpha ? 4 : 3), 0xAA);
      return rooms.back().data();
    });
    ASSERT_TRUE(shape) << shape.error();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(Bytes(rooms[0].begin(), rooms[0].begin() + static_cast<std::ptrdiff_t>(c.pixels.size())), c.pixels);
  }
}

TEST(ImageDecoding, FormatsByExtensionAndPathExtensions) {
  EXPECT_EQ(decoders::format_from_extension("PNG"), ImageFormat::png);
  EXPECT_EQ(decoders::format_from_extension("Jfif"), ImageFormat::jpeg);
  EXPECT_EQ(decoders::format_from_extension("ff"), ImageFormat::farbfeld);
  EXPECT_EQ(decoders::format_from_extension("avif"), ImageFormat::avif);
  EXPECT_FALSE(decoders::format_from_extension("svg"));
  EXPECT_FALSE(decoders::format_from_extension(""));
  struct Case {
    std::string_view path;
    std::optional<std::string_view> extension;
  };
  for (Case c : {Case{"a/b.png", "png"}, Case{"a.tar.gz", "gz"}, Case{"dir/.png", std::nullopt},
                 Case{"..", std::nullopt}, Case{"x.d/file", std::nullopt}, Case{"file.", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.extension);
  }
}

TEST(ImageLoading, EmbeddedDataThroughTheCache) {
  static const Bytes png = testing::encode_png(2, 2, rgba, true);
  Image first = load_image_from_embedded_data(png, "png");
  ASSERT_FALSE(first.is_empty());
  EXPECT_EQ(load_image_from_embedded_data(png, ""), first);
  EXPECT_EQ(first.inner().as_embedded()->cache_key, ImageCacheKey::embedded_data(reinterpret_cast<std::uintptr_t>(png.data())));
  static const Bytes broken = {1, 2, 3, 4};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_image_from_embedded_data(broken, "png").is_empty());
  std::size_t cached = with_image_cache([](ImageCache& cache) { return cache.size(); });
  // Not cached: decoded, and logged, again.
  EXPECT_TRUE(load_image_from_embedded_data(broken, "png").is_empty());
  EXPECT_EQ(with_image_cache([](ImageCache& cache) { return cache.size(); }), cached);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error decoding embedded image: read beyond end of data\n"
            "Error decoding embedded image: read beyond end of data\n");
  static const Bytes not_svg = {'<', 's', 'v', 'g'};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_image_from_embedded_data(not_svg, "").is_empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error loading SVG: ", 0), 0u);
}

class ImageFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& data) {
    std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path;
  }
  ~ImageFiles() override { std::filesystem::remove_all(directory_); }
  std::string directory_ = [] {
    std::string path = (std::filesystem::temp_directory_path() / ("tarno-images-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
    return path;
  }();
};

TEST_F(ImageFiles, LoadingByPathAndItsMessages) {
  testing::on_fresh_thread([&] {
    auto state = std::make_shared<testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    std::string path = write("picture.png", testing::encode_png(2, 2, rgb, false));
    auto first = Image::load_from_path(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(*Image::load_from_path(path), *first);
    // Written again with other contents: a new key, decoded again.
    write("picture.png", testing::encode_png(2, 2, rgba, true));
    auto second = Image::load_from_path(path);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(second->inner().as_embedded()->buffer.kind(), SharedImageBufferKind::rgba8_premultiplied);

    // Edited twice within one second at the same size: the nanoseconds of the time tell
    // the versions apart.
    auto stamp = [](const std::string& file, long nanoseconds) {
      const timespec times[2] = {{1'700'000'000, nanoseconds}, {1'700'000'000, nanoseconds}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    std::string edited = write("edited.qoi", testing::qoi(2, 2, rgba));
    stamp(edited, 100);
    auto first_edit = Image::load_from_path(edited);
    ASSERT_TRUE(first_edit);
    write("edited.qoi", testing::qoi(2, 2, Bytes(16, 255)));
    stamp(edited, 200);
    auto second_edit = Image::load_from_path(edited);
    ASSERT_TRUE(second_edit);
    EXPECT_NE(*second_edit, *first_edit);
    EXPECT_EQ(bytes_of(second_edit->inner()), Bytes(16, 255));

    // A raster format that cannot animate, by extension.
    ASSERT_TRUE(Image::load_from_path(write("picture.qoi", testing::qoi(2, 2, rgba))));
    // No extension: the content decides.
    ASSERT_TRUE(Image::load_from_path(write("picture", testing::encode_gif(2, 0))));
    EXPECT_TRUE(state->debug_lines.empty());

    EXPECT_FALSE(Image::load_from_path(""));
    EXPECT_FALSE(Image::load_from_path("\xff.png"));
    EXPECT_TRUE(state->debug_lines.empty());

    std::string upper = write("drawing.SVG", Bytes{'<', 's', 'v', 'g', '/', '>'});
    EXPECT_FALSE(Image::load_from_path(upper));
    ASSERT_EQ(state->debug_lines.size(), 1u);
    EXPECT_EQ(state->debug_lines[0], "Error loading image from " + upper + ": The image format could not be determined");
    std::string broken_svg = write("broken.svg", Bytes{'<', 's', 'v', 'g'});
    EXPECT_FALSE(Image::load_from_path(broken_svg));
    ASSERT_EQ(state->debug_lines.size(), 2u);
    EXPECT_EQ(state->debug_lines[1].rfind("Error loading SVG from " + broken_svg + ": ", 0), 0u);
    state->debug_lines.pop_back();
    std::string missing = directory_ + "/missing.jpg";
    EXPECT_FALSE(Image::load_from_path(missing));
    ASSERT_EQ(state->debug_lines.size(), 2u);
    EXPECT_EQ(state->debug_lines[1], "Error loading image from " + missing + ": No such file or directory");
  });
}

// What never ends or never comes is refused at once: a device (also through a link named
// as an SVG), a FIFO without a writer named as an image, a directory, a file past the bound
// (sparse, so it costs no room), and a file of the kernel's that says it is empty yet gives
// bytes without end, before any is read.
TEST_F(ImageFiles, OnlyBoundedRegularFilesAreRead) {
  testing::on_fresh_thread([&] {
    auto state = std::make_shared<testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    const std::string fifo = directory_ + "/x.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = directory_ + "/zero.svg";
    std::filesystem::create_symlink("/dev/zero", link);
    const std::string huge = directory_ + "/huge.png";
    write("huge.png", {});
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxImageFileSize) + 1), 0);
    const std::string empty = directory_ + "/empty.png";
    write("empty.png", {});
    struct Case {
      std::string path, reason;
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file"},
        {link, "not a regular file"},
        {fifo, "not a regular file"},
        {directory_, "not a regular file"},
        {huge, "the file is larger than 64 MiB"},
        {"/proc/self/pagemap", "the file is empty"},
        {"/proc/self/maps", "the file is empty"},
        {empty, "the file is empty"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      state->debug_lines.clear();
      EXPECT_FALSE(Image::load_from_path(c.path));
      const bool svg = c.path.ends_with(".svg");
      EXPECT_EQ(state->debug_lines,
                std::vector<std::string>{(svg ? "Error loading SVG from " : "Error loading image from ") + c.path +
                                         ": " + c.reason});
    }
    // A file just at the bound is read (and then fails to decode as a PNG).
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxImageFileSize)), 0);
    state->debug_lines.clear();
    EXPECT_FALSE(Image::load_from_path(huge));
    ASSERT_EQ(state->debug_lines.size(), 1u);
    EXPECT_EQ(state->debug_lines[0].find("larger than"), std::string::npos) << state->debug_lines[0];
  });
}

}  // namespace
}  // namespace i_tarno_core::graphics
