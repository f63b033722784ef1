// Image: the image value of the run-time library, a cheap handle that image properties,
// interpreter values and renderers pass around. Copying shares the pixels, the parsed SVG
// document or the animation; nothing here decodes or draws (the cache and decoders are in
// `image_cache.h`, SVG rendering in `svg.h`).
//
// `ImageInner` is a tagged union whose tag numbers are fixed (the unused numbers 3, 4, 8
// and 10 never occur). Equality is what an image property uses to decide whether a new
// value changes it, so it never decodes and never compares pixels: embedded images compare
// their cache keys and the identity of their pixel storage, shared objects their identity.
// Reference counts are atomic, so copies may be dropped on any thread; everything else
// happens on the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "common/pre_rendered.h"
#include "core/graphics/pixels.h"
#include "core/sharedvector/shared_vector.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::graphics {

// Pixels.
using IntSize = i_tarno_common::PixelSize;

// Rows top to bottom, each left to right, without gaps; `data` holds width × height pixels.
template <class Pixel>
struct SharedPixelBuffer {
  std::uint32_t width = 0, height = 0;
  SharedVector<Pixel> data;

  // Every byte 0 (transparent black). Stops the program when the pixels cannot be allocated.
  static SharedPixelBuffer make(std::uint32_t width, std::uint32_t height);
  // A copy of `bytes` read as pixels (a trailing partial pixel is dropped); the whole pixels
  // must be exactly width × height, else the program stops.
  static SharedPixelBuffer clone_from_slice(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height);

  IntSize size() const { return {width, height}; }
  std::span<const std::uint8_t> as_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size() * sizeof(Pixel)};
  }
};

using SharedRgb8Buffer = SharedPixelBuffer<Rgb8Pixel>;
using SharedRgba8Buffer = SharedPixelBuffer<Rgba8Pixel>;

enum class SharedImageBufferKind : std::uint8_t { rgb8, rgba8, rgba8_premultiplied };

// Decoded pixels: RGB, straight RGBA or premultiplied RGBA.
class SharedImageBuffer {
 public:
  SharedImageBuffer() = default;
  static SharedImageBuffer rgb8(SharedRgb8Buffer buffer) {
    return SharedImageBuffer(Value(std::in_place_index<0>, std::move(buffer)));
  }
  static SharedImageBuffer rgba8(SharedRgba8Buffer buffer) {
    return SharedImageBuffer(Value(std::in_place_index<1>, std::move(buffer)));
  }
  static SharedImageBuffer rgba8_premultiplied(SharedRgba8Buffer buffer) {
    return SharedImageBuffer(Value(std::in_place_index<2>, std::move(buffer)));
  }

  SharedImageBufferKind kind() const { return static_cast<SharedImageBufferKind>(value_.index()); }
  const SharedRgb8Buffer* as_rgb8() const { return std::get_if<0>(&value_); }
  // Straight or premultiplied, as `kind` says.
  const SharedRgba8Buffer* as_rgba8() const {
    if (const auto* straight = std::get_if<1>(&value_)) return straight;
    return std::get_if<2>(&value_);
  }
  IntSize size() const;
  std::span<const std::uint8_t> as_bytes() const;
  std::size_t bytes_per_pixel() const { return kind() == SharedImageBufferKind::rgb8 ? 3 : 4; }

  // The same kind and the very same pixel storage (two empty buffers share it).
  static bool same_storage(const SharedImageBuffer& a, const SharedImageBuffer& b);

 private:
  using Value = std::variant<SharedRgb8Buffer, SharedRgba8Buffer, SharedRgba8Buffer>;
  explicit SharedImageBuffer(Value value) : value_(std::move(value)) {}
  Value value_;
};

// A file's path with what tells its versions apart. The seconds are truncated to 32 bits
// (0 when unknown or before the epoch); nanoseconds and size are kept too, so that a file
// written twice within one second is still seen to change.
struct CachedPath {
  string::SharedString path;
  std::uint32_t last_modified = 0;
  std::uint32_t last_modified_nanoseconds = 0;
  std::uint64_t file_size = 0;
  friend bool operator==(const CachedPath&, const CachedPath&) = default;
};

class ImageInner;

enum class ImageCacheKeyKind : std::uint8_t { invalid = 0, path = 1, embedded_data = 3 };

// Where an image's pixels came from: the key of the image cache. `invalid` images have no
// identity and are never cached; where a key is optional, its absence is not `invalid`.
class ImageCacheKey {
 public:
  ImageCacheKey() = default;
  static ImageCacheKey from_path(CachedPath path) { return ImageCacheKey(Value(std::move(path))); }
  // The address of the first byte of data compiled into the program.
  static ImageCacheKey embedded_data(std::uintptr_t address) { return ImageCacheKey(Value(address)); }

  // The key of `image`, if it has a valid one.
  static std::optional<ImageCacheKey> of(const ImageInner& image);

  ImageCacheKeyKind kind() const;
  const CachedPath* as_path() const { return std::get_if<CachedPath>(&value_); }
  std::optional<std::uintptr_t> embedded_address() const {
    if (const auto* address = std::get_if<std::uintptr_t>(&value_)) return *address;
    return std::nullopt;
  }
  std::size_t hash() const;

  friend bool operator==(const ImageCacheKey&, const ImageCacheKey&) = default;

 private:
  using Value = std::variant<std::monostate, CachedPath, std::uintptr_t>;
  explicit ImageCacheKey(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct ImageCacheKeyHash {
  std::size_t operator()(const ImageCacheKey& key) const { return key.hash(); }
};

// What an opaque object's table gives `dealloc`.
struct AllocationLayout {
  std::size_t size = 0, align = 0;
};

// Function table of the shared opaque images (SVG documents, renderer images, nine-slice
// wrappers, animations), in this slot order.
struct OpaqueImageVTable {
  // Destroys the object's fields; returns the layout of its allocation.
  AllocationLayout (*drop_in_place)(void* object);
  void (*dealloc)(const OpaqueImageVTable* table, void* allocation, AllocationLayout layout);
  IntSize (*size)(const void* object);
  std::optional<ImageCacheKey> (*cache_key)(const void* object);
};

// Shared owner of one opaque object: one allocation holds the table, a strong and a weak
// count (both 1 when made) and the object's offset, then the object. The object is
// immutable once made and destroyed when the last strong handle goes.
class OpaqueImageRc {
 public:
  struct Header {
    const OpaqueImageVTable* vtable;
    std::atomic<std::uint32_t> strong;
    std::atomic<std::uint32_t> weak;
    std::uint16_t offset;
  };

  OpaqueImageRc() = default;
  // Moves `object` into a new allocation reached through `table`, whose `drop_in_place`
  // must destroy a T (see `opaque_image_vtable`).
  template <class T>
  static OpaqueImageRc make(const OpaqueImageVTable& table, T object);

  OpaqueImageRc(const OpaqueImageRc& other) : header_(other.header_) {
    if (header_ != nullptr) header_->strong.fetch_add(1, std::memory_order_relaxed);
  }
  OpaqueImageRc(OpaqueImageRc&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
  OpaqueImageRc& operator=(OpaqueImageRc other) noexcept {
    std::swap(header_, other.header_);
    return *this;
  }
  ~OpaqueImageRc() { release(); }

  explicit operator bool() const { return header_ != nullptr; }
  const OpaqueImageVTable* vtable() const { return header_ == nullptr ? nullptr : header_->vtable; }
  const void* object() const {
    return header_ == nullptr ? nullptr : reinterpret_cast<const char*>(header_) + header_->offset;
  }
  // The object as T when it is reached through `table`, else null.
  template <class T>
  const T* object_as(const OpaqueImageVTable& table) const {
    return vtable() == &table ? static_cast<const T*>(object()) : nullptr;
  }
  IntSize size() const { return header_ == nullptr ? IntSize{} : header_->vtable->size(object()); }
  std::optional<ImageCacheKey> cache_key() const {
    return header_ == nullptr ? std::nullopt : header_->vtable->cache_key(object());
  }
  std::uint32_t strong_count() const { return header_ == nullptr ? 0 : header_->strong.load(); }

  friend bool operator==(const OpaqueImageRc& a, const OpaqueImageRc& b) { return a.header_ == b.header_; }

 private:
  void release();
  Header* header_ = nullptr;
};

// The allocation that `OpaqueImageRc::make` makes for a T, and the `drop_in_place` that
// undoes it; every table of this kind shares one `dealloc`.
template <class T>
struct OpaqueImageLayout {
  static constexpr std::size_t align = alignof(T) > alignof(OpaqueImageRc::Header) ? alignof(T)
                                                                                   : alignof(OpaqueImageRc::Header);
  static constexpr std::size_t offset = (sizeof(OpaqueImageRc::Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr std::size_t size = offset + sizeof(T);
  static_assert(offset <= 0xFFFF, "the object's offset is 16 bits");

  static AllocationLayout drop_in_place(void* object) {
    static_cast<T*>(object)->~T();
    return {size, align};
  }
};

void opaque_image_dealloc(const OpaqueImageVTable* table, void* allocation, AllocationLayout layout);

template <class T>
OpaqueImageRc OpaqueImageRc::make(const OpaqueImageVTable& table, T object) {
  using Layout = OpaqueImageLayout<T>;
  void* allocation = ::operator new(Layout::size, std::align_val_t(Layout::align));
  auto* header = new (allocation) Header{&table, {1}, {1}, static_cast<std::uint16_t>(Layout::offset)};
  new (static_cast<char*>(allocation) + Layout::offset) T(std::move(object));
  OpaqueImageRc rc;
  rc.header_ = header;
  return rc;
}

// The parsed document of an SVG image. What it holds beyond its size (user units) belongs
// to the SVG renderer.
struct SvgDocument {
  float width = 0, height = 0;
  std::shared_ptr<const void> handle;
};

struct ParsedSVG {
  SvgDocument svg_tree;
  ImageCacheKey cache_key;
  // The image cache's estimate of its memory cost, set when parsed.
  std::size_t cache_weight = 0;
  // Why the document failed to draw, once it has: drawn again it would fail again, at
  // the same cost, every frame.
  mutable std::optional<std::string> draw_error;
};

struct NineSliceImage;
struct AnimatedImage;

extern const OpaqueImageVTable PARSED_SVG_VT;
extern const OpaqueImageVTable NINE_SLICE_VT;
extern const OpaqueImageVTable ANIMATED_IMAGE_VT;

enum class BorrowedOpenGLTextureOrigin : std::uint8_t { top_left, bottom_left };

// A texture the application owns; the image only names it and never frees it.
struct BorrowedOpenGLTexture {
  // Never 0.
  std::uint32_t texture_id = 0;
  IntSize size;
  BorrowedOpenGLTextureOrigin origin = BorrowedOpenGLTextureOrigin::top_left;
  friend bool operator==(const BorrowedOpenGLTexture&, const BorrowedOpenGLTexture&) = default;
};

enum class ImageInnerKind : std::uint8_t {
  none = 0,
  embedded_image = 1,
  svg = 2,
  backend_storage = 5,
  borrowed_opengl_texture = 6,
  nine_slice = 7,
  animated_image = 9,
  static_textures = 11,
};

struct EmbeddedImage {
  ImageCacheKey cache_key;
  SharedImageBuffer buffer;
};

class ImageInner {
 public:
  // The empty image, 0 × 0.
  ImageInner() = default;
  static ImageInner embedded(ImageCacheKey cache_key, SharedImageBuffer buffer) {
    return ImageInner(Value(std::in_place_index<1>, EmbeddedImage{std::move(cache_key), std::move(buffer)}));
  }
  static ImageInner svg(ParsedSVG parsed) {
    return ImageInner(Value(std::in_place_index<2>, OpaqueImageRc::make(PARSED_SVG_VT, std::move(parsed))));
  }
  // A renderer's own image object, reached through that renderer's table.
  static ImageInner backend_storage(OpaqueImageRc object) {
    return ImageInner(Value(std::in_place_index<3>, std::move(object)));
  }
  static ImageInner borrowed_opengl_texture(BorrowedOpenGLTexture texture) {
    return ImageInner(Value(std::in_place_index<4>, texture));
  }
  // Borders in source pixels, top, right, bottom, left. A nine-slice image is never wrapped
  // again: its own inner image is wrapped with the new borders instead.
  static ImageInner nine_slice(const ImageInner& image, std::array<std::uint16_t, 4> edges);
  static ImageInner animated(AnimatedImage animation);
  // `textures` lives as long as the program.
  static ImageInner static_textures(const i_tarno_common::StaticTextures& textures) {
    return ImageInner(Value(std::in_place_index<7>, &textures));
  }

  ImageInnerKind kind() const;
  const EmbeddedImage* as_embedded() const { return std::get_if<1>(&value_); }
  const ParsedSVG* as_svg() const;
  const OpaqueImageRc* as_backend_storage() const { return std::get_if<3>(&value_); }
  const BorrowedOpenGLTexture* as_borrowed_opengl_texture() const { return std::get_if<4>(&value_); }
  const NineSliceImage* as_nine_slice() const;
  const AnimatedImage* as_animated() const;
  const i_tarno_common::StaticTextures* as_static_textures() const {
    const auto* textures = std::get_if<7>(&value_);
    return textures == nullptr ? nullptr : *textures;
  }
  // The shared object of the svg, backend-storage, nine-slice and animated kinds.
  const OpaqueImageRc* shared_object() const;

  IntSize size() const;

  friend bool operator==(const ImageInner& a, const ImageInner& b);

 private:
  using Value = std::variant<std::monostate, EmbeddedImage, OpaqueImageRc, OpaqueImageRc, BorrowedOpenGLTexture,
                             OpaqueImageRc, OpaqueImageRc, const i_tarno_common::StaticTextures*>;
  explicit ImageInner(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct NineSliceImage {
  // Never itself a nine-slice image.
  ImageInner image;
  // Top, right, bottom, left, in source pixels.
  std::array<std::uint16_t, 4> edges{};
};

enum class AnimationFormat : std::uint8_t { gif, png, webp };

// An encoded file: bytes compiled into the program, or a shared copy.
class EncodedData {
 public:
  EncodedData() = default;
  static EncodedData from_static(std::span<const std::uint8_t> bytes) { return EncodedData(Value(bytes)); }
  static EncodedData shared(SharedVector<std::uint8_t> bytes) { return EncodedData(Value(std::move(bytes))); }
  std::span<const std::uint8_t> bytes() const;
  bool is_static() const { return value_.index() == 0; }

 private:
  using Value = std::variant<std::span<const std::uint8_t>, SharedVector<std::uint8_t>>;
  explicit EncodedData(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct AnimatedImage {
  // The first frame, fully decoded: premultiplied, or RGB when the file declares no alpha
  // and the frame is opaque.
  SharedImageBuffer frame;
  // Kept so that playback can decode the further frames.
  EncodedData data;
  // 0: endlessly.
  std::uint32_t play_count = 0;
  AnimationFormat format = AnimationFormat::gif;
  ImageCacheKey cache_key;
};

// "The image cannot be loaded"; the details only go to the debug log.
struct LoadImageError {
  std::string message() const { return "The image cannot be loaded"; }
  friend bool operator==(const LoadImageError&, const LoadImageError&) = default;
};

class Image {
 public:
  Image() = default;
  explicit Image(ImageInner inner) : inner_(std::move(inner)) {}
  // Through the thread's image cache (`image_loading.h`); failures are logged.
  static tl::expected<Image, LoadImageError> load_from_path(std::string_view path);

  const ImageInner& inner() const { return inner_; }
  bool is_empty() const { return inner_.kind() == ImageInnerKind::none; }
  IntSize size() const { return inner_.size(); }

  friend bool operator==(const Image& a, const Image& b) { return a.inner_ == b.inner_; }

 private:
  ImageInner inner_;
};

// Debug texts; `alternate` puts each field on a line of its own.
std::string debug_string(const Image& image, bool alternate = false);
std::string debug_string(const ImageInner& image, bool alternate = false);
std::string debug_string(const ImageCacheKey& key, bool alternate = false);

}  // namespace i_tarno_core::graphics
