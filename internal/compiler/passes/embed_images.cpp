#include "compiler/passes/embed_images.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/image_decoders.h"

namespace i_tarno_compiler::passes::embed_images {

using i_tarno_common::OwnedStaticTextures;
using i_tarno_common::PixelRect;
using i_tarno_common::PixelSize;
using i_tarno_common::StaticTexture;
using i_tarno_common::TexturePixelFormat;
namespace decoders = i_tarno_common::image_decoders;

namespace {

// The straight colour of a premultiplied channel; data whose colour exceeds
// its alpha would give more than 255.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, channel * 255 / alpha));
}

// For each destination pixel of one axis, the source pixels it draws from and
// their normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  // `stride` weights per destination pixel.
  std::vector<float> weights;
  std::size_t stride = 0;
};

Taps gaussian_taps(std::uint32_t source, std::uint32_t destination) {
  const double ratio = static_cast<double>(source) / destination;
  const double sigma = std::max(0.5, ratio / 2);
  const double radius = std::ceil(3 * sigma);
  Taps taps;
  taps.stride = static_cast<std::size_t>(2 * radius) + 2;
  taps.first.resize(destination);
  taps.count.resize(destination);
  taps.weights.assign(taps.stride * destination, 0.0f);
  for (std::uint32_t i = 0; i < destination; ++i) {
    const double center = (i + 0.5) * ratio - 0.5;
    const auto first = static_cast<std::uint32_t>(std::max(0.0, std::ceil(center - radius)));
    const auto last = static_cast<std::uint32_t>(std::min<double>(source - 1, std::floor(center + radius)));
    float* weights = &taps.weights[taps.stride * i];
    double total = 0;
    for (std::uint32_t j = first; j <= last; ++j) {
      const double t = (j - center) / sigma;
      weights[j - first] = static_cast<float>(std::exp(-t * t / 2));
      total += weights[j - first];
    }
    for (std::uint32_t j = first; j <= last; ++j) weights[j - first] = static_cast<float>(weights[j - first] / total);
    taps.first[i] = first;
    taps.count[i] = last - first + 1;
  }
  return taps;
}

}  // namespace

std::uint32_t to_size(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

tl::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Compared by division so that no product can overflow.
  if (width != 0 && height > kMaxImagePixels / width)
    return tl::make_unexpected(fmt::format("the image is {}×{} pixels, more than the {} pixels an embedded image may have",
                                           width, height, kMaxImagePixels));
  return {};
}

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
  std::vector<std::int64_t> row_in_slot(window, -1);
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
      const float alpha = std::clamp(pixel[3], 0.0f, 255.0f);
      out[x * 4 + 3] = static_cast<std::uint8_t>(std::lround(alpha));
      for (int c = 0; c < 3; ++c)
        out[x * 4 + c] =
            alpha > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(pixel[c] / pixel[3], 0.0f, 255.0f))) : 0;
    }
  }
  return result;
}

tl::expected<LoadedImage, std::string> load_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                             std::string_view extension,
                                                             const embed_glyphs::FontCollectionHandle& fonts,
                                                             float scale_factor) {
  (void)fonts;  // SVG text; SVG images are not rendered ahead of time yet.
  if (extension == "svg" || extension == "svgz")
    return tl::make_unexpected(std::string("svg: SVG images cannot be rendered into textures"));
  const std::optional<decoders::ImageFormat> format = decoders::guess_format(bytes);
  if (!format) return tl::make_unexpected(std::string("The image format could not be determined"));

  LoadedImage loaded;
  RgbaImage& image = loaded.image;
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
    for (std::size_t i = count; i-- > 0;) {
      pixels[i * 4 + 3] = 255;
      for (int c = 2; c >= 0; --c) pixels[i * 4 + c] = pixels[i * 3 + c];
    }
  } else if (shape->premultiplied) {
    for (std::size_t i = 0; i < count; ++i)
      if (const std::uint8_t alpha = pixels[i * 4 + 3])
        for (int c = 0; c < 3; ++c) pixels[i * 4 + c] = unpremultiply(pixels[i * 4 + c], alpha);
  }
  loaded.unscaled_size = {image.width, image.height};
  if (scale_factor < 1.0f) {
    const std::uint32_t width = to_size(static_cast<double>(image.width) * scale_factor);
    const std::uint32_t height = to_size(static_cast<double>(image.height) * scale_factor);
    if (width != image.width || height != image.height) image = gaussian_resize(image, width, height);
  }
  return loaded;
}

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
    result.data.assign(4, 0);
    result.textures.push_back(StaticTexture{PixelRect{0, 0, 1, 1}, TexturePixelFormat::rgba, 0, 0});
    return result;
  }
  std::size_t bottom = height - 1;
  while (bottom > top && !row_visible(bottom)) --bottom;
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
  enum class Colours { none, single, different } colours = Colours::none;
  std::array<std::uint8_t, 3> first_colour{};
  bool opaque = true;
  for (std::size_t y = top; y <= bottom && !(colours == Colours::different && !opaque); ++y)
    for (std::size_t x = left; x <= right; ++x) {
      const std::uint8_t* pixel = at(x, y);
      if (pixel[3] != 255) opaque = false;
      if (pixel[3] == 0) continue;
      const std::array<std::uint8_t, 3> colour = colour_of(pixel);
      if (colours == Colours::none) {
        first_colour = colour;
        colours = Colours::single;
      } else if (colours == Colours::single) {
        for (int c = 0; c < 3; ++c)
          if (std::abs(int{colour[c]} - int{first_colour[c]}) > 2) colours = Colours::different;
      } else if (!opaque) {
        break;
      }
    }

  StaticTexture texture;
  texture.rect = PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                           static_cast<std::int32_t>(right - left + 1), static_cast<std::int32_t>(bottom - top + 1)};
  if (colours == Colours::single) {
    texture.format = TexturePixelFormat::alpha_map;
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
            for (int c = 0; c < 3; ++c) result.data.push_back(static_cast<std::uint8_t>(pixel[c] * pixel[3] / 255));
            result.data.push_back(pixel[3]);
          }
      }
    }
  result.textures.push_back(texture);
  return result;
}

}  // namespace i_tarno_compiler::passes::embed_images
