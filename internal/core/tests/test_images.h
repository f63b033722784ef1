// Small encoded images for tests, written with the formats' own encoders (PNG, JPEG, GIF,
// WebP) or by hand (QOI, farbfeld, BMP, an animation chunk for PNG), so that the decoders
// are checked on files whose pixels are known. The encoders' libraries stay in
// test_images.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i_tarno_core::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_png(std::uint32_t width, std::uint32_t height, const Bytes& pixels, bool alpha);

void append_big_endian(Bytes& out, std::uint32_t value);

// `png` with an animation control chunk for `frames` frames inserted after its header.
Bytes with_animation_control(const Bytes& png, std::uint32_t frames, std::uint32_t plays);

Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, const Bytes& rgb);

// A `side` × `side` GIF of `frames` frames (each one colour index), with a NETSCAPE2.0
// loop count when given.
Bytes encode_gif(int frames, std::optional<std::uint16_t> loops, int transparent_index = -1, int side = 2);

Bytes encode_webp(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

// A 2 × 2 animation of `frames` opaque frames, looping `loops` times.
Bytes encode_animated_webp(int frames, int loops);

Bytes farbfeld(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

// QOI with every pixel written as an RGBA operation.
Bytes qoi(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

Bytes read_and_remove(const std::string& path);

// An 8-bit RGBA TIFF, through a temporary file (libtiff writes files).
Bytes encode_tiff(std::uint32_t width, std::uint32_t height, const Bytes& rgba, const std::string& path);

// An OpenEXR file of half-float RGBA (each pixel red, green, blue, alpha), through a temporary
// file.
Bytes encode_exr(int width, int height, const std::vector<std::array<float, 4>>& pixels, const std::string& path);

// An ICO container around one image (PNG bytes, or a bitmap without its file header).
Bytes ico(std::uint8_t width, std::uint8_t height, const Bytes& image);

// A 32-bit bitmap of `width` × `height` BGRA pixels, bottom row first, with its (empty)
// AND mask, as ICO files store it.
Bytes ico_bitmap(std::int32_t width, std::int32_t height, const Bytes& bgra_bottom_up);

// A DDS header for `width` × `height`: uncompressed with BGRA masks, or the given
// compression; the pixel data follows.
Bytes dds(std::uint32_t width, std::uint32_t height, const char* four_cc, const Bytes& payload);

// An uncompressed 24-bit BMP: rows bottom up, blue green red, each padded to 4 bytes.
Bytes bmp24(std::int32_t width, std::int32_t height, const Bytes& rgb_top_down);

// An uncompressed 32-bit TGA, top row first, blue green red alpha.
Bytes tga32(std::uint16_t width, std::uint16_t height, const Bytes& rgba);

// A flat (not run-length coded) Radiance picture of RGBE pixels, top row first.
Bytes radiance(int width, int height, const Bytes& rgbe);

Bytes text_bytes(std::string_view text);

}  // namespace i_tarno_core::testing

