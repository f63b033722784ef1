/*
 * Holds the run-time image value: a variant over the kinds of image, with the pixel buffers, cache
 * keys and reference-counted objects it is built from. ImageInner maps the variant's index to a
 * kind, and size, equality, key lookup and debug printing branch on that kind. SVG, backend,
 * nine-slice and animated images sit behind OpaqueImageRc, whose function table answers for size
 * and cache key and destroys the object. The numeric variant indices used here must therefore
 * agree with the order of the alternatives. The debug helpers build text from the inside out, each
 * level indenting what the level below returned.
 */
#include "core/graphics/image.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

// Gives a buffer whose pixels are all zero bytes. The storage is reserved and filled first and the
// size set last, so the buffer does not count pixels that have not been written.
template <class Pixel>
SharedPixelBuffer<Pixel> SharedPixelBuffer<Pixel>::make(std::uint32_t width, std::uint32_t height) {
  SharedPixelBuffer buffer;
  buffer.width = width;
  buffer.height = height;
  // Widened before multiplying, since the product of two 32-bit sides can exceed 32 bits: 70000 x
  // 70000 is 4.9 billion.
  std::size_t count = std::size_t{width} * height;
  buffer.data = SharedVector<Pixel>::alloc_with_capacity(count);
  std::memset(static_cast<void*>(buffer.data.unique_data()), 0, count * sizeof(Pixel));
  buffer.data.set_size(count);
  return buffer;
}

// Copies the bytes, so the result does not depend on the caller's memory afterwards. The pixel
// count must equal width times height exactly; too many pixels are refused just as too few are.
template <class Pixel>
SharedPixelBuffer<Pixel> SharedPixelBuffer<Pixel>::clone_from_slice(std::span<const std::uint8_t> bytes,
                                                                    std::uint32_t width, std::uint32_t height) {
  std::size_t count = bytes.size() / sizeof(Pixel);
  if (count != std::size_t{width} * height)
    i_tarno_common::internal_error(fmt::format(
        "SharedPixelBuffer::clone_from_slice: the slice does not cover the requested {}x{} pixels", width, height));
  SharedPixelBuffer buffer;
  buffer.width = width;
  buffer.height = height;
  buffer.data = SharedVector<Pixel>::alloc_with_capacity(count);
  // An empty span may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (count != 0) std::memcpy(static_cast<void*>(buffer.data.unique_data()), bytes.data(), count * sizeof(Pixel));
  buffer.data.set_size(count);
  return buffer;
}

// The member templates are defined in this source file, so a further pixel type needs its own
// instantiation here to link.
template struct SharedPixelBuffer<Rgb8Pixel>;
template struct SharedPixelBuffer<Rgba8Pixel>;

IntSize SharedImageBuffer::size() const {
  return std::visit([](const auto& buffer) { return buffer.size(); }, value_);
}

std::span<const std::uint8_t> SharedImageBuffer::as_bytes() const {
  return std::visit([](const auto& buffer) { return buffer.as_bytes(); }, value_);
}

// Compares identity, not content: two buffers with equal pixels in separate allocations are
// different. Empty buffers of one kind count as the same because their data pointers mean nothing.
bool SharedImageBuffer::same_storage(const SharedImageBuffer& a, const SharedImageBuffer& b) {
  if (a.kind() != b.kind()) return false;
  std::span<const std::uint8_t> x = a.as_bytes(), y = b.as_bytes();
  if (x.empty() && y.empty()) return true;
  return x.data() == y.data();
}

// The cases are positions in the key's variant and must follow its order; whatever is neither a
// path nor an address counts as invalid.
ImageCacheKeyKind ImageCacheKey::kind() const {
  switch (value_.index()) {
    case 1: return ImageCacheKeyKind::path;
    case 2: return ImageCacheKeyKind::embedded_data;
    default: return ImageCacheKeyKind::invalid;
  }
}

// The kind seeds the hash, and the fields of the active alternative are folded in one after
// another. The mixing depends on order, so swapping two field values generally changes the result.
// An invalid key hashes from its kind alone.
std::size_t ImageCacheKey::hash() const {
  // std::hash is salted per process where it matters (strings); nothing visible is
  // ordered by it.
  std::size_t seed = std::hash<std::size_t>{}(static_cast<std::size_t>(kind()));
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  if (const CachedPath* path = as_path()) {
    mix(std::hash<std::string_view>{}(path->path.as_str()));
    mix(path->last_modified);
    mix(path->last_modified_nanoseconds);
    mix(static_cast<std::size_t>(path->file_size));
  }
  if (auto address = embedded_address()) mix(*address);
  return seed;
}

// Finds the key under which an image can be cached, or nullopt when it has none. Embedded and SVG
// images may carry an invalid key, which is turned into nullopt here so that callers need only one
// test.
std::optional<ImageCacheKey> ImageCacheKey::of(const ImageInner& image) {
  auto valid = [](const ImageCacheKey& key) -> std::optional<ImageCacheKey> {
    if (key.kind() == ImageCacheKeyKind::invalid) return std::nullopt;
    return key;
  };
  switch (image.kind()) {
    case ImageInnerKind::none:
    case ImageInnerKind::borrowed_opengl_texture: return std::nullopt;
    case ImageInnerKind::embedded_image: return valid(image.as_embedded()->cache_key);
    case ImageInnerKind::svg: return valid(image.as_svg()->cache_key);
    // These go through the object's function table. For a nine-slice that leads back into this
    // function with the wrapped image, so it has the same key as that image whatever its edges
    // are.
    case ImageInnerKind::backend_storage:
    case ImageInnerKind::nine_slice:
    case ImageInnerKind::animated_image: return image.shared_object()->cache_key();
    case ImageInnerKind::static_textures:
      // Static textures carry no key of their own, so the address of their data identifies them.
      return embedded_data(reinterpret_cast<std::uintptr_t>(image.as_static_textures()->data.data()));
  }
  return std::nullopt;
}

// Clearing header_ first makes a second call do nothing. Whoever drops the last strong count
// destroys the object, then gives up the one weak count that the strong owners hold together; the
// memory is freed only when that was the last weak count too. The acquire-release order makes the
// other owners' writes visible before destruction. Table and layout are kept in locals, as the
// header goes away with the allocation.
void OpaqueImageRc::release() {
  Header* header = std::exchange(header_, nullptr);
  if (header == nullptr || header->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const OpaqueImageVTable* table = header->vtable;
  AllocationLayout layout = table->drop_in_place(reinterpret_cast<char*>(header) + header->offset);
  if (header->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) table->dealloc(table, header, layout);
}

// The object itself is already destroyed by now; only the header remains. Size and alignment must
// be those the block was allocated with, which is why drop_in_place hands back the layout.
void opaque_image_dealloc(const OpaqueImageVTable*, void* allocation, AllocationLayout layout) {
  static_cast<OpaqueImageRc::Header*>(allocation)->~Header();
  ::operator delete(allocation, layout.size, std::align_val_t(layout.align));
}

namespace {

// Gives at least one pixel, so an SVG does not report an empty size: 0.4 rounds to 0 and becomes
// 1, 2.5 becomes 3. NaN fails both comparisons and also ends at 1. Values from 2^32 up saturate,
// because casting them would be undefined.
std::uint32_t round_svg_dimension(float units) {
  float rounded = std::round(units);
  std::uint32_t pixels = 0;
  if (rounded >= 4294967296.0f)
    pixels = std::numeric_limits<std::uint32_t>::max();
  else if (rounded > 0)
    pixels = static_cast<std::uint32_t>(rounded);
  return pixels < 1 ? 1 : pixels;
}

// Turns an invalid key into nullopt, as the function tables below report a missing key that way.
std::optional<ImageCacheKey> valid_key(const ImageCacheKey& key) {
  if (key.kind() == ImageCacheKeyKind::invalid) return std::nullopt;
  return key;
}

}  // namespace

// The functions receive an untyped pointer and cast it without a check, so this table may only be
// paired with a ParsedSVG object. The same holds for the two tables below and their own types.
const OpaqueImageVTable PARSED_SVG_VT = {
    &OpaqueImageLayout<ParsedSVG>::drop_in_place,
    &opaque_image_dealloc,
    [](const void* object) {
      const auto& document = static_cast<const ParsedSVG*>(object)->svg_tree;
      return IntSize{round_svg_dimension(document.width), round_svg_dimension(document.height)};
    },
    [](const void* object) { return valid_key(static_cast<const ParsedSVG*>(object)->cache_key); },
};

// Size and key are those of the wrapped image; the edges affect neither.
const OpaqueImageVTable NINE_SLICE_VT = {
    &OpaqueImageLayout<NineSliceImage>::drop_in_place,
    &opaque_image_dealloc,
    [](const void* object) { return static_cast<const NineSliceImage*>(object)->image.size(); },
    [](const void* object) { return ImageCacheKey::of(static_cast<const NineSliceImage*>(object)->image); },
};

// The size is that of the frame held in the object, not something read from the encoded data.
const OpaqueImageVTable ANIMATED_IMAGE_VT = {
    &OpaqueImageLayout<AnimatedImage>::drop_in_place,
    &opaque_image_dealloc,
    [](const void* object) { return static_cast<const AnimatedImage*>(object)->frame.size(); },
    [](const void* object) { return valid_key(static_cast<const AnimatedImage*>(object)->cache_key); },
};

// An image that is already a nine-slice is unwrapped first, so the new edges replace the old ones
// instead of nesting. The wrapped image is copied into the new object, leaving the argument as it
// was.
ImageInner ImageInner::nine_slice(const ImageInner& image, std::array<std::uint16_t, 4> edges) {
  const ImageInner* inner = &image;
  if (const NineSliceImage* wrapped = image.as_nine_slice()) inner = &wrapped->image;
  return ImageInner(Value(std::in_place_index<5>, OpaqueImageRc::make(NINE_SLICE_VT, NineSliceImage{*inner, edges})));
}

ImageInner ImageInner::animated(AnimatedImage animation) {
  return ImageInner(Value(std::in_place_index<6>, OpaqueImageRc::make(ANIMATED_IMAGE_VT, std::move(animation))));
}

// The table lists the kinds in the order of the variant's alternatives; adding or moving an
// alternative means changing it here and in each numeric index used in this file.
ImageInnerKind ImageInner::kind() const {
  static constexpr ImageInnerKind kinds[] = {
      ImageInnerKind::none,          ImageInnerKind::embedded_image,          ImageInnerKind::svg,
      ImageInnerKind::backend_storage, ImageInnerKind::borrowed_opengl_texture, ImageInnerKind::nine_slice,
      ImageInnerKind::animated_image, ImageInnerKind::static_textures,
  };
  return kinds[value_.index()];
}

// Null for other kinds. The cast relies on alternative 2 holding nothing but ParsedSVG objects;
// the two accessors below rely on 5 and 6 in the same way. The pointer is borrowed and does not
// keep the object alive.
const ParsedSVG* ImageInner::as_svg() const {
  const auto* rc = std::get_if<2>(&value_);
  return rc == nullptr ? nullptr : static_cast<const ParsedSVG*>(rc->object());
}

const NineSliceImage* ImageInner::as_nine_slice() const {
  const auto* rc = std::get_if<5>(&value_);
  return rc == nullptr ? nullptr : static_cast<const NineSliceImage*>(rc->object());
}

const AnimatedImage* ImageInner::as_animated() const {
  const auto* rc = std::get_if<6>(&value_);
  return rc == nullptr ? nullptr : static_cast<const AnimatedImage*>(rc->object());
}

// Four alternatives have the same type, so they can only be fetched by index, not by type. Null
// means the kind is not reference counted; callers that have already checked the kind dereference
// the result directly.
const OpaqueImageRc* ImageInner::shared_object() const {
  switch (value_.index()) {
    case 2: return std::get_if<2>(&value_);
    case 3: return std::get_if<3>(&value_);
    case 5: return std::get_if<5>(&value_);
    case 6: return std::get_if<6>(&value_);
    default: return nullptr;
  }
}

IntSize ImageInner::size() const {
  switch (kind()) {
    case ImageInnerKind::none: return {};
    case ImageInnerKind::embedded_image: return as_embedded()->buffer.size();
    case ImageInnerKind::svg:
    case ImageInnerKind::backend_storage:
    case ImageInnerKind::nine_slice:
    case ImageInnerKind::animated_image: return shared_object()->size();
    case ImageInnerKind::borrowed_opengl_texture: return as_borrowed_opengl_texture()->size;
    case ImageInnerKind::static_textures: return as_static_textures()->original_size;
  }
  return {};
}

// What makes two images equal depends on the kind: embedded images need the same key and the same
// storage, SVG and backend images compare their shared handles, and static textures compare by
// address. Embedded images with equal pixels in different allocations are therefore unequal.
bool operator==(const ImageInner& a, const ImageInner& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ImageInnerKind::none: return true;
    case ImageInnerKind::embedded_image:
      return a.as_embedded()->cache_key == b.as_embedded()->cache_key &&
             SharedImageBuffer::same_storage(a.as_embedded()->buffer, b.as_embedded()->buffer);
    case ImageInnerKind::svg:
    case ImageInnerKind::backend_storage: return *a.shared_object() == *b.shared_object();
    case ImageInnerKind::static_textures: return a.as_static_textures() == b.as_static_textures();
    case ImageInnerKind::borrowed_opengl_texture:
      return *a.as_borrowed_opengl_texture() == *b.as_borrowed_opengl_texture();
    case ImageInnerKind::nine_slice:
      // Nine-slices compare by content, through this operator again for the wrapped image, so two
      // built separately from equal images with equal edges are equal.
      return a.as_nine_slice()->image == b.as_nine_slice()->image && a.as_nine_slice()->edges == b.as_nine_slice()->edges;
    case ImageInnerKind::animated_image: {
      if (*a.shared_object() == *b.shared_object()) return true;
      const AnimatedImage& x = *a.as_animated();
      const AnimatedImage& y = *b.as_animated();
      // As soon as one side has a valid key the keys decide, so a keyed and an unkeyed animation
      // differ even if their data match. The encoded bytes are compared only when neither has a
      // key.
      if (x.cache_key.kind() != ImageCacheKeyKind::invalid || y.cache_key.kind() != ImageCacheKeyKind::invalid)
        return x.cache_key == y.cache_key;
      std::span<const std::uint8_t> p = x.data.bytes(), q = y.data.bytes();
      return p.size() == q.size() && (p.empty() || std::memcmp(p.data(), q.data(), p.size()) == 0);
    }
  }
  return false;
}

// The span is a view and owns nothing; it must not outlive the bytes it refers to.
std::span<const std::uint8_t> EncodedData::bytes() const {
  if (const auto* bytes = std::get_if<0>(&value_)) return *bytes;
  return std::get<1>(value_).as_span();
}

// Debug texts in the shape of a derived debug printer: `Name { field: value }`,
// `Name(value)`, `[a, b]`; the alternate form puts every field on its own indented line.
namespace {

struct Field {
  std::string_view name;
  std::string value;
};

// Adds four spaces after each newline but not before the first line, which the caller places
// itself. Nested values pass through once per level, so the depth adds up without being tracked.
std::string indent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// Fields a and b with values 1 and 2 give Name { a: 1, b: 2 } in the plain form; the alternate
// form ends each field with a comma, the last one included. Without fields the bare name is
// returned in both forms.
std::string debug_struct(std::string_view name, const std::vector<Field>& fields, bool alternate) {
  std::string out(name);
  if (fields.empty()) return out;
  if (!alternate) {
    out += " { ";
    for (std::size_t i = 0; i < fields.size(); ++i)
      out += fmt::format("{}{}: {}", i == 0 ? "" : ", ", fields[i].name, fields[i].value);
    return out + " }";
  }
  out += " {\n";
  for (const Field& field : fields) out += "    " + indent(fmt::format("{}: {},", field.name, field.value)) + "\n";
  return out + "}";
}

std::string debug_tuple(std::string_view name, const std::string& value, bool alternate) {
  if (!alternate) return fmt::format("{}({})", name, value);
  return fmt::format("{}(\n    {},\n)", name, indent(value));
}

// An empty list stays on one line even in the alternate form.
std::string debug_list(const std::vector<std::string>& items, bool alternate) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (alternate)
      out += "\n    " + indent(items[i]) + ",";
    else
      out += (i == 0 ? "" : ", ") + items[i];
  }
  return out + (alternate ? "\n]" : "]");
}

// Only quotes and backslashes are escaped; other characters, newlines included, pass through
// unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

template <class Pixel>
std::string debug_pixel(const Pixel& pixel, bool alternate) {
  // The choice is made at compile time, so the branch reading pixel.a is not instantiated for the
  // three-byte pixel, which has no such field.
  if constexpr (sizeof(Pixel) == 3)
    return debug_struct("Rgb8Pixel", {{"r", fmt::format("{}", pixel.r)}, {"g", fmt::format("{}", pixel.g)},
                                      {"b", fmt::format("{}", pixel.b)}},
                        alternate);
  else
    return debug_struct("Rgba8Pixel", {{"r", fmt::format("{}", pixel.r)}, {"g", fmt::format("{}", pixel.g)},
                                       {"b", fmt::format("{}", pixel.b)}, {"a", fmt::format("{}", pixel.a)}},
                        alternate);
}

// Writes out every pixel, so the length of the text grows with the image area.
template <class Pixel>
std::string debug_pixel_buffer(const SharedPixelBuffer<Pixel>& buffer, bool alternate) {
  std::vector<std::string> pixels;
  for (const Pixel& pixel : buffer.data) pixels.push_back(debug_pixel(pixel, alternate));
  return debug_struct("SharedPixelBuffer",
                      {{"width", fmt::format("{}", buffer.width)},
                       {"height", fmt::format("{}", buffer.height)},
                       {"data", debug_list(pixels, alternate)}},
                      alternate);
}

std::string debug_buffer(const SharedImageBuffer& buffer, bool alternate) {
  switch (buffer.kind()) {
    case SharedImageBufferKind::rgb8: return debug_tuple("RGB8", debug_pixel_buffer(*buffer.as_rgb8(), alternate), alternate);
    case SharedImageBufferKind::rgba8:
      return debug_tuple("RGBA8", debug_pixel_buffer(*buffer.as_rgba8(), alternate), alternate);
    // Premultiplied pixels are read through the same accessor as plain RGBA; only the name printed
    // around them tells the two apart.
    case SharedImageBufferKind::rgba8_premultiplied:
      return debug_tuple("RGBA8Premultiplied", debug_pixel_buffer(*buffer.as_rgba8(), alternate), alternate);
  }
  return {};
}

// Prints the address of the object, not its content, so the text differs between separate objects
// and between runs.
std::string debug_vrc(const OpaqueImageRc& rc, bool alternate) {
  return debug_struct("VRc", {{"inner", fmt::format("{}", rc.object())}}, alternate);
}

}  // namespace

// Of a path key only the path and the whole-second field last_modified are shown. The nanoseconds
// and file size, which also enter the hash, are left out, so different keys can print alike.
std::string debug_string(const ImageCacheKey& key, bool alternate) {
  switch (key.kind()) {
    case ImageCacheKeyKind::invalid: return "Invalid";
    case ImageCacheKeyKind::path: {
      const CachedPath& path = *key.as_path();
      return debug_tuple("Path",
                         debug_struct("CachedPath",
                                      {{"path", debug_quoted(path.path.as_str())},
                                       {"last_modified", fmt::format("{}", path.last_modified)}},
                                      alternate),
                         alternate);
    }
    case ImageCacheKeyKind::embedded_data:
      return debug_tuple("EmbeddedData", fmt::format("{}", *key.embedded_address()), alternate);
  }
  return {};
}

std::string debug_string(const ImageInner& image, bool alternate) {
  switch (image.kind()) {
    case ImageInnerKind::none: return "None";
    case ImageInnerKind::embedded_image: {
      const EmbeddedImage& embedded = *image.as_embedded();
      return debug_struct("EmbeddedImage",
                          {{"cache_key", debug_string(embedded.cache_key, alternate)},
                           {"buffer", debug_buffer(embedded.buffer, alternate)}},
                          alternate);
    }
    case ImageInnerKind::svg: return debug_tuple("Svg", debug_vrc(*image.shared_object(), alternate), alternate);
    case ImageInnerKind::backend_storage:
      return debug_tuple("BackendStorage", debug_vrc(*image.shared_object(), alternate), alternate);
    case ImageInnerKind::borrowed_opengl_texture: {
      const BorrowedOpenGLTexture& texture = *image.as_borrowed_opengl_texture();
      // The size is an unnamed pair, which debug_tuple cannot express with its single value, so
      // both forms are written by hand; debug_struct then indents the inner lines.
      std::string size = alternate ? fmt::format("(\n    {},\n    {},\n)", texture.size.width, texture.size.height)
                                   : fmt::format("({}, {})", texture.size.width, texture.size.height);
      std::string texture_text = debug_struct(
          "BorrowedOpenGLTexture",
          {{"texture_id", fmt::format("{}", texture.texture_id)},
           {"size", size},
           {"origin", texture.origin == BorrowedOpenGLTextureOrigin::top_left ? "TopLeft" : "BottomLeft"}},
          alternate);
      return debug_tuple("BorrowedOpenGLTexture", texture_text, alternate);
    }
    case ImageInnerKind::nine_slice: return debug_tuple("NineSlice", debug_vrc(*image.shared_object(), alternate), alternate);
    case ImageInnerKind::animated_image:
      return debug_tuple("AnimatedImage", debug_vrc(*image.shared_object(), alternate), alternate);
    case ImageInnerKind::static_textures:
      return debug_tuple("StaticTextures", fmt::format("{}", static_cast<const void*>(image.as_static_textures())),
                         alternate);
  }
  return {};
}

std::string debug_string(const Image& image, bool alternate) {
  return debug_tuple("Image", debug_string(image.inner(), alternate), alternate);
}

}  // namespace i_tarno_core::graphics
