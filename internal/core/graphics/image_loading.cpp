/*
 * Turns image files and embedded bytes into images by way of the thread's cache: a key is made and
 * looked up, and an entry is stored only after a successful decode. SVG data is parsed and kept as
 * a document; raster data that may be animated is probed for frames first and otherwise decoded as
 * a still image. Pixels end up either as RGB or as premultiplied RGBA. The helpers return their
 * errors as text, and the loading functions at the end log that text and reduce it to an empty
 * result or a plain error.
 */
#include "core/graphics/image_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/debug_log.h"
#include "core/graphics/image_cache.h"
#include "core/graphics/pixels.h"
#include "core/graphics/svg.h"

namespace i_tarno_core::graphics {

namespace {

using decoders::ImageFormat;

// Walks the text one sequence at a time, taking the length from the lead byte: C3 A9 has the lead
// C3, so the length is 2 and A9 must have the form 10xxxxxx. A stray continuation byte, C0, C1 or
// anything from F5 up gives length 0 and fails. Empty text passes, which is why `load_from_path`
// tests for it separately.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    // The bound is tested before the continuation bytes are read: E2 82 at the end of the text
    // asks for 3 bytes where 2 are left and is refused here.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: the lengths are unsigned, and a suffix longer than the text
  // would wrap the offset given to `substr`.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The file's version: modification time (seconds truncated to 32 bits, 0 when unknown or
// before the epoch) and size.
CachedPath cached_path(std::string_view path) {
  // Holds the path alone at first and is returned like that when the file cannot be examined. The
  // load still goes on, and after a cache miss `read_image_file` supplies the error to log.
  CachedPath cached{string::SharedString(path)};
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return cached;
  if (info.st_mtim.tv_sec >= 0) {
    cached.last_modified = static_cast<std::uint32_t>(info.st_mtim.tv_sec);
    cached.last_modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  }
  cached.file_size = static_cast<std::uint64_t>(info.st_size);
  return cached;
}

}  // namespace

// Opened without blocking, so that a FIFO without a writer cannot hold the UI thread, and
// refused unless it is a regular file: a device such as /dev/zero never ends. The bound
// also holds for a file that grows while it is read.
tl::expected<SharedVector<std::uint8_t>, std::string> read_image_file(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
  // Closes the descriptor on every return below. The error texts are built before this destructor
  // runs, so `close` cannot disturb the `errno` they describe.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks the open descriptor, not the path, so that the checks hold for the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return tl::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return tl::unexpected(std::string("not a regular file"));
  const std::string too_large = fmt::format("the file is larger than {} MiB", kMaxImageFileSize >> 20);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageFileSize) return tl::unexpected(too_large);
  // A file of the kernel's (/proc, /sys) says it is empty and yet gives bytes without end:
  // refused before anything is read, as an empty image is no image anyway.
  if (info.st_size == 0) return tl::unexpected(std::string("the file is empty"));
  // Read up to the size the file had when opened; more than that is a file that grows.
  const auto size = static_cast<std::size_t>(info.st_size);
  std::vector<std::uint8_t> bytes(size);
  std::size_t filled = 0;
  // Once the buffer is full, one more byte is asked for. With a size of 10, a first read of 10 is
  // followed by a read of 1 into `extra`: 0 bytes mean the end, 1 byte means the file grew. A
  // short read just moves `filled` on.
  for (;;) {
    std::uint8_t extra = 0;
    std::uint8_t* into = filled < size ? bytes.data() + filled : &extra;
    const ssize_t got = ::read(fd, into, filled < size ? size - filled : 1);
    // A signal came before any byte was read; nothing is lost by asking again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return tl::unexpected(std::string(std::strerror(errno)));
    if (got == 0) break;
    if (filled == size) return tl::unexpected(std::string("the file grew while it was read"));
    filled += static_cast<std::size_t>(got);
  }
  // A file that shrank ends early. The unfilled tail is cut off so that decoders do not get zeros
  // that were never in the file.
  bytes.resize(filled);
  return SharedVector<std::uint8_t>::from(std::span<const std::uint8_t>(bytes));
}

namespace {

// An unknown format counts as one that can animate, which sends it to `decode_with_cache_key`,
// where the content decides. `load_from_path` also relies on this when it dereferences the format
// in its other branch.
bool can_animate(std::optional<ImageFormat> format) {
  return !format || *format == ImageFormat::png || *format == ImageFormat::gif || *format == ImageFormat::webp;
}

// Scales the encoded length by 16 and adds 8192, so 1,000 bytes weigh 24,192. Both steps stop at
// the largest `size_t` instead of wrapping, since a wrapped value would make a huge document look
// light.
std::size_t svg_weight(std::size_t length) {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  std::size_t scaled = length > max / 16 ? max : length * 16;
  return scaled > max - 8192 ? max : scaled + 8192;
}

tl::expected<ImageInner, std::string> load_svg(std::span<const std::uint8_t> bytes, const ImageCacheKey& key) {
  auto document = parse_svg(bytes);
  if (!document) return tl::unexpected(document.error());
  return ImageInner::svg(ParsedSVG{std::move(*document), key, svg_weight(bytes.size()), {}});
}

// No pixels at all count as opaque, as `all_of` holds for an empty range.
bool opaque(std::span<const Rgba8Pixel> pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](const Rgba8Pixel& pixel) { return pixel.a == 255; });
}

// Anything but PNG and WebP becomes GIF, so this is meant only for a format in which
// `probe_animation` has found an animation.
AnimationFormat animation_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return AnimationFormat::png;
    case ImageFormat::webp: return AnimationFormat::webp;
    default: return AnimationFormat::gif;
  }
}

// A fresh block of `width` × `height` uninitialised pixels for a decoder to fill.
template <class Pixel>
SharedPixelBuffer<Pixel> uninitialised(std::uint32_t width, std::uint32_t height) {
  SharedPixelBuffer<Pixel> buffer;
  buffer.width = width;
  buffer.height = height;
  // Widened before multiplying: 70,000 × 70,000 does not fit in 32 bits, and a wrapped count would
  // give a block far too small for the decoder's writes.
  std::size_t count = std::size_t{width} * height;
  buffer.data = SharedVector<Pixel>::alloc_with_capacity(count);
  buffer.data.set_size(count);
  return buffer;
}

// A still image decoded straight into the buffer the image keeps, premultiplied in place:
// its pixels are allocated and written once.
tl::expected<SharedImageBuffer, std::string> decode_still_buffer(std::span<const std::uint8_t> bytes,
                                                                 ImageFormat format) {
  SharedRgb8Buffer rgb;
  SharedRgba8Buffer rgba;
  // The decoder calls back with the dimensions and gets the memory to write to, so the alpha flag
  // decides which of `rgb` and `rgba` is allocated. The flag in `shape` then picks the buffer to
  // return and has to agree with the one given to the callback.
  auto shape = decoders::decode_still_into(
      bytes, format, [&](std::uint32_t width, std::uint32_t height, bool has_alpha) -> std::uint8_t* {
        if (has_alpha) {
          rgba = uninitialised<Rgba8Pixel>(width, height);
          return reinterpret_cast<std::uint8_t*>(rgba.data.unique_data());
        }
        rgb = uninitialised<Rgb8Pixel>(width, height);
        return reinterpret_cast<std::uint8_t*>(rgb.data.unique_data());
      });
  if (!shape) return tl::unexpected(shape.error());
  if (!shape->has_alpha) return SharedImageBuffer::rgb8(std::move(rgb));
  // Pixels may arrive premultiplied already, and doing it twice would darken them: 200 at alpha
  // 128 becomes about 100, and about 50 the second time.
  if (!shape->premultiplied) premultiply_in_place(rgba.data.make_mut_slice());
  return SharedImageBuffer::rgba8_premultiplied(std::move(rgba));
}

// The first frame, decoded into the buffer the image keeps: RGB when the file declares no
// alpha and the frame is opaque.
SharedImageBuffer first_frame_buffer(SharedRgba8Buffer frame, bool file_has_alpha) {
  std::span<const Rgba8Pixel> pixels(frame.data.data(), frame.data.size());
  // Declared alpha is tested first, which spares the scan over the pixels. Without it, a single
  // pixel with alpha below 255 is enough to keep the frame RGBA, as the RGB copy below would drop
  // its transparency.
  if (file_has_alpha || !opaque(pixels)) {
    premultiply_in_place(frame.data.make_mut_slice());
    return SharedImageBuffer::rgba8_premultiplied(std::move(frame));
  }
  SharedRgb8Buffer rgb = uninitialised<Rgb8Pixel>(frame.width, frame.height);
  Rgb8Pixel* out = rgb.data.unique_data();
  for (const Rgba8Pixel& pixel : pixels) *out++ = Rgb8Pixel{pixel.r, pixel.g, pixel.b};
  return SharedImageBuffer::rgb8(std::move(rgb));
}

}  // namespace

// Selected by index because alternatives 0 and 1 have the same type, which a lookup by type cannot
// tell apart. The span for shared bytes points into the vector held here, so it must not outlive
// the last owner of those bytes.
std::span<const std::uint8_t> ImageSourceData::bytes() const {
  switch (value_.index()) {
    case 0: return std::get<0>(value_);
    case 1: return std::get<1>(value_);
    default: {
      const auto& shared = std::get<2>(value_);
      return {shared.data(), shared.size()};
    }
  }
}

// Borrowed bytes have to be copied because an animation keeps its encoded data beyond the call
// that lent them.
EncodedData ImageSourceData::to_encoded() const {
  switch (value_.index()) {
    case 0: return EncodedData::from_static(std::get<0>(value_));
    case 1: return EncodedData::shared(SharedVector<std::uint8_t>::from(std::get<1>(value_)));
    default: return EncodedData::shared(std::get<2>(value_));
  }
}

SharedRgba8Buffer rgba_image_to_premultiplied(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> bytes) {
  SharedRgba8Buffer buffer = SharedRgba8Buffer::clone_from_slice(bytes, width, height);
  premultiply_in_place(buffer.data.make_mut_slice());
  return buffer;
}

SharedImageBuffer dynamic_image_to_shared_image_buffer(const decoders::DecodedImage& image) {
  // Tested before the general alpha case, so that colours already scaled by alpha are copied as
  // they are and not scaled again.
  if (image.has_alpha && image.premultiplied)
    return SharedImageBuffer::rgba8_premultiplied(SharedRgba8Buffer::clone_from_slice(image.pixels, image.width, image.height));
  if (image.has_alpha)
    return SharedImageBuffer::rgba8_premultiplied(rgba_image_to_premultiplied(image.width, image.height, image.pixels));
  return SharedImageBuffer::rgb8(SharedRgb8Buffer::clone_from_slice(image.pixels, image.width, image.height));
}

std::optional<std::string_view> path_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Needs its own test: the last dot of ".." is at index 1, so the check for a leading dot would
  // let it through with an empty extension.
  if (name == "..") return std::nullopt;
  std::size_t dot = name.find_last_of('.');
  // Only the last component is searched, so "dir.d/file" has no extension. "a.tar.gz" gives "gz",
  // and "a." gives an extension that is present but empty.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

tl::expected<ImageInner, std::string> decode_with_cache_key(const ImageSourceData& data, ImageCacheKey key,
                                                            std::optional<ImageFormat> format) {
  std::span<const std::uint8_t> bytes = data.bytes();
  if (!format) format = decoders::guess_format(bytes);
  if (!format) return tl::unexpected(std::string("The image format could not be determined"));
  // An animation whose first frames cannot be decoded is not given up: the error is logged and
  // control falls through to the still decoder, which starts afresh with its own buffer. The key
  // is moved only on paths that return, so it is still intact there.
  if (std::optional<decoders::AnimationInfo> animation = decoders::probe_animation(bytes, *format)) {
    SharedRgba8Buffer canvas;
    auto frames = decoders::decode_first_frames(
        bytes, *format,
        [&](std::uint32_t width, std::uint32_t height, bool) {
          canvas = uninitialised<Rgba8Pixel>(width, height);
          return reinterpret_cast<std::uint8_t*>(canvas.data.unique_data());
        },
        [](const std::string& error) {
          debug_log::log_message(fmt::format("Error decoding animation frame: {}", error));
        });
    if (frames) {
      SharedImageBuffer first = first_frame_buffer(std::move(canvas), animation->has_alpha);
      // With a single frame there is nothing to play, so the encoded bytes are not kept and the
      // result is the same kind as for a still image.
      if (!frames->has_second) return ImageInner::embedded(std::move(key), std::move(first));
      return ImageInner::animated(
          AnimatedImage{std::move(first), data.to_encoded(), animation->play_count, animation_format(*format), key});
    }
    debug_log::log_message(fmt::format("Error decoding animation, showing a still image: {}", frames.error()));
  }
  auto still = decode_still_buffer(bytes, *format);
  if (!still) return tl::unexpected(still.error());
  return ImageInner::embedded(std::move(key), std::move(*still));
}

std::optional<ImageInner> load_from_data_with_cache_key(ImageCacheKey key, const ImageSourceData& data,
                                                        std::string_view format) {
  std::span<const std::uint8_t> bytes = data.bytes();
  auto starts = [&](std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
  };
  // The name is matched exactly, and the content is looked at only when no name is given: SVG
  // bytes passed as "png" go to the raster decoder.
  if (format == "svg" || format == "svgz" || (format.empty() && (starts("<?xml") || starts("<svg")))) {
    auto svg = load_svg(bytes, key);
    if (svg) return std::move(*svg);
    debug_log::log_message(fmt::format("Error loading SVG: {}", svg.error()));
    return std::nullopt;
  }
  std::optional<ImageFormat> known;
  // A name that is not valid UTF-8 is never looked up; `known` stays empty and the content
  // decides.
  if (is_valid_utf8(format)) known = decoders::format_from_extension(format);
  auto decoded = decode_with_cache_key(data, std::move(key), known);
  if (!decoded) {
    debug_log::log_message(fmt::format("Error decoding embedded image: {}", decoded.error()));
    return std::nullopt;
  }
  return std::move(*decoded);
}

Image load_image_from_embedded_data(std::span<const std::uint8_t> data, std::string_view format) {
  return with_image_cache([&](ImageCache& cache) {
    ImageCacheKey key = ImageCacheKey::embedded_data(reinterpret_cast<std::uintptr_t>(data.data()));
    // The address alone identifies the data. The format is not part of the key, so a later call
    // for the same address with another format gets the image cached first.
    if (std::optional<ImageInner> hit = cache.lookup(key)) return Image(std::move(*hit));
    std::optional<ImageInner> image = load_from_data_with_cache_key(key, ImageSourceData::from_static(data), format);
    // A failure leaves no entry behind, so the next call for the same data decodes and logs again.
    if (!image) return Image();
    cache.put(key, *image);
    return Image(std::move(*image));
  });
}

tl::expected<Image, LoadImageError> Image::load_from_path(std::string_view path) {
  if (!is_valid_utf8(path) || path.empty()) return tl::unexpected(LoadImageError{});
  return with_image_cache([&](ImageCache& cache) -> tl::expected<Image, LoadImageError> {
    // The file is examined on every load, before the lookup, so the key describes the file as it
    // is now.
    ImageCacheKey key = ImageCacheKey::from_path(cached_path(path));
    if (std::optional<ImageInner> hit = cache.lookup(key)) return Image(std::move(*hit));
    tl::expected<ImageInner, std::string> loaded = tl::unexpected(std::string());
    // By name, byte for byte: ".SVG" is not an SVG file.
    if (ends_with(path, ".svg") || ends_with(path, ".svgz")) {
      auto bytes = read_image_file(path);
      tl::expected<ImageInner, std::string> svg = tl::unexpected(std::string());
      if (bytes)
        svg = load_svg({bytes->data(), bytes->size()}, key);
      else
        svg = tl::unexpected(bytes.error());
      if (!svg) {
        debug_log::log_message(fmt::format("Error loading SVG from {}: {}", path, svg.error()));
        return tl::unexpected(LoadImageError{});
      }
      cache.put(key, *svg);
      return Image(std::move(*svg));
    }
    std::optional<std::string_view> extension = path_extension(path);
    std::optional<ImageFormat> format = extension ? decoders::format_from_extension(*extension) : std::nullopt;
    auto bytes = read_image_file(path);
    if (!bytes) {
      loaded = tl::unexpected(bytes.error());
    } else if (can_animate(format)) {
      // The file's bytes are handed over as shared, so an animation can keep them without a copy.
      // `key` is copied, not moved, because `cache.put` below still needs it.
      loaded = decode_with_cache_key(ImageSourceData::shared(std::move(*bytes)), key, format);
    } else {
      // `can_animate` was false, so `format` holds a value. It came from the extension, and the
      // content is not consulted to choose another decoder.
      auto still = decode_still_buffer({bytes->data(), bytes->size()}, *format);
      if (still)
        loaded = ImageInner::embedded(key, std::move(*still));
      else
        loaded = tl::unexpected(still.error());
    }
    if (!loaded) {
      debug_log::log_message(fmt::format("Error loading image from {}: {}", path, loaded.error()));
      return tl::unexpected(LoadImageError{});
    }
    // Stored before the move into the returned image, which empties `loaded`.
    cache.put(key, *loaded);
    return Image(std::move(*loaded));
  });
}

}  // namespace i_tarno_core::graphics
