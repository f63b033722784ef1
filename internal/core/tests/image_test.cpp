// The image value: sizes of every kind, cache keys, and the cheap equality that image
// properties rely on (identity of storage and shared objects, never pixels).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/graphics/image.h"

namespace i_tarno_core::graphics {
namespace {

// Builds image values of several kinds and checks what they report: size, equality, cache key,
// reference count and debug text. Three small builders supply the inputs: this one allocates a
// fresh pixel buffer on each call, another makes a file key, and the third makes an animation from
// a key and encoded bytes. Because two calls never share a non-empty buffer, the equality tests
// can tell shared storage from equal pixels. The tests keep no common state and can run in any
// order.
ImageInner embedded(ImageCacheKey key, std::uint32_t width, std::uint32_t height) {
  return ImageInner::embedded(std::move(key), SharedImageBuffer::rgba8_premultiplied(SharedRgba8Buffer::make(width, height)));
}

// The last field is fixed, so two keys made here can differ only in path, seconds or nanoseconds.
ImageCacheKey path_key(std::string_view path, std::uint32_t seconds, std::uint32_t nanoseconds = 0) {
  return ImageCacheKey::from_path({path, seconds, nanoseconds, 10});
}

// The bytes are never decoded here, so any values will do. The size comes from the 4x3 buffer,
// whatever the bytes hold.
AnimatedImage animation(ImageCacheKey key, std::vector<std::uint8_t> bytes) {
  return AnimatedImage{SharedImageBuffer::rgba8_premultiplied(SharedRgba8Buffer::make(4, 3)),
                       EncodedData::shared(SharedVector<std::uint8_t>::from(bytes)), 0, AnimationFormat::gif,
                       std::move(key)};
}

TEST(Image, SizeOfEveryKind) {
  static const std::uint8_t texture_bytes[] = {1, 2, 3};
  // The two sizes differ on purpose: the expected 16x12 shows that the second one is reported, not
  // the 8x8 before it.
  static const i_tarno_common::StaticTextures textures{{8, 8}, {16, 12}, texture_bytes, {}};
  struct Case {
    const char* name;
    ImageInner image;
    IntSize size;
  };
  // For the svg rows, 0.4 rounds to 0 and is raised to 1, 10.6 rounds to 11, 1e12 is capped at the
  // largest 32-bit value, and -3 becomes 1.
  const Case cases[] = {
      {"none", ImageInner(), {0, 0}},
      {"embedded", embedded({}, 30, 20), {30, 20}},
      {"svg rounds and is at least 1", ImageInner::svg({{0.4f, 10.6f, nullptr}, {}, 0, {}}), {1, 11}},
      {"svg saturates", ImageInner::svg({{1e12f, -3.0f, nullptr}, {}, 0, {}}), {4294967295u, 1}},
      {"nine-slice", ImageInner::nine_slice(embedded({}, 30, 20), {1, 2, 3, 4}), {30, 20}},
      {"animated", ImageInner::animated(animation({}, {1})), {4, 3}},
      {"texture", ImageInner::borrowed_opengl_texture({7, {5, 6}, BorrowedOpenGLTextureOrigin::bottom_left}), {5, 6}},
      {"static textures", ImageInner::static_textures(textures), {16, 12}},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.size(), c.size);
  }
}

TEST(Image, EqualityNeverComparesPixels) {
  ImageInner a = embedded(path_key("a.png", 5), 2, 2);
  EXPECT_EQ(Image(a), Image(Image(a)));
  // Decoded twice from one file: same key, different storage.
  EXPECT_NE(a, embedded(path_key("a.png", 5), 2, 2));
  // Empty buffers count as the same storage.
  EXPECT_EQ(embedded({}, 0, 5), embedded({}, 0, 5));
  // Both buffers are empty, yet the pixel format still tells them apart.
  EXPECT_NE(ImageInner::embedded({}, SharedImageBuffer::rgb8({})), ImageInner::embedded({}, SharedImageBuffer::rgba8({})));

  ImageInner svg = ImageInner::svg({{1, 1, nullptr}, {}, 0, {}});
  EXPECT_EQ(svg, ImageInner(svg));
  // Equal contents are not enough: this svg is a separately made object, while the copy above
  // shares the original's.
  EXPECT_NE(svg, ImageInner::svg({{1, 1, nullptr}, {}, 0, {}}));

  // Two separately made nine-slices are equal when their inner images and edges are; one differing
  // edge, or no slicing at all, breaks equality.
  EXPECT_EQ(ImageInner::nine_slice(a, {1, 1, 1, 1}), ImageInner::nine_slice(a, {1, 1, 1, 1}));
  EXPECT_NE(ImageInner::nine_slice(a, {1, 1, 1, 1}), ImageInner::nine_slice(a, {1, 1, 1, 2}));
  EXPECT_NE(ImageInner::nine_slice(a, {1, 1, 1, 1}), a);

  BorrowedOpenGLTexture texture{3, {4, 4}, BorrowedOpenGLTextureOrigin::top_left};
  EXPECT_EQ(ImageInner::borrowed_opengl_texture(texture), ImageInner::borrowed_opengl_texture(texture));
  texture.origin = BorrowedOpenGLTextureOrigin::bottom_left;
  // Id and size match the changed texture, so only the origin can make the two differ.
  EXPECT_NE(ImageInner::borrowed_opengl_texture(texture), ImageInner::borrowed_opengl_texture({3, {4, 4}}));
}

TEST(Image, AnimatedImagesCompareByKeyElseBytes) {
  // Without keys the encoded bytes decide, by content, since each call makes its own vector.
  EXPECT_EQ(ImageInner::animated(animation({}, {1, 2, 3})), ImageInner::animated(animation({}, {1, 2, 3})));
  EXPECT_NE(ImageInner::animated(animation({}, {1, 2, 3})), ImageInner::animated(animation({}, {1, 2, 4})));
  EXPECT_NE(ImageInner::animated(animation(path_key("a.gif", 5), {1})),
            ImageInner::animated(animation(path_key("a.gif", 6), {1})));
  // A key on one side decides alone.
  EXPECT_NE(ImageInner::animated(animation(path_key("a.gif", 5), {1})), ImageInner::animated(animation({}, {1})));
  // With equal keys the bytes are not consulted: {1} and {2} still compare equal.
  EXPECT_EQ(ImageInner::animated(animation(path_key("a.gif", 5), {1})),
            ImageInner::animated(animation(path_key("a.gif", 5), {2})));
}

TEST(Image, CacheKeys) {
  static const std::uint8_t texture_bytes[] = {9};
  static const i_tarno_common::StaticTextures textures{{1, 1}, {1, 1}, texture_bytes, {}};
  ImageInner keyed = embedded(path_key("a.png", 5), 30, 20);
  EXPECT_EQ(ImageCacheKey::of(keyed), path_key("a.png", 5));
  // A nine-slice has no key of its own and passes on that of the image it wraps.
  EXPECT_EQ(ImageCacheKey::of(ImageInner::nine_slice(keyed, {1, 1, 1, 1})), path_key("a.png", 5));
  EXPECT_EQ(ImageCacheKey::of(embedded({}, 1, 1)), std::nullopt);
  EXPECT_EQ(ImageCacheKey::of(ImageInner()), std::nullopt);
  EXPECT_EQ(ImageCacheKey::of(ImageInner::borrowed_opengl_texture({1, {1, 1}})), std::nullopt);
  EXPECT_EQ(ImageCacheKey::of(ImageInner::animated(animation(path_key("a.gif", 1), {1}))), path_key("a.gif", 1));
  // The key is the address of the pixel data, not its content.
  EXPECT_EQ(ImageCacheKey::of(ImageInner::static_textures(textures)),
            ImageCacheKey::embedded_data(reinterpret_cast<std::uintptr_t>(texture_bytes)));
  // The same second, a later write: another version of the file.
  EXPECT_NE(path_key("a.png", 5, 1), path_key("a.png", 5, 2));
  EXPECT_EQ(path_key("a.png", 5).hash(), path_key("a.png", 5).hash());
}

TEST(Image, NineSliceNeverWrapsANineSlice) {
  ImageInner inner = embedded({}, 30, 20);
  // The outer edges replace the inner ones rather than adding to them: the result is 2 on each
  // side, not 3.
  ImageInner twice = ImageInner::nine_slice(ImageInner::nine_slice(inner, {1, 1, 1, 1}), {2, 2, 2, 2});
  ASSERT_NE(twice.as_nine_slice(), nullptr);
  EXPECT_EQ(twice.as_nine_slice()->image, inner);
  EXPECT_EQ(twice.as_nine_slice()->edges, (std::array<std::uint16_t, 4>{2, 2, 2, 2}));
}

TEST(Image, SharedObjectsAreReleasedWithTheLastCopy) {
  ImageInner image = ImageInner::animated(animation({}, {1}));
  // This plain pointer adds nothing to the count, so one copy brings it to exactly 2. It stays
  // valid only while an image holds the object.
  const OpaqueImageRc* object = image.shared_object();
  ASSERT_NE(object, nullptr);
  {
    ImageInner copy = image;
    EXPECT_EQ(object->strong_count(), 2u);
  }
  EXPECT_EQ(object->strong_count(), 1u);
}

TEST(Image, PixelBuffers) {
  // A zero width leaves no pixels, but the height of 5 is kept.
  SharedRgba8Buffer empty = SharedRgba8Buffer::make(0, 5);
  EXPECT_EQ(empty.width, 0u);
  EXPECT_EQ(empty.height, 5u);
  EXPECT_TRUE(empty.data.empty());
  SharedRgb8Buffer zeros = SharedRgb8Buffer::make(2, 1);
  // Two pixels of three bytes each.
  EXPECT_EQ(zeros.as_bytes().size(), 6u);
  for (std::uint8_t byte : zeros.as_bytes()) EXPECT_EQ(byte, 0);
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
  // Two pixels need 6 of the 7 bytes and the spare one is ignored. The second pixel starts at
  // index 3, hence 4, 5, 6.
  SharedRgb8Buffer copied = SharedRgb8Buffer::clone_from_slice(bytes, 2, 1);
  EXPECT_EQ(copied.data[1], (Rgb8Pixel{4, 5, 6}));
  // Three pixels need 9 bytes and only 7 are given, so the call aborts; the death test contains
  // that abort and the test goes on.
  EXPECT_DEATH(SharedRgb8Buffer::clone_from_slice(bytes, 3, 1),
               "the slice does not cover the requested 3x1 pixels");
}

TEST(Image, DebugText) {
  EXPECT_EQ(debug_string(Image()), "Image(None)");
  EXPECT_EQ(debug_string(Image(ImageInner::embedded({}, SharedImageBuffer::rgb8(SharedRgb8Buffer::make(1, 1))))),
            "Image(EmbeddedImage { cache_key: Invalid, buffer: RGB8(SharedPixelBuffer { width: 1, height: 1, "
            "data: [Rgb8Pixel { r: 0, g: 0, b: 0 }] }) })");
  EXPECT_EQ(debug_string(path_key("a.png", 5)), "Path(CachedPath { path: \"a.png\", last_modified: 5 })");
  EXPECT_EQ(debug_string(ImageCacheKey::embedded_data(42)), "EmbeddedData(42)");
  EXPECT_EQ(debug_string(ImageInner::borrowed_opengl_texture({3, {4, 5}, BorrowedOpenGLTextureOrigin::bottom_left})),
            "BorrowedOpenGLTexture(BorrowedOpenGLTexture { texture_id: 3, size: (4, 5), origin: BottomLeft })");
  // Passing true selects the multi-line form, with four spaces per level and a trailing comma
  // after each field.
  EXPECT_EQ(debug_string(ImageCacheKey::embedded_data(42), true), "EmbeddedData(\n    42,\n)");
  EXPECT_EQ(debug_string(path_key("a", 1), true),
            "Path(\n    CachedPath {\n        path: \"a\",\n        last_modified: 1,\n    },\n)");
  EXPECT_EQ(LoadImageError{}.message(), "The image cannot be loaded");
}

}  // namespace
}  // namespace i_tarno_core::graphics
