// Image decoders, shared by the run-time library and the compiler's texture embedding: the formats an image file may have, found by extension or by content,
// and the decoding of one still image (or the first frames of an animation) into 8-bit
// RGB or straight RGBA pixels.
//
// Every decoder refuses an image of more than 134,217,728 pixels (an RGBA canvas over
// 512 MiB) before allocating its pixels, so crafted headers never ask for more. Errors are
// texts for the debug log; nothing is thrown. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace i_tarno_common {

enum class ImageFormat : std::uint8_t {
  png,
  jpeg,
  gif,
  webp,
  tiff,
  tga,
  dds,
  bmp,
  ico,
  hdr,
  openexr,
  pnm,
  farbfeld,
  qoi,
  avif
};

inline constexpr std::uint64_t max_pixels = 134'217'728;

// By file extension, ASCII case ignored; none for an unknown one.
std::optional<ImageFormat> format_from_extension(std::string_view extension);
// By the first bytes; none when no signature matches.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> data);

// Rows top to bottom without gaps; 3 bytes a pixel without alpha, 4 (straight) with it.
struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  bool has_alpha = false;
  // RGBA whose colours are already multiplied by their alpha.
  bool premultiplied = false;
  std::vector<std::uint8_t> pixels;
};

tl::expected<DecodedImage, std::string> decode_still(std::span<const std::uint8_t> data, ImageFormat format);

// A still image decoded into room its caller gave, so pixels land in their final buffer.
struct DecodedShape {
  std::uint32_t width = 0, height = 0;
  bool has_alpha = false;
  bool premultiplied = false;
};
// Asked once, after the pixel cap passed, for width × height pixels of 3 bytes (4 with
// alpha, straight), rows top to bottom without gaps. A room that gives null refuses the
// image: decoding stops with the too-large error and writes nothing.
using PixelRoom = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height, bool has_alpha)>;
// PNG, JPEG and WebP decode straight into the room; other formats are decoded apart and
// copied into it.
tl::expected<DecodedShape, std::string> decode_still_into(std::span<const std::uint8_t> data, ImageFormat format,
                                                          const PixelRoom& room);

// What probing an animatable file found: whether it animates and, if so, its play count
// (0: endlessly) and whether it may carry transparency.
struct AnimationInfo {
  std::uint32_t play_count = 1;
  bool has_alpha = true;
};
// None for a still image (or a file the probe cannot open).
std::optional<AnimationInfo> probe_animation(std::span<const std::uint8_t> data, ImageFormat format);

// The first two frames of an animation: the first decoded as a straight RGBA canvas into
// `room`, the second only looked for. A frame that fails is handed to `frame_error` and
// counts as no frame: a failed second frame leaves a single image, a failed first one the
// error that the animation has no frames. An error too when the canvas is too large.
struct FirstFrames {
  DecodedShape first;
  bool has_second = false;
};
using FrameErrorSink = std::function<void(const std::string& error)>;
tl::expected<FirstFrames, std::string> decode_first_frames(std::span<const std::uint8_t> data, ImageFormat format,
                                                           const PixelRoom& room,
                                                           const FrameErrorSink& frame_error = {});

// The play count of a GIF from its NETSCAPE2.0 or ANIMEXTS1.0 block: 1 without one, 0 for
// a loop count of 0, else the loop count plus one.
std::uint32_t gif_play_count(std::span<const std::uint8_t> data);

}  // namespace i_tarno_common
