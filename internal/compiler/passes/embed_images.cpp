/*
 * Walks the expressions of a document's used components and replaces image references with indexes
 * into the document's embedded resources. Where a URL mapper is given, the URLs are first
 * collected and mapped, since the later rewriting reads the finished table. Each reference is then
 * looked up by path or data URI, and a new image is registered as a bare path, as bytes, or as
 * textures. For textures the bytes are decoded or the SVG drawn, large scale reductions are
 * filtered, and the visible rectangle is stored in the most compact fitting pixel format. One set
 * of resource ids is shared by the whole walk, so a repeated image is embedded once and animated
 * ones are remembered for their warning.
 */
#include "compiler/passes/embed_images.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

#include "common/images/image_decoders.h"
#include "common/images/svg_image.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/support/data_uri.h"

namespace i_tarno_compiler::passes {

using i_tarno_common::OwnedStaticTextures;
using i_tarno_common::PixelRect;
using i_tarno_common::PixelSize;
using i_tarno_common::StaticTexture;
using i_tarno_common::TexturePixelFormat;
namespace decoders = i_tarno_common;

namespace {

// The straight colour of a premultiplied channel; data whose colour exceeds
// its alpha would give more than 255.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  // The caller must rule out an alpha of zero, which would divide by zero. The division rounds
  // down: channel 64 at alpha 128 gives 64 * 255 / 128 = 127.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, channel * 255 / alpha));
}

// For each destination pixel of one axis, the source pixels it draws from and
// their normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  // `stride` weights per destination pixel.
  std::vector<float> weights;
  // Wide enough for the largest possible count, so the weights of destination pixel i start at
  // stride * i and the unused tail stays zero.
  std::size_t stride = 0;
};

Taps gaussian_taps(std::uint32_t source, std::uint32_t destination) {
  const double ratio = static_cast<double>(source) / destination;
  // The lower bound keeps the filter from narrowing to nothing when an axis keeps its size or
  // grows.
  const double sigma = std::max(0.5, ratio / 2);
  const double radius = std::ceil(3 * sigma);
  Taps taps;
  // A closed interval of length 2 * radius holds at most 2 * radius + 1 whole positions, so a run
  // of taps fits its stride with one place to spare.
  taps.stride = static_cast<std::size_t>(2 * radius) + 2;
  taps.first.resize(destination);
  taps.count.resize(destination);
  taps.weights.assign(taps.stride * destination, 0.0f);
  for (std::uint32_t i = 0; i < destination; ++i) {
    // Pixel centres lie at half positions, hence the half added before scaling and taken off
    // after. Without it the result would be shifted against the source.
    const double center = (i + 0.5) * ratio - 0.5;
    // Taps beyond the image are cut off here and on the next line rather than repeated from the
    // edge. In the 400 to 100 case, pixel 0 has its centre at 1.5 and reads 0 to 7 instead of -4
    // to 7.
    const auto first = static_cast<std::uint32_t>(std::max(0.0, std::ceil(center - radius)));
    const auto last = static_cast<std::uint32_t>(std::min<double>(source - 1, std::floor(center + radius)));
    float* weights = &taps.weights[taps.stride * i];
    double total = 0;
    for (std::uint32_t j = first; j <= last; ++j) {
      const double t = (j - center) / sigma;
      weights[j - first] = static_cast<float>(std::exp(-t * t / 2));
      total += weights[j - first];
    }
    // Dividing by the actual total makes the weights sum to about 1 even where the edge cut taps
    // off; otherwise the borders would fade.
    for (std::uint32_t j = first; j <= last; ++j) weights[j - first] = static_cast<float>(weights[j - first] / total);
    taps.first[i] = first;
    taps.count[i] = last - first + 1;
  }
  return taps;
}

// The SVG library finds fonts through fontconfig only: the font files of the
// collection are added there, so that text in images uses the fonts glyph
// embedding sees. Fonts held only in memory stay out of its reach.
void add_collection_font_files(const passes::FontCollectionHandle& fonts) {
  std::vector<std::string> paths;
  {
    // The lock is held for this block alone. The paths are copied out as strings, so the SVG
    // library is called after the collection has been released.
    passes::SharedFontCollection::Locked collection = fonts->lock();
    if (collection->shared.environment_fonts)
      for (const i_tarno_common::sharedfonts::EnvironmentFont& font : *collection->shared.environment_fonts)
        paths.push_back(font.path);
    for (const auto& [path, font] : collection->custom_fonts)
      if (const std::filesystem::path* file = path.as_file()) paths.push_back(file->string());
  }
  i_tarno_common::add_svg_font_files(paths);
}

// Rendered at the scale even above 1, premultiplied as drawn.
tl::expected<LoadedImage, std::string> load_svg(std::span<const std::uint8_t> bytes,
                                                const passes::FontCollectionHandle& fonts, float scale_factor) {
  // Fonts are handed over before the document is parsed and drawn. Without a collection the image
  // is still rendered, with whatever fonts the library already knows.
  if (fonts) add_collection_font_files(fonts);
  tl::expected<i_tarno_common::SvgDocument, std::string> document = i_tarno_common::parse_svg(bytes);
  if (!document) {
    std::string& message = document.error();
    // The XML parser ends its messages with a line break.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return tl::make_unexpected(fmt::format("svg: {}", message));
  }
  // The fraction is dropped, so a document 3 units wide at scale 0.25 comes to 0.75, then 0, and
  // is refused below. Values that are not numbers also end as 0, and huge ones as the largest
  // 32-bit value.
  const std::uint32_t width = to_size(document->width * scale_factor);
  const std::uint32_t height = to_size(document->height * scale_factor);
  if (width == 0 || height == 0 || width > 536'870'911)
    return tl::make_unexpected(fmt::format("svg: an image of {}×{} pixels cannot be drawn", width, height));
  if (auto fits = check_image_size(width, height); !fits) return tl::make_unexpected(fits.error());
  LoadedImage loaded;
  // The buffer starts as zeros, which is fully transparent, so places the drawing leaves untouched
  // stay invisible. It is allocated after the size check, which bounds it.
  loaded.image = RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (auto drawn = i_tarno_common::draw_svg(*document, loaded.image.pixels, width, height, scale_factor,
                                                     scale_factor);
      !drawn)
    return tl::make_unexpected(fmt::format("svg: {}", drawn.error()));
  loaded.alpha = AlphaForm::premultiplied;
  // Taken from the document's own size, not divided back from the rendered size, which has already
  // lost its fraction.
  loaded.unscaled_size = {to_size(document->width), to_size(document->height)};
  return loaded;
}

}  // namespace

std::uint32_t to_size(double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, also gives
  // 0. Together with the upper limit this keeps the cast in range, as converting a value outside
  // it is undefined. 15.9 becomes 15.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The rounded-down quotient still gives an exact test: with a limit of 100 and a width of 30 it is
// 3, so height 3 passes with 90 pixels and height 4 fails with 120. A zero width or height passes,
// so callers that can't use an empty image must refuse it themselves.
tl::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Compared by division so that no product can overflow.
  if (width != 0 && height > kMaxImagePixels / width)
    return tl::make_unexpected(fmt::format("the image is {}×{} pixels, more than the {} pixels an embedded image may have",
                                           width, height, kMaxImagePixels));
  return {};
}

// Filters in two passes, across and then down, which costs far less than one two-dimensional
// kernel. Input and output have straight alpha. If either image has a zero side, the result comes
// back with the requested size and zeroed pixels, before any weights are computed.
RgbaImage gaussian_resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  RgbaImage result{width, height, {}};
  result.pixels.resize(std::size_t{width} * height * 4);
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return result;
  const Taps across = gaussian_taps(image.width, width);
  const Taps down = gaussian_taps(image.height, height);
  // Rows filtered across, alpha-weighted, kept only while a destination row
  // still needs them: the rows one destination row reads are consecutive.
  const std::size_t window = *std::max_element(down.count.begin(), down.count.end());
  std::vector<float> rows(window * width * 4);
  // Signed and wider than a row number, so that -1 can mark an empty slot without equalling a real
  // row.
  std::vector<std::int64_t> row_in_slot(window, -1);
  // Filters source row y on first use and returns the cached copy while it stays in its slot. The
  // first row read never moves back as y grows, so an evicted row is not asked for again. The
  // pointer holds until another row takes the slot.
  auto filtered_row = [&](std::uint32_t y) -> const float* {
    const std::size_t slot = y % window;
    float* out = &rows[slot * width * 4];
    if (row_in_slot[slot] == y) return out;
    row_in_slot[slot] = y;
    const std::uint8_t* source = &image.pixels[std::size_t{y} * image.width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* weights = &across.weights[across.stride * x];
      for (std::uint32_t k = 0; k < across.count[x]; ++k) {
        const std::uint8_t* pixel = source + std::size_t{across.first[x] + k} * 4;
        // Colour is weighted by alpha so that transparent pixels do not tint their neighbours.
        // Half opaque red and half transparent black sum to alpha 127.5 and red 32512.5; dividing
        // at the end gives red 255 at half alpha, not a darker red.
        const float alpha = weights[k] * pixel[3];
        for (int c = 0; c < 3; ++c) sum[c] += alpha * pixel[c];
        sum[3] += alpha;
      }
      std::copy(sum, sum + 4, out + std::size_t{x} * 4);
    }
    return out;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* out = &result.pixels[std::size_t{y} * width * 4];
    const float* weights = &down.weights[down.stride * y];
    std::vector<float> sum(std::size_t{width} * 4, 0.0f);
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float* row = filtered_row(down.first[y] + k);
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weights[k] * row[i];
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* pixel = &sum[std::size_t{x} * 4];
      // Rounding in the float sums can push the alpha slightly past 255. The colours below are
      // divided by the unclamped sum, because that is the one they were weighted with.
      const float alpha = std::clamp(pixel[3], 0.0f, 255.0f);
      out[x * 4 + 3] = static_cast<std::uint8_t>(std::lround(alpha));
      for (int c = 0; c < 3; ++c)
        out[x * 4 + c] =
            alpha > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(pixel[c] / pixel[3], 0.0f, 255.0f))) : 0;
    }
  }
  return result;
}

// The extension decides only whether this is an SVG, compared in exactly this lower-case spelling;
// other images are recognised from their content. Raster results leave here with straight alpha,
// whatever the decoder delivered.
tl::expected<LoadedImage, std::string> load_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                             std::string_view extension,
                                                             const passes::FontCollectionHandle& fonts,
                                                             float scale_factor) {
  if (extension == "svg" || extension == "svgz") return load_svg(bytes, fonts, scale_factor);
  const std::optional<decoders::ImageFormat> format = decoders::guess_format(bytes);
  if (!format) return tl::make_unexpected(std::string("The image format could not be determined"));

  LoadedImage loaded;
  RgbaImage& image = loaded.image;
  // The decoder's callback can refuse only by returning null, so the reason is carried out here.
  // It is tested before the decoder's own error so that the user reads about the size limit.
  std::string refused;
  // Room for four bytes a pixel even when the decoder writes three, so that
  // RGB widens in place.
  auto room = [&](std::uint32_t width, std::uint32_t height, bool) -> std::uint8_t* {
    if (auto fits = check_image_size(width, height); !fits) {
      refused = fits.error();
      return nullptr;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    return image.pixels.data();
  };
  auto shape = decoders::decode_still_into(bytes, *format, room);
  if (!refused.empty()) return tl::make_unexpected(refused);
  if (!shape) return tl::make_unexpected(shape.error());

  const std::size_t count = std::size_t{image.width} * image.height;
  std::uint8_t* pixels = image.pixels.data();
  if (!shape->has_alpha) {
    // Widening runs from the last pixel to the first, and from blue to red, because source and
    // target overlap. Pixel 1 moves from bytes 3 to 5 into bytes 4 to 7. Going forwards, the alpha
    // of pixel 0 in byte 3 would destroy the red of pixel 1 before it was read.
    for (std::size_t i = count; i-- > 0;) {
      pixels[i * 4 + 3] = 255;
      for (int c = 2; c >= 0; --c) pixels[i * 4 + c] = pixels[i * 3 + c];
    }
  } else if (shape->premultiplied) {
    // Pixels with zero alpha are left as they are: their colour can't be recovered, and the
    // division needs a nonzero alpha.
    for (std::size_t i = 0; i < count; ++i)
      if (const std::uint8_t alpha = pixels[i * 4 + 3])
        for (int c = 0; c < 3; ++c) pixels[i * 4 + c] = unpremultiply(pixels[i * 4 + c], alpha);
  }
  // Recorded before the reduction below replaces `image` and its size.
  loaded.unscaled_size = {image.width, image.height};
  // Raster images are reduced but never enlarged, unlike SVGs; at scale 1 or more they keep their
  // own pixels. A side of 5 at scale 0.5 becomes 2. A side may also reach 0, which
  // generate_texture turns into a transparent pixel.
  if (scale_factor < 1.0f) {
    const std::uint32_t width = to_size(static_cast<double>(image.width) * scale_factor);
    const std::uint32_t height = to_size(static_cast<double>(image.height) * scale_factor);
    if (width != image.width || height != image.height) image = gaussian_resize(image, width, height);
  }
  return loaded;
}

namespace {

// PNG stores its numbers with the high byte first. The caller must make sure that four bytes are
// there.
std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes a PNG chunk: payload length, type, payload, checksum. The length counts the payload
// alone, while the checksum covers type and payload, which is why `start` is taken after the
// length has been written.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> payload) {
  append32(out, static_cast<std::uint32_t>(payload.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), payload.begin(), payload.end());
  append32(out, static_cast<std::uint32_t>(
                    ::crc32(0, out.data() + start, static_cast<unsigned>(out.size() - start))));
}

}  // namespace

// Rebuilds up to `count` animation frames as PNG files of their own, so that an ordinary still
// decoder can read them. A frame holds just its own rectangle and is not composed over earlier
// ones. Data that is no PNG, or whose header is not 13 bytes long, gives an empty list. Checksums
// of the input are not compared.
std::vector<std::vector<std::uint8_t>> apng_frames(std::span<const std::uint8_t> bytes, std::size_t count) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return {};
  // Both the chunk types and the payloads kept in `shared` are views into `bytes`; they are copied
  // when the files are written.
  std::vector<std::uint8_t> header;
  // The chunks every frame shares: palette, transparency, colour space.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> shared;
  struct Frame {
    std::uint32_t width, height;
    // The compressed data of all chunks of the frame, joined in file order.
    std::vector<std::uint8_t> data;
  };
  std::vector<Frame> frames;
  bool in_frame = false;
  // Twelve bytes are what a chunk takes besides its payload. Requiring them here keeps the
  // subtraction in the length test from wrapping, so a length reaching past the end stops the walk
  // and the frames found so far are kept.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = read32(&bytes[at]);
    if (length > bytes.size() - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const std::span<const std::uint8_t> payload = bytes.subspan(at + 8, length);
    at += std::size_t{length} + 12;
    if (type == "IHDR") {
      header.assign(payload.begin(), payload.end());
    } else if (type == "fcTL") {
      // A frame beyond the wanted ones ends the walk, so the rest of a long animation is not read.
      // The length test covers the width at payload offset 4 and the height at offset 8.
      if (frames.size() == count || length < 26) break;
      frames.push_back({read32(&payload[4]), read32(&payload[8]), {}});
      in_frame = true;
    } else if (type == "IDAT" || type == "fdAT") {
      // Image data outside any frame is the still image alone.
      const std::size_t skip = type == "fdAT" ? 4 : 0;
      if (in_frame && payload.size() >= skip) frames.back().data.insert(frames.back().data.end(), payload.begin() + skip, payload.end());
    } else if (type == "IEND") {
      break;
    } else if (type != "acTL" && frames.empty()) {
      shared.emplace_back(type, payload);
    }
  }
  if (header.size() != 13) return {};
  std::vector<std::vector<std::uint8_t>> files;
  for (const Frame& frame : frames) {
    std::vector<std::uint8_t> file(kSignature, kSignature + 8);
    std::vector<std::uint8_t> frame_header = header;
    // The frame's size replaces the canvas size in the first eight header bytes, high byte first.
    // The other five bytes, such as bit depth and colour type, apply to every frame and are kept.
    for (int i = 0; i < 4; ++i) {
      frame_header[i] = static_cast<std::uint8_t>(frame.width >> (24 - 8 * i));
      frame_header[4 + i] = static_cast<std::uint8_t>(frame.height >> (24 - 8 * i));
    }
    append_chunk(file, "IHDR", frame_header);
    for (const auto& [type, payload] : shared) append_chunk(file, type, payload);
    // PNG readers treat the image data as one compressed stream, so the joined pieces can go into
    // a single chunk.
    append_chunk(file, "IDAT", frame.data);
    append_chunk(file, "IEND", {});
    files.push_back(std::move(file));
  }
  return files;
}

// True for a PNG whose first two frames both exist and decode. Other formats are never reported as
// animated. Two frames are enough for the answer, so no more are extracted.
bool is_animated(std::span<const std::uint8_t> bytes) {
  const std::optional<decoders::ImageFormat> format = decoders::guess_format(bytes);
  if (format != decoders::ImageFormat::png) return false;
  const std::optional<decoders::AnimationInfo> animation = decoders::probe_animation(bytes, *format);
  if (!animation) return false;
  const std::vector<std::vector<std::uint8_t>> frames = apng_frames(bytes, 2);
  if (frames.size() < 2) return false;
  for (const std::vector<std::uint8_t>& frame : frames) {
    // In a rebuilt file the width follows 8 signature bytes, 4 length bytes and 4 type bytes, so
    // it is at offset 16, with the height at 20. The limit is applied before decoding, so an
    // oversized frame is not decoded.
    if (!check_image_size(read32(&frame[16]), read32(&frame[20]))) return false;
    // Decoded only to learn that it decodes; the pixels are dropped.
    if (!decoders::decode_still(frame, decoders::ImageFormat::png)) return false;
  }
  return true;
}

// Crops the image to its visible rectangle, then chooses one format for it: an alpha map with one
// colour, RGB when opaque, or premultiplied RGBA. `size` and `original_size` describe the
// uncropped image, and the texture's rectangle says where the stored pixels belong in it.
OwnedStaticTextures generate_texture(const RgbaImage& image, AlphaForm alpha, PixelSize unscaled_size) {
  OwnedStaticTextures result;
  result.size = {image.width, image.height};
  result.original_size = unscaled_size;
  const std::size_t width = image.width, height = image.height;
  const std::uint8_t* pixels = image.pixels.data();
  auto at = [&](std::size_t x, std::size_t y) { return pixels + (y * width + x) * 4; };
  // Alpha 1 is too faint to count towards the visible part.
  auto visible = [&](std::size_t x, std::size_t y) { return at(x, y)[3] >= 2; };
  auto row_visible = [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x)
      if (visible(x, y)) return true;
    return false;
  };

  std::size_t top = 0;
  while (top < height && !row_visible(top)) ++top;
  if (top == height || width == 0) {
    // An image with nothing to show still gets one transparent pixel, so users of the result
    // always find a texture with data.
    result.data.assign(4, 0);
    result.textures.push_back(StaticTexture{PixelRect{0, 0, 1, 1}, TexturePixelFormat::rgba, 0, 0});
    return result;
  }
  std::size_t bottom = height - 1;
  while (bottom > top && !row_visible(bottom)) --bottom;
  // The edges start at the opposite sides and move outwards, so each row searches only the part
  // that could still widen the rectangle. With column 2 of 5 alone visible, left goes from 4 to 2
  // and right from 0 to 2.
  std::size_t left = width - 1, right = 0;
  for (std::size_t y = top; y <= bottom; ++y) {
    for (std::size_t x = 0; x < left; ++x)
      if (visible(x, y)) {
        left = x;
        break;
      }
    for (std::size_t x = width - 1; x > right; --x)
      if (visible(x, y)) {
        right = x;
        break;
      }
  }
  // Unmoved edges are right: then every visible pixel lies on that edge.

  const bool premultiplied = alpha == AlphaForm::premultiplied;
  auto colour_of = [&](const std::uint8_t* pixel) {
    std::array<std::uint8_t, 3> colour{pixel[0], pixel[1], pixel[2]};
    if (premultiplied)
      for (std::uint8_t& c : colour) c = unpremultiply(c, pixel[3]);
    return colour;
  };
  // Moves from none to single to different and never back. Colours are compared straight, since
  // premultiplied values of one colour change with alpha.
  enum class Colours { none, single, different } colours = Colours::none;
  std::array<std::uint8_t, 3> first_colour{};
  bool opaque = true;
  for (std::size_t y = top; y <= bottom && !(colours == Colours::different && !opaque); ++y)
    for (std::size_t x = left; x <= right; ++x) {
      const std::uint8_t* pixel = at(x, y);
      if (pixel[3] != 255) opaque = false;
      // A fully transparent pixel rules out RGB but has no colour to compare, and unpremultiplying
      // it would divide by zero.
      if (pixel[3] == 0) continue;
      const std::array<std::uint8_t, 3> colour = colour_of(pixel);
      if (colours == Colours::none) {
        first_colour = colour;
        colours = Colours::single;
      } else if (colours == Colours::single) {
        // Compared with the first colour, not the previous one, so a slow gradient can't pass as
        // one colour. The tolerance absorbs rounding: 200 at alpha 200 is stored premultiplied as
        // 156 and comes back as 198.
        for (int c = 0; c < 3; ++c)
          if (std::abs(int{colour[c]} - int{first_colour[c]}) > 2) colours = Colours::different;
      } else if (!opaque) {
        break;
      }
    }

  StaticTexture texture;
  texture.rect = PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                           static_cast<std::int32_t>(right - left + 1), static_cast<std::int32_t>(bottom - top + 1)};
  // The crop contains at least one visible pixel, so the state is no longer none, and the other
  // branch means different colours. Even an opaque area of one colour becomes an alpha map, at one
  // byte a pixel.
  if (colours == Colours::single) {
    texture.format = TexturePixelFormat::alpha_map;
    // Packed as alpha, red, green, blue from the high byte down, with alpha full because the map
    // carries it: (255, 128, 0) becomes 0xFFFF8000.
    texture.color = 0xFF000000u | std::uint32_t{first_colour[0]} << 16 | std::uint32_t{first_colour[1]} << 8 |
                    std::uint32_t{first_colour[2]};
  } else {
    texture.format = opaque ? TexturePixelFormat::rgb : TexturePixelFormat::rgba_premultiplied;
  }
  result.data.reserve(std::size_t(texture.rect.width) * std::size_t(texture.rect.height) *
                      i_tarno_common::bytes_per_pixel(texture.format));
  for (std::size_t y = top; y <= bottom; ++y)
    for (std::size_t x = left; x <= right; ++x) {
      const std::uint8_t* pixel = at(x, y);
      switch (texture.format) {
        case TexturePixelFormat::alpha_map: result.data.push_back(pixel[3]); break;
        case TexturePixelFormat::rgb: result.data.insert(result.data.end(), pixel, pixel + 3); break;
        default:
          if (premultiplied) {
            result.data.insert(result.data.end(), pixel, pixel + 4);
          } else {
            // Rounds down, so 200 at alpha 128 is stored as 100. Pixels that arrive premultiplied
            // are copied instead, as multiplying again would darken them.
            for (int c = 0; c < 3; ++c) result.data.push_back(static_cast<std::uint8_t>(pixel[c] * pixel[3] / 255));
            result.data.push_back(pixel[3]);
          }
      }
    }
  result.textures.push_back(texture);
  return result;
}

void UrlTable::add(const std::string& url) {
  // A URL met twice is listed once, in the order of first sight. Adding it again also clears its
  // replacement, so collecting has to be finished before the mapper's answers are stored.
  auto [entry, added] = replacements.insert_or_assign(url, std::nullopt);
  if (added) urls.push_back(url);
}

// Null both for a URL that was never collected and for one the mapper left alone. The pointer
// refers into the table.
const std::string* UrlTable::replacement(const std::string& url) const {
  const auto entry = replacements.find(url);
  return entry != replacements.end() && entry->second ? &*entry->second : nullptr;
}

void ResourceIds::warn_if_animated(std::size_t index, BuildDiagnostics& diag,
                                   const std::optional<SourceLocation>& location) const {
  if (animated.contains(index))
    diag.push_warning("Only the first frame of this animated image is embedded for the software renderer",
                      location.value_or(SourceLocation{}));
}

// Returns the text after the last dot with its case unchanged. "a.tar.gz" gives "gz"; a name
// without a dot, or with its sole dot in front like ".png", gives an empty string.
std::string extension_of(const SourcePath& path) {
  const std::optional<std::string> name = path.file_name();
  if (!name) return {};
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name->substr(dot + 1);
}

void collect_image_urls_from_expression(const Expression& expression, UrlTable& urls) {
  visit_recursive(expression, [&](const Expression& node) {
    const auto* image = node.as<Expression::ImageReference>();
    if (!image) return;
    const auto* source = std::get_if<ImageReference::Source>(&image->resource_ref->value);
    if (!source) return;
    // The key must be the same text that rewrite_image_reference later looks up; paths that have
    // no URL form are not offered to the mapper.
    if (std::optional<Url> url = source->path.to_url()) urls.add(std::string(url->text()));
  });
}

namespace {

using ImageRef = ImageReference;

// The stored content, not the current mode, decides the kind of reference. The extension is
// dropped for textures, whose bytes are already decoded.
ImageRef embedded(const std::vector<EmbeddedResources>& resources, std::size_t index, std::string extension) {
  if (std::holds_alternative<EmbeddedResourceContent::PreRenderedTextures>(resources[index].content.value))
    return ImageRef{ImageRef::EmbeddedTexture{{index}}};
  return ImageRef{ImageRef::EmbeddedData{{index}, std::move(extension)}};
}

std::size_t register_resource(std::vector<EmbeddedResources>& resources, std::optional<SourcePath> path,
                              EmbeddedResourceContent::Value content) {
  // The returned index is kept in references and in the id tables, so entries may be appended but
  // not removed or reordered.
  resources.push_back(EmbeddedResources{std::move(path), EmbeddedResourceContent{std::move(content)}});
  return resources.size() - 1;
}

// The textures of decoded image bytes, registered; none after reporting
// `error_prefix` with the decoder's reason.
std::optional<std::size_t> embed_texture(std::span<const std::uint8_t> bytes, std::string_view extension,
                                         std::optional<SourcePath> path, const EmbeddingContext& context,
                                         const std::optional<SourceLocation>& location,
                                         const std::string& error_prefix) {
  // Loading comes first, so an image that fails leaves no entry behind in the resources.
  tl::expected<LoadedImage, std::string> loaded =
      load_image_from_bytes(bytes, extension, context.fonts, context.scale_factor);
  if (!loaded) {
    context.diag.push_error(error_prefix + loaded.error(), location.value_or(SourceLocation{}));
    return std::nullopt;
  }
  const bool animated = is_animated(bytes);
  const std::size_t index = register_resource(
      context.resources, std::move(path),
      EmbeddedResourceContent::PreRenderedTextures{
          generate_texture(loaded->image, loaded->alpha, loaded->unscaled_size)});
  // The mark must be set before the warning below, which looks it up. Later uses of the same index
  // find it there and warn at their own location.
  if (animated) context.ids.animated.insert(index);
  context.ids.warn_if_animated(index, context.diag, location);
  return index;
}

// The path as written in the reference is the key for reuse, even if the file is found elsewhere.
// A failure returns an empty reference and is not entered in the table, so another place using the
// same path reports it too.
ImageRef embed_image(const SourcePath& path, const EmbeddingContext& context,
                     const std::optional<SourceLocation>& location) {
  if (const auto known = context.ids.by_path.find(path); known != context.ids.by_path.end()) {
    context.ids.warn_if_animated(known->second, context.diag, location);
    return embedded(context.resources, known->second, extension_of(path));
  }
  if (context.kind == EmbedResourcesKind::ListAllResources) {
    // Done before the file is searched for, so a missing file is listed too and causes no error in
    // this mode.
    context.ids.by_path.insert_or_assign(
        path, register_resource(context.resources, path, EmbeddedResourceContent::PathOnly{}));
    return ImageRef{ImageRef::Source{path}};
  }
  const std::optional<SourcePath> located = find_file(path);
  if (!located) {
    context.diag.push_error(fmt::format("Cannot find image file {}", path.display()),
                            location.value_or(SourceLocation{}));
    return ImageRef{};
  }
  if (context.kind != EmbedResourcesKind::EmbedTextures) {
    // The file has been located but is not read here; the entry names the path and the kind of
    // content.
    const std::size_t index = register_resource(context.resources, path, EmbeddedResourceContent::FileBytes{});
    context.ids.by_path.insert_or_assign(path, index);
    return ImageRef{ImageRef::EmbeddedData{{index}, extension_of(path)}};
  }
  const std::string error_prefix = fmt::format("Cannot load image file {}: ", path.display());
  // The loader's reader: regular files only, within its size cap.
  tl::expected<std::vector<std::uint8_t>, ReadError> bytes = read_to_bytes(*located);
  if (!bytes) {
    context.diag.push_error(error_prefix + bytes.error().message, location.value_or(SourceLocation{}));
    return ImageRef{};
  }
  const std::optional<std::size_t> index =
      embed_texture(*bytes, extension_of(*located), path, context, location, error_prefix);
  if (!index) return ImageRef{};
  context.ids.by_path.insert_or_assign(path, *index);
  return ImageRef{ImageRef::EmbeddedTexture{{*index}}};
}

ImageRef embed_data_uri(const std::string& uri, const EmbeddingContext& context,
                        const std::optional<SourceLocation>& location) {
  if (const auto known = context.ids.by_data_uri.find(uri); known != context.ids.by_data_uri.end()) {
    // The extension comes from the stored entry, which saves decoding the URI again. A texture
    // entry has none to offer, and `embedded` does not use it in that case.
    const auto* decoded =
        std::get_if<EmbeddedResourceContent::DecodedBytes>(&context.resources[known->second].content.value);
    context.ids.warn_if_animated(known->second, context.diag, location);
    return embedded(context.resources, known->second, decoded ? decoded->extension : std::string());
  }
  auto decoded = decode_data_uri(uri);
  if (!decoded) {
    context.diag.push_error(decoded.error(), location.value_or(SourceLocation{}));
    return ImageRef{};
  }
  auto& [text, extension] = *decoded;
  if (context.kind != EmbedResourcesKind::EmbedTextures) {
    // Copied because the resource takes over the extension in the next statement, while the
    // returned reference needs it as well.
    std::string kept_extension = extension;
    const std::size_t index = register_resource(
        context.resources, std::nullopt,
        EmbeddedResourceContent::DecodedBytes{std::vector<std::uint8_t>(text.begin(), text.end()), std::move(extension)});
    context.ids.by_data_uri.insert_or_assign(uri, index);
    return ImageRef{ImageRef::EmbeddedData{{index}, std::move(kept_extension)}};
  }
  // A view of the decoded text, which stays alive in `decoded` until the function returns.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::optional<std::size_t> index =
      embed_texture(bytes, extension, std::nullopt, context, location, "Cannot load data URI image: ");
  if (!index) return ImageRef{};
  context.ids.by_data_uri.insert_or_assign(uri, *index);
  return ImageRef{ImageRef::EmbeddedTexture{{*index}}};
}

// A mapped URL: a "data" URL becomes the image itself, any other a path.
ImageRef rewritten(const std::string& replacement) {
  // Text that does not parse as a URL is taken as a plain path, so a mapper may answer with
  // either.
  std::optional<Url> url = parse_url(replacement);
  if (url && url->scheme() == "data") return ImageRef{ImageRef::DataUri{replacement}};
  return ImageRef{ImageRef::Source{url ? SourcePath::from_url(std::move(*url)) : SourcePath::from_path(replacement)}};
}

void rewrite_image_reference(Expression::ImageReference& image, const EmbeddingContext& context) {
  ImageRef& reference = *image.resource_ref;
  // Mapping comes before the mode is considered, so replaced URLs take effect even when nothing is
  // embedded, and an image mapped to a data URL is then treated as one below.
  if (!context.urls.urls.empty())
    if (const auto* source = std::get_if<ImageRef::Source>(&reference.value))
      if (std::optional<Url> url = source->path.to_url())
        if (const std::string* replacement = context.urls.replacement(std::string(url->text())))
          reference = rewritten(*replacement);

  const EmbedResourcesKind kind = context.kind;
  if (kind == EmbedResourcesKind::Nothing) return;
  if (const auto* source = std::get_if<ImageRef::Source>(&reference.value)) {
    if (kind == EmbedResourcesKind::OnlyBuiltinResources && source->path.kind() != SourcePath::Kind::Builtin) return;
    // Kept in a local first because `source` points into `reference`. When resources are just
    // being listed, the call is made for its entry in the list and the reference stays as it is.
    ImageRef replacement = embed_image(source->path, context, image.source_location);
    if (kind != EmbedResourcesKind::ListAllResources) reference = std::move(replacement);
  } else if (const auto* data = std::get_if<ImageRef::DataUri>(&reference.value)) {
    // A data URI has no path to list. In the embedding modes it is embedded even when files are
    // limited to built-in ones.
    if (kind == EmbedResourcesKind::ListAllResources) return;
    reference = embed_data_uri(data->data, context, image.source_location);
  }
}

// The same piece of source can be visited more than once. The first outcome is remembered by
// source file and offset, and repeated for an equal reference, so its errors and warnings are not
// reported again. Without a valid location there is no such key, and the reference is simply
// rewritten.
void embed_image_reference(Expression::ImageReference& image, const EmbeddingContext& context) {
  const std::optional<SourceLocation>& location = image.source_location;
  if (!location || !location->source_file || !location->span.is_valid()) {
    rewrite_image_reference(image, context);
    return;
  }
  std::vector<ResourceIds::Met>& here =
      context.ids.met[{static_cast<const void*>(location->source_file.get()), location->span.offset}];
  // One location can hold different references, so the location alone is not enough and the value
  // before rewriting must match too.
  for (const ResourceIds::Met& earlier : here)
    if (earlier.original == *image.resource_ref) {
      *image.resource_ref = earlier.result;
      return;
    }
  // Copied first, since the rewrite changes the reference in place and the old value is what later
  // visits are compared with.
  ImageRef original = *image.resource_ref;
  rewrite_image_reference(image, context);
  here.push_back({std::move(original), *image.resource_ref});
}

}  // namespace

void embed_images_from_expression(Expression& expression, const EmbeddingContext& context) {
  visit_recursive_mut(expression, [&](Expression& node) {
    if (auto* image = node.as<Expression::ImageReference>()) embed_image_reference(*image, context);
  });
}

// The document, mapper and diagnostics are held by reference across suspensions, so the caller
// must keep them alive until the task has finished.
i_tarno_compiler::Task<Done> embed_images(Document& document, EmbedResourcesKind kind, float scale_factor,
                                          const ResourceUrlMapper& mapper, BuildDiagnostics& diag,
                                          passes::FontCollectionHandle fonts) {
  if (kind == EmbedResourcesKind::Nothing && !mapper) co_return Done{};
  // Gathered once so that the collecting and the rewriting walk go over the same components in the
  // same order.
  std::vector<ComponentRc> components;
  document.visit_all_used_components([&](const ComponentRc& component) { components.push_back(component); });

  UrlTable urls;
  if (mapper) {
    for (const ComponentRc& component : components)
      visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) {
        collect_image_urls_from_expression(expression, urls);
      });
    // The mapper is awaited here, between the two walks, because the visitor callbacks are plain
    // functions that can't suspend. It is asked once for each distinct URL, one after another.
    for (const std::string& url : urls.urls) urls.replacements[url] = co_await (*mapper)(url);
  }

  // Declared outside the loop so that components share it; one per component would embed a common
  // image again for each.
  ResourceIds ids;
  const EmbeddingContext context{urls, document.embedded_resources, ids, kind, scale_factor, diag, fonts};
  for (const ComponentRc& component : components)
    visit_all_expressions_dyn(
        component, [&](Expression& expression, TypeCallable) { embed_images_from_expression(expression, context); });
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
