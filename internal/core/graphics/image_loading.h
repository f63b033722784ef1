// Loading images: files by path, bytes compiled into the program and bytes handed over by
// the interpreter become `Image` values. Files and compiled-in data go through the
// thread's image cache; animated GIF, PNG and WebP files are probed by their first two
// frames and become animated images.
//
// Failures are logged through the run-time debug log, one message each, and give
// `LoadImageError` or no image; nothing partial is ever cached. Only regular files of at
// most `kMaxImageFileSize` bytes are read, and opening one never waits for a writer. UI
// thread only (the cache is per thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "core/graphics/image.h"
#include "core/graphics/image_decoders.h"

namespace i_tarno_core::graphics {

// Image files larger than this are refused rather than read.
inline constexpr std::size_t kMaxImageFileSize = std::size_t{64} << 20;

// Encoded bytes: compiled in (kept for the program's life), borrowed for one call, or
// shared.
class ImageSourceData {
 public:
  static ImageSourceData from_static(std::span<const std::uint8_t> bytes) { return {Value(std::in_place_index<0>, bytes)}; }
  static ImageSourceData borrowed(std::span<const std::uint8_t> bytes) { return {Value(std::in_place_index<1>, bytes)}; }
  static ImageSourceData shared(SharedVector<std::uint8_t> bytes) {
    return {Value(std::in_place_index<2>, std::move(bytes))};
  }
  std::span<const std::uint8_t> bytes() const;
  // What an animation keeps: static bytes as they are, shared ones shared, borrowed ones
  // copied.
  EncodedData to_encoded() const;

 private:
  using Value = std::variant<std::span<const std::uint8_t>, std::span<const std::uint8_t>, SharedVector<std::uint8_t>>;
  ImageSourceData(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The image of `data`, cached under the address of its first byte; an empty image (not
// cached) when it cannot be decoded. `format` is an extension such as "png", or empty.
Image load_image_from_embedded_data(std::span<const std::uint8_t> data, std::string_view format);

// SVG by `format` ("svg", "svgz") or by its first bytes, else a raster image by `format`
// or content; none (logged) when it cannot be decoded.
std::optional<ImageInner> load_from_data_with_cache_key(ImageCacheKey key, const ImageSourceData& data,
                                                        std::string_view format);

// Raster bytes decoded; without a format the content decides. Animatable formats are
// probed first.
tl::expected<ImageInner, std::string> decode_with_cache_key(const ImageSourceData& data, ImageCacheKey key,
                                                            std::optional<decoders::ImageFormat> format);

// A copy of the straight RGBA `bytes` (width × height × 4 of them), premultiplied as
// `premultiply_in_place` does.
SharedRgba8Buffer rgba_image_to_premultiplied(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> bytes);

// RGB stays RGB; RGBA is premultiplied.
SharedImageBuffer dynamic_image_to_shared_image_buffer(const decoders::DecodedImage& image);

// The bytes of the image file at `path`, read as the loads by path read them: a regular
// file of at most `kMaxImageFileSize` bytes that says it holds some, opened without waiting
// for a writer; else why not.
tl::expected<SharedVector<std::uint8_t>, std::string> read_image_file(std::string_view path);

// The extension of the last component of `path`: none for ".name" and "..".
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace i_tarno_core::graphics
