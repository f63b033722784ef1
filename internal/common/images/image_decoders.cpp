/*
 * Turns the bytes of an image file into packed 8-bit RGB or RGBA pixels. The decoders test the
 * stated width and height against the pixel limit and against what the amount of data could
 * produce, then write into a buffer handed out by a `room` callback or into a `DecodedImage` of
 * their own. `decode_still_into` and `decode_still` pick the decoder by format and call one
 * another to bridge those two ways. `probe_animation` finds play counts without decoding pixels,
 * and `decode_first_frames` draws one frame and tells whether a second follows. After an error,
 * whatever a room already holds is meaningless.
 */
#include "common/images/image_decoders.h"

#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_HDR
// The bundled decoder refuses a longer side by itself, whatever the pixel count, so a very long
// and thin BMP or TGA can fail here although `fits` accepts it.
#define STBI_MAX_DIMENSIONS 65536
#include <stb/stb_image.h>
// The settings above are for that one inclusion, not for the sources after this one.
#undef STB_IMAGE_IMPLEMENTATION
#undef STBI_NO_STDIO
#undef STBI_ONLY_BMP
#undef STBI_ONLY_TGA
#undef STBI_ONLY_PNM
#undef STBI_ONLY_HDR
#undef STBI_MAX_DIMENSIONS

namespace i_tarno_common {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Result = tl::expected<DecodedImage, std::string>;

// The shared texts are plain C strings because `decode_jpeg_into` copies this one and `truncated`
// with `strcpy` into a buffer of JMSG_LENGTH_MAX bytes. A longer wording has to stay within that
// size.
const char* const too_large = "the image is too large: its decoded pixels would exceed the memory limit";

// The product is made in 64 bits, so two sides of 32 bits each cannot wrap round to a small
// number. A side of zero passes: formats that must refuse empty images test for that themselves.
bool fits(std::uint64_t width, std::uint64_t height) { return width * height <= max_pixels; }

// Whether `data` can hold width × height pixels of a coding that packs at most
// `pixels_per_byte` of them into a byte: checked before the pixels are allocated, so a
// header alone never asks for a canvas its data cannot fill.
bool data_can_hold(std::span<const std::uint8_t> data, std::uint64_t width, std::uint64_t height,
                   std::uint64_t pixels_per_byte) {
  // This is an upper bound and no proof of completeness: 100 bytes at 62 pixels a byte admit 6200
  // pixels, so 62 × 100 passes and 80 × 80 is refused. Data that passes can still run out while it
  // is being decoded.
  return width * height <= std::uint64_t{data.size()} * pixels_per_byte;
}

const char* const truncated = "the image data is truncated";

// The length is tested before the comparison, so data shorter than the prefix gives false and
// nothing past its end is read. A prefix that contains a NUL byte needs a `string_view` with an
// explicit length, because a bare literal would end at the NUL.
bool starts_with(Bytes data, std::string_view prefix, std::size_t at = 0) {
  return data.size() >= at + prefix.size() && std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

// The caller makes sure that four bytes can be read. Bytes are widened to unsigned before the
// shift, so a first byte of 0x80 or more does not run into the sign bit of an `int`. The bytes 00
// 00 01 02 give 258.
std::uint32_t big_endian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

using ShapeResult = tl::expected<DecodedShape, std::string>;

// Room in a decoded image of its own.
PixelRoom room_in(DecodedImage& image) {
  // The returned room keeps a reference to `image`, so the image must outlive it, and its pixel
  // vector must not be resized while a decoder writes through the pointer. The size is worked out
  // in `std::size_t`: 100 × 50 without alpha takes 15000 bytes. For an image with no pixels the
  // pointer may be null, which the decoders take as a refusal.
  return [&image](std::uint32_t width, std::uint32_t height, bool has_alpha) {
    image.width = width;
    image.height = height;
    image.has_alpha = has_alpha;
    image.pixels.resize(std::size_t{width} * height * (has_alpha ? 4 : 3));
    return image.pixels.data();
  };
}

// PNG through libpng's whole-image interface; animation frames are always RGBA.
ShapeResult decode_png(Bytes data, const PixelRoom& room, bool force_rgba = false) {
  // libpng wants this structure zeroed, with the version set, before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call reads the header and leaves libpng holding memory of its own. Each return between
  // here and `png_image_finish_read` therefore has to call `png_image_free`.
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    std::string error = image.message;
    png_image_free(&image);
    return tl::unexpected(error);
  }
  if (!fits(image.width, image.height)) {
    png_image_free(&image);
    return tl::unexpected(std::string(too_large));
  }
  // Deflate expands a byte to at most 1032, of pixels of one bit at the least.
  if (!data_can_hold(data, image.width, image.height, 1032 * 8)) {
    png_image_free(&image);
    return tl::unexpected(std::string(truncated));
  }
  DecodedShape shape;
  shape.width = image.width;
  shape.height = image.height;
  // At this point `format` describes the file, and its alpha flag also covers transparency given
  // by a tRNS chunk. The next line overwrites it with the layout wanted as output, so the flag has
  // to be read first; libpng then expands palettes, greys and low bit depths to that layout.
  shape.has_alpha = force_rgba || (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = shape.has_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::uint8_t* pixels = room(shape.width, shape.height, shape.has_alpha);
  if (!pixels) {
    png_image_free(&image);
    return tl::unexpected(std::string(too_large));
  }
  // A row stride of 0 means rows without padding, which is how the room was sized. No background
  // colour is needed because alpha is kept whenever the file has any. On success libpng has
  // released its own state, so the normal return frees nothing.
  if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
    std::string error = image.message;
    png_image_free(&image);
    return tl::unexpected(error);
  }
  return shape;
}

// `manager` must stay the first member: libjpeg only knows a pointer to it, and `jpeg_fail` casts
// that pointer back to the whole structure to reach the jump target and the message.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's default handler, which would end the process. libjpeg does not
// expect this function to return, so it stores the text and jumps back to the `setjmp` in
// `decode_jpeg_into`, which cleans up and returns false.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Everything with a destructor lives outside the jump's frame.
bool decode_jpeg_into(Bytes data, const PixelRoom& room, DecodedShape& shape, JpegError& error) {
  // Zeroed so that `jpeg_destroy_decompress` finds nothing to release if the very first library
  // call already fails and jumps.
  jpeg_decompress_struct info{};
  // `jpeg_std_error` fills in the whole manager, `error_exit` included, so the handler below can
  // only be put in afterwards.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  // Returns 0 when first passed and 1 when `jpeg_fail` jumps here. It has to stand before
  // `jpeg_create_decompress`, since that call can fail too.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // Progressive files keep every coefficient in memory: bounded like the pixels.
  info.mem->max_memory_to_use = 512L * 1024 * 1024;
  // The library reads straight from `data`, without a copy, until decompression ends.
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Reading the header sets a default output colour space and starting decompression fixes it, so
  // the choice belongs between the two. Without it a grey file would give one byte a pixel, while
  // the room and the row pointers below count on three.
  info.out_color_space = JCS_RGB;
  if (!fits(info.image_width, info.image_height)) {
    std::strcpy(error.message, too_large);
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Every 8 × 8 block of the fullest component costs at least one bit of Huffman code; an
  // arithmetic coder can spend less, so its files get far more room.
  const std::uint64_t pixels_per_byte = info.arith_code ? 32768 : 512;
  // For a Huffman-coded file of 1000 bytes the limit is 512000 pixels, so a header that states
  // 1000 × 1000 is refused before libjpeg allocates for it.
  if (!data_can_hold(data, info.image_width, info.image_height, pixels_per_byte)) {
    std::strcpy(error.message, truncated);
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The output size is settled by this call. No scaling was asked for, so it equals the image size
  // that was checked above.
  jpeg_start_decompress(&info);
  shape.width = info.output_width;
  shape.height = info.output_height;
  std::uint8_t* pixels = room(shape.width, shape.height, false);
  if (!pixels) {
    std::strcpy(error.message, too_large);
    jpeg_destroy_decompress(&info);
    return false;
  }
  // `jpeg_read_scanlines` advances `output_scanline`, which both ends the loop and tells where the
  // next row goes. Data that ends early is a warning to libjpeg's memory source and not an error,
  // so the remaining rows are still delivered and the picture counts as decoded.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + std::size_t{info.output_scanline} * shape.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// This outer frame owns the shape and the message buffer and is not crossed by the jump. The error
// string is built only once `decode_jpeg_into` has returned normally.
ShapeResult decode_jpeg(Bytes data, const PixelRoom& room) {
  DecodedShape shape;
  JpegError error{};
  if (!decode_jpeg_into(data, room, shape, error)) return tl::unexpected(std::string(error.message));
  return shape;
}

// GIF frames composed onto the logical screen, the first `frames` of them.
struct GifReader {
  // A borrowed view of the file and the read position in it. `read` never moves `at` beyond the
  // end, so the subtraction there cannot go below zero.
  Bytes data;
  std::size_t at = 0;
  // giflib calls this with the reader in `UserData`. Near the end of the data it hands over fewer
  // bytes than asked for, or none, and giflib turns the short count into a read error.
  static int read(GifFileType* gif, GifByteType* out, int length) {
    auto* self = static_cast<GifReader*>(gif->UserData);
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), self->data.size() - self->at);
    std::memcpy(out, self->data.data() + self->at, count);
    self->at += count;
    return static_cast<int>(count);
  }
};

// `GifErrorString` returns null for a code it does not know, and a `std::string` must not be built
// from null, hence the fallback text.
std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF decoding failed";
}

// The general answer when the first frame of an animation cannot be had; the particular reason
// goes to the frame error sink.
const char* const no_frames = "the animation has no frames";

// The sink is optional: with an empty one the text is dropped.
void report(const FrameErrorSink& frame_error, const std::string& error) {
  if (frame_error) frame_error(error);
}

// An LZW code is at least two bits and stands for at most 4096 pixels.
bool gif_data_can_cover(Bytes data, std::uint64_t width, std::uint64_t height) {
  // Four codes fit into a byte, so a byte covers at most 16384 pixels. A file of 100 bytes may ask
  // for 1280 × 1280 and no more.
  return data_can_hold(data, width, height, 4 * 4096);
}

// Decodes up to `wanted` frames onto the canvas, an RGBA room (only the first is drawn);
// `count` tells how many were found (at most `wanted`). A frame that fails is reported and
// ends the walk.
ShapeResult decode_gif_frames(Bytes data, int wanted, int& count, const FrameErrorSink& frame_error,
                              const PixelRoom& room) {
  // giflib keeps a pointer to the reader, so the reader is declared before the handle and is
  // destroyed after it.
  GifReader reader{data};
  int error = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&reader, &GifReader::read, &error),
                                                              [](GifFileType* g) {
                                                                int ignored = 0;
                                                                DGifCloseFile(g, &ignored);
                                                              });
  if (!gif) return tl::unexpected(gif_error(error));
  // A negative side becomes 0 here; converted directly it would turn into a huge unsigned number.
  std::uint32_t width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  std::uint32_t height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (!fits(width, height)) return tl::unexpected(std::string(too_large));
  if (!gif_data_can_cover(data, width, height)) return tl::unexpected(std::string(truncated));
  // The room is requested once, for the whole logical screen, before any frame is read. A failure
  // later on leaves it filled only in part.
  std::uint8_t* canvas = room(width, height, true);
  if (!canvas) return tl::unexpected(std::string(too_large));
  // The canvas starts as transparent black. A frame may cover only part of the screen and skips
  // its transparent pixels, so whatever the room held before would otherwise show through.
  std::memset(canvas, 0, std::size_t{width} * height * 4);
  // The palette index that stays undrawn in the next frame. Indices run from 0 to 255, so -1
  // matches none of them.
  int transparent = -1;
  count = 0;
  std::vector<GifPixelType> line;
  // One GIF record per pass. An error while reading a record's head only leaves the loop: frames
  // finished by then still count, and with none the check after the loop gives the error.
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) break;
      // In giflib's block the first byte is the length, followed by a flags byte, two bytes of
      // delay and the transparent index. The block 04 01 0A 00 05 makes index 5 transparent; with
      // the lowest flag bit clear there is no transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      // The rest of the extension has to be read out before giflib can find the next record. A
      // failure here fails the whole call, even when a complete frame came before it.
      while (block != nullptr)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return tl::unexpected(gif_error(gif->Error));
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    const GifImageDesc& desc = gif->Image;
    // A frame states its own size, which may exceed the screen's, so it goes through both checks
    // again before the row buffer is sized from it. An empty frame gets the same text as one that
    // is too large.
    if (desc.Width <= 0 || desc.Height <= 0 || !fits(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height)))
      return tl::unexpected(std::string(too_large));
    if (!gif_data_can_cover(data, static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height)))
      return tl::unexpected(std::string(truncated));
    ++count;
    // The frame's own palette goes before the global one. Both can be missing; the frame is then
    // decoded without drawing a pixel.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    // `DGifGetLine` writes `desc.Width` indices per call, so the buffer has to hold at least that
    // many.
    line.resize(static_cast<std::size_t>(desc.Width));
    // Later frames are still decoded row by row, only to learn whether they can be read: `count`
    // reaches 2 for a sound second frame without touching the canvas.
    bool draw = count == 1;
    // Start row and step for the four passes of an interlaced frame. With 10 rows the stored order
    // is 0, 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr std::array<int, 4> offsets{0, 4, 2, 1}, steps{8, 8, 4, 2};
    // Copies the row in `line` to row `y` of the frame, clipped to the canvas, because a frame may
    // reach beyond the screen. The unsigned conversions let one comparison catch positions past
    // the edge as well as negative ones.
    auto put_row = [&](int y) {
      if (!draw || y < 0 || static_cast<std::uint32_t>(desc.Top + y) >= height) return;
      for (int x = 0; x < desc.Width; ++x) {
        std::uint32_t cx = static_cast<std::uint32_t>(desc.Left + x);
        // Skipped pixels keep what the canvas has. This also leaves out indices the palette has no
        // entry for, which would otherwise read beyond its colours.
        if (cx >= width || line[x] == transparent || map == nullptr || line[x] >= map->ColorCount) continue;
        const GifColorType& color = map->Colors[line[x]];
        std::uint8_t* p = &canvas[(std::size_t{static_cast<std::uint32_t>(desc.Top + y)} * width + cx) * 4];
        p[0] = color.Red;
        p[1] = color.Green;
        p[2] = color.Blue;
        p[3] = 255;
      }
    };
    bool failed = false;
    if (desc.Interlace) {
      for (int pass = 0; pass < 4 && !failed; ++pass)
        for (int y = offsets[pass]; y < desc.Height; y += steps[pass]) {
          // Rows come from the decoder in stored order, and only `y` says where they belong. Rows
          // have to be read even when nothing is drawn, or the next record would not be found.
          if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
            failed = true;
            break;
          }
          put_row(y);
        }
    } else {
      for (int y = 0; y < desc.Height; ++y) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
          failed = true;
          break;
        }
        put_row(y);
      }
    }
    // The reason goes to the sink. Without a first frame the call fails with `no_frames`; a later
    // frame is taken off the count again, so a file with a broken second frame counts as having
    // one.
    if (failed) {
      report(frame_error, gif_error(gif->Error));
      if (count == 1) return tl::unexpected(std::string(no_frames));
      --count;
      break;
    }
    // A transparent index holds for one frame only, so a frame without its own control block
    // starts with none.
    transparent = -1;
    if (count >= wanted) break;
  }
  if (count == 0) return tl::unexpected(std::string(no_frames));
  return DecodedShape{width, height, true, false};
}

// A still GIF: its first frame, failing with that frame's own error.
ShapeResult decode_gif(Bytes data, const PixelRoom& room) {
  // Asks for a single frame and catches the text that would go to the sink. That text replaces the
  // general `no_frames`; errors that never reach the sink, such as `too_large`, pass through
  // unchanged.
  int count = 0;
  std::string frame_failure;
  auto shape = decode_gif_frames(data, 1, count, [&](const std::string& error) { frame_failure = error; }, room);
  if (!shape && !frame_failure.empty()) return tl::unexpected(frame_failure);
  return shape;
}

ShapeResult decode_webp(Bytes data, const PixelRoom& room) {
  int width = 0, height = 0;
  WebPBitstreamFeatures features;
  // Both calls read headers only: the first supplies the alpha flag, the second the size that is
  // checked before any memory is requested.
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK ||
      !WebPGetInfo(data.data(), data.size(), &width, &height))
    return tl::unexpected(std::string("the WebP data is not valid"));
  if (!fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return tl::unexpected(std::string(too_large));
  // A lossless back reference of one bit repeats at most 4096 pixels.
  if (!data_can_hold(data, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 4096 * 8))
    return tl::unexpected(std::string(truncated));
  DecodedShape shape;
  shape.width = static_cast<std::uint32_t>(width);
  shape.height = static_cast<std::uint32_t>(height);
  shape.has_alpha = features.has_alpha != 0;
  std::size_t channels = shape.has_alpha ? 4 : 3;
  std::size_t size = std::size_t{shape.width} * shape.height * channels;
  std::uint8_t* pixels = room(shape.width, shape.height, shape.has_alpha);
  if (!pixels) return tl::unexpected(std::string(too_large));
  // A WebP canvas side takes at most 24 bits, so four bytes a pixel still fit the `int` that
  // libwebp wants as the row length.
  int stride = static_cast<int>(shape.width * channels);
  // libwebp is given the buffer size as well and refuses to decode into one that is too small for
  // the image.
  std::uint8_t* done = shape.has_alpha ? WebPDecodeRGBAInto(data.data(), data.size(), pixels, size, stride)
                                       : WebPDecodeRGBInto(data.data(), data.size(), pixels, size, stride);
  if (done == nullptr) return tl::unexpected(std::string("the WebP data could not be decoded"));
  return shape;
}

// QOI straight into the room. A run byte paints at most 62 pixels, so a canvas larger
// than that many times its chunk bytes cannot come from the data and is refused first;
// past the end of the data the last pixel repeats, as the format's own decoder does.
ShapeResult decode_qoi(Bytes data, const PixelRoom& room) {
  // The header has a four-byte mark, width and height of four bytes each, the channel count and
  // the colour space. The last eight bytes of the file are an end marker and hold no chunks.
  constexpr std::size_t header = 14, padding = 8;
  if (data.size() < header || !starts_with(data, "qoif")) return tl::unexpected(std::string("not a QOI image"));
  const std::uint32_t width = big_endian32(data.data() + 4), height = big_endian32(data.data() + 8);
  const std::uint8_t channels = data[12];
  // The length is tested again, now with the end marker, so the subtraction for `chunk_end` cannot
  // wrap. The colour space byte may only be 0 or 1; it is checked but does not change the
  // decoding.
  if (data.size() < header + padding || width == 0 || height == 0 || (channels != 3 && channels != 4) || data[13] > 1)
    return tl::unexpected(std::string("the QOI data could not be decoded"));
  if (!fits(width, height)) return tl::unexpected(std::string(too_large));
  const std::size_t chunk_end = data.size() - padding;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Only the chunk bytes are counted: 10 of them allow at most 620 pixels.
  if (!data_can_hold(data.subspan(header, chunk_end - header), width, height, 62))
    return tl::unexpected(std::string(truncated));
  DecodedShape shape{width, height, channels == 4, false};
  std::uint8_t* out = room(width, height, shape.has_alpha);
  if (!out) return tl::unexpected(std::string(too_large));
  // Pixels seen earlier, found by the hash worked out at the end of a chunk. The table of zeros
  // and the opaque black start pixel are fixed by the format: an encoder begins with the same
  // state, so other values would change the picture.
  std::array<std::array<std::uint8_t, 4>, 64> index{};
  std::array<std::uint8_t, 4> px{0, 0, 0, 255};
  std::size_t at = header;
  // Repeats of `px` still to be written after the current pixel.
  std::uint32_t run = 0;
  // A pass writes one pixel. It either uses up a pending run, reads one chunk, or, when the chunks
  // are used up, repeats `px` until the canvas is full.
  for (std::uint64_t i = 0; i < pixels; ++i) {
    if (run > 0) {
      --run;
    } else if (at < chunk_end) {
      const std::uint8_t op = data[at++];
      // A chunk cut off at the end may take bytes from the end marker, because the limit is the
      // size of the data and not `chunk_end`. Beyond that the missing bytes count as 0.
      auto next = [&] { return at < data.size() ? data[at++] : std::uint8_t{0}; };
      // The two full-byte tags have to be tested before the two-bit ones. Their top bits are both
      // set, so they would otherwise be taken for runs.
      if (op == 0xfe) {
        px[0] = next();
        px[1] = next();
        px[2] = next();
      } else if (op == 0xff) {
        px[0] = next();
        px[1] = next();
        px[2] = next();
        px[3] = next();
      } else if ((op & 0xc0) == 0x00) {
        // The top two bits are zero, so the byte itself is the slot, from 0 to 63.
        px = index[op];
      } else if ((op & 0xc0) == 0x40) {
        // Two bits a channel hold a difference from -2 to 1, stored with 2 added. Results wrap
        // within a byte: a red of 0 with the bits 00 becomes 254.
        px[0] = static_cast<std::uint8_t>(px[0] + ((op >> 4) & 3) - 2);
        px[1] = static_cast<std::uint8_t>(px[1] + ((op >> 2) & 3) - 2);
        px[2] = static_cast<std::uint8_t>(px[2] + (op & 3) - 2);
      } else if ((op & 0xc0) == 0x80) {
        const std::uint8_t second = next();
        // Green changes by -32 to 31, while red and blue are stored relative to that change. For
        // the bytes A5 9A green changes by 37 - 32 = 5, red by 5 - 8 + 9 = 6 and blue by 5 - 8 +
        // 10 = 7.
        const int green = (op & 0x3f) - 32;
        px[0] = static_cast<std::uint8_t>(px[0] + green - 8 + ((second >> 4) & 0x0f));
        px[1] = static_cast<std::uint8_t>(px[1] + green);
        px[2] = static_cast<std::uint8_t>(px[2] + green - 8 + (second & 0x0f));
      } else {
        // The low bits count the repeats after this pixel: C4 stands for five pixels, the present
        // one and four more. The largest run byte, FD, gives 61 more, which is the 62 used in the
        // size check.
        run = op & 0x3f;
      }
      // The pixel is stored after a chunk of whatever kind, to stay in step with the encoder.
      // Opaque black goes to slot 2805 % 64 = 53.
      index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
    }
    // For three channels the alpha byte of `px` is left out, though it still takes part in the
    // hash.
    std::memcpy(out, px.data(), channels);
    out += channels;
  }
  return shape;
}

// The bundled decoder's formats pack at most 128 pixels a byte (a TGA run, a BMP of one bit
// a pixel, a Radiance run of each channel): a larger canvas cannot come from the data.
ShapeResult decode_stb(Bytes data, const PixelRoom& room) {
  // The library takes the length as an `int`, so longer data is read only up to the largest one.
  int length = static_cast<int>(std::min<std::size_t>(data.size(), 0x7fffffff));
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data.data(), length, &width, &height, &channels))
    return tl::unexpected(std::string(stbi_failure_reason()));
  // The bundled decoder overruns its buffer on netpbm maps of 16-bit samples; the netpbm
  // reader hands it only maps it read as 8-bit, so one it reads otherwise has a header the
  // two read differently.
  if (guess_format(data) == ImageFormat::pnm && stbi_is_16_bit_from_memory(data.data(), length))
    return tl::unexpected(std::string("the netpbm header is damaged"));
  // Radiance files are read as 32-bit floats first, four times the bytes of the result.
  std::uint64_t factor = stbi_is_hdr_from_memory(data.data(), length) ? 4 : 1;
  // The factor applies to this memory limit only: a Radiance image of 1000 × 1000 counts as
  // 4000000 pixels. The check against the data below uses the plain size.
  if (!fits(static_cast<std::uint64_t>(width) * factor, static_cast<std::uint64_t>(height)))
    return tl::unexpected(std::string(too_large));
  if (!data_can_hold(data, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 128))
    return tl::unexpected(std::string(truncated));
  // Two channels are grey with alpha and four are colour with alpha. Asking for 3 or 4 makes the
  // library repeat grey into all three colours.
  bool alpha = channels == 2 || channels == 4;
  int wanted = alpha ? 4 : 3;
  // The library allocates its own buffer, so the pixels exist twice until the copy is done.
  // `channels` is set to the file's own count again, while the buffer holds `wanted` bytes a
  // pixel; the copy must go by the latter.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(data.data(), length, &width, &height, &channels, wanted), &stbi_image_free);
  if (!pixels) return tl::unexpected(std::string(stbi_failure_reason()));
  DecodedShape shape{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), alpha, false};
  std::uint8_t* out = room(shape.width, shape.height, alpha);
  if (!out) return tl::unexpected(std::string(too_large));
  std::memcpy(out, pixels.get(), std::size_t{shape.width} * shape.height * static_cast<std::size_t>(wanted));
  return shape;
}

// The form for decoders that return an image of their own: the netpbm and ICO readers end up here.
Result decode_stb(Bytes data) {
  DecodedImage decoded;
  auto shape = decode_stb(data, room_in(decoded));
  if (!shape) return tl::unexpected(shape.error());
  return decoded;
}

// The netpbm family the bundled decoder leaves out: plain (ASCII) bitmaps, grey and colour
// maps (P1 to P3), packed bitmaps (P4), PAM (P7) and binary grey and colour maps (P5, P6)
// of 16-bit samples, which the bundled decoder overruns its buffer on. 8-bit binary maps
// go to the bundled decoder. Samples are scaled from their maximum value to 8 bits.
class NetpbmReader {
 public:
  // Reading starts behind the "P" and the digit, so the data must have at least these two bytes;
  // `decode_netpbm` sees to that.
  explicit NetpbmReader(Bytes data) : data_(data), at_(2) {}

  // The next header number, after white space and "#" comments.
  std::optional<std::uint32_t> header_number() {
    skip_space_and_comments();
    return number();
  }
  // A plain sample: digits after white space (comments are not allowed between samples).
  std::optional<std::uint32_t> plain_sample() {
    while (at_ < data_.size() && is_space(data_[at_])) ++at_;
    // Gives nothing at the end of the data and at anything that is not a digit, so a "#" here ends
    // the decoding, unlike in the header.
    return number();
  }
  // A plain bitmap's digit: "0" or "1", white space optional between them.
  std::optional<std::uint32_t> bit() {
    while (at_ < data_.size() && is_space(data_[at_])) ++at_;
    // One digit is taken at a time, because the samples may touch: "0110" is four pixels here,
    // while `number` would read it as 110.
    if (at_ >= data_.size() || (data_[at_] != '0' && data_[at_] != '1')) return std::nullopt;
    return static_cast<std::uint32_t>(data_[at_++] - '0');
  }
  // A PAM header line's keyword and the rest of the line; none at the end of the data.
  std::optional<std::pair<std::string_view, std::string_view>> pam_line() {
    // Blank lines and lines starting with "#" are passed over. The line "WIDTH  640\r" gives the
    // keyword "WIDTH" and the value "640"; a keyword alone has an empty value. Both views point
    // into the file's bytes.
    while (at_ < data_.size()) {
      std::size_t end = at_;
      while (end < data_.size() && data_[end] != '\n') ++end;
      std::string_view line(reinterpret_cast<const char*>(data_.data()) + at_, end - at_);
      // The position moves past the line feed before the line is examined. After the ENDHDR line
      // it therefore stands exactly on the first sample byte.
      at_ = end < data_.size() ? end + 1 : end;
      std::size_t start = line.find_first_not_of(" \t\r");
      if (start == std::string_view::npos || line[start] == '#') continue;
      line = line.substr(start);
      std::size_t gap = line.find_first_of(" \t\r");
      std::string_view keyword = line.substr(0, gap);
      std::string_view rest = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
      std::size_t value = rest.find_first_not_of(" \t\r");
      rest = value == std::string_view::npos ? std::string_view() : rest.substr(value);
      std::size_t value_end = rest.find_last_not_of(" \t\r");
      return std::pair(keyword, rest.substr(0, value_end == std::string_view::npos ? 0 : value_end + 1));
    }
    return std::nullopt;
  }
  // The single white-space byte that ends a binary header.
  bool end_binary_header() {
    // Exactly one byte is taken. Skipping more would eat the first samples, which may well have
    // the value of a space or a line feed.
    if (at_ >= data_.size() || !is_space(data_[at_])) return false;
    ++at_;
    return true;
  }
  Bytes rest() const { return data_.subspan(std::min(at_, data_.size())); }

 private:
  static bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  void skip_space_and_comments() {
    while (at_ < data_.size()) {
      if (is_space(data_[at_])) {
        ++at_;
      } else if (data_[at_] == '#') {
        // A comment ends at a carriage return too, as the bundled decoder also reads it.
        while (at_ < data_.size() && data_[at_] != '\n' && data_[at_] != '\r') ++at_;
      } else {
        return;
      }
    }
  }
  // Reads plain decimal digits without a sign. The range is tested after each digit, so the 64-bit
  // value cannot overflow however long the number is; one above 32 bits gives nothing and leaves
  // the position among its digits.
  std::optional<std::uint32_t> number() {
    if (at_ >= data_.size() || data_[at_] < '0' || data_[at_] > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (at_ < data_.size() && data_[at_] >= '0' && data_[at_] <= '9') {
      value = value * 10 + (data_[at_++] - '0');
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  // A borrowed view: the reader and the views it hands out are only good while the caller's data
  // exists.
  Bytes data_;
  std::size_t at_;
};

const char* const netpbm_damaged = "the netpbm header is damaged";
const char* const netpbm_truncated = "the netpbm data is truncated";

// Values above the maximum are clamped, and half the divisor is added to round to the nearest.
// With a maximum of 65535 the sample 1000 gives (255000 + 32767) / 65535 = 4, where cutting off
// would give 3. The maximum must not be 0; the callers refuse that.
std::uint8_t scaled_sample(std::uint32_t value, std::uint32_t max_value) {
  value = std::min(value, max_value);
  return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max_value / 2) / max_value);
}

// `depth` samples a pixel become RGB (grey repeated) or straight RGBA.
DecodedImage netpbm_image(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  // One or three samples a pixel give RGB, two or four give RGBA, as the last sample is then
  // alpha.
  DecodedImage decoded;
  decoded.width = width;
  decoded.height = height;
  decoded.has_alpha = depth == 2 || depth == 4;
  decoded.pixels.resize(std::size_t{width} * height * (decoded.has_alpha ? 4 : 3));
  return decoded;
}

// `index` counts pixels and not bytes, and `depth` must be the one the image was made with. With a
// depth of 2 the samples 90 and 200 become 90, 90, 90 with alpha 200.
void put_pixel(DecodedImage& image, std::size_t index, const std::array<std::uint8_t, 4>& samples, std::uint32_t depth) {
  std::uint8_t* out = image.pixels.data() + index * (image.has_alpha ? 4 : 3);
  bool grey = depth <= 2;
  out[0] = samples[0];
  out[1] = grey ? samples[0] : samples[1];
  out[2] = grey ? samples[0] : samples[2];
  if (image.has_alpha) out[3] = samples[depth - 1];
}

// P1 to P4: plain maps and packed bitmaps. A bitmap's 1 is black.
Result decode_plain_or_bitmap(Bytes data, char kind) {
  NetpbmReader reader(data);
  // The two declarations run from left to right, so the width is read before the height, as in the
  // file.
  std::optional<std::uint32_t> width = reader.header_number(), height = reader.header_number();
  if (!width || !height) return tl::unexpected(std::string(netpbm_damaged));
  bool bitmap = kind == '1' || kind == '4';
  // Bitmaps have no maximum value in their header. The 1 put in its place passes the check below
  // and keeps the reader from taking the first pixel data for a number.
  std::optional<std::uint32_t> max_value = bitmap ? 1u : reader.header_number();
  // A maximum of 0 has to be refused here because `scaled_sample` divides by it.
  if (!max_value || *max_value == 0 || *max_value > 65535) return tl::unexpected(std::string(netpbm_damaged));
  if (!fits(*width, *height)) return tl::unexpected(std::string(too_large));
  std::uint32_t depth = kind == '3' ? 3 : 1;
  std::size_t pixels = std::size_t{*width} * *height;
  if (kind == '4') {
    if (!reader.end_binary_header()) return tl::unexpected(std::string(netpbm_damaged));
    // Rows of a packed bitmap start on a byte boundary: 10 pixels take 2 bytes, with the last 6
    // bits left over.
    std::size_t row_bytes = (std::size_t{*width} + 7) / 8;
    Bytes rest = reader.rest();
    // Dividing the data size avoids a product of two numbers from the header. A width of zero
    // makes `row_bytes` zero, so the divisor is raised to at least 1.
    if (rest.size() / std::max<std::size_t>(row_bytes, 1) < *height) return tl::unexpected(std::string(netpbm_truncated));
    DecodedImage image = netpbm_image(*width, *height, 1);
    for (std::size_t y = 0; y < *height; ++y)
      for (std::size_t x = 0; x < *width; ++x) {
        // The leftmost pixel is in the highest bit: pixel 0 is bit 7 of the first byte, and pixel
        // 9 is bit 6 of the second.
        bool black = (rest[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
        put_pixel(image, y * *width + x, {black ? std::uint8_t{0} : std::uint8_t{255}}, 1);
      }
    return image;
  }
  // Every plain sample takes at least one byte: a short file cannot ask for a large buffer.
  if (reader.rest().size() / depth < pixels) return tl::unexpected(std::string(netpbm_truncated));
  DecodedImage image = netpbm_image(*width, *height, depth);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::array<std::uint8_t, 4> samples{};
    for (std::uint32_t k = 0; k < depth; ++k) {
      std::optional<std::uint32_t> value = bitmap ? reader.bit() : reader.plain_sample();
      // This can still happen after the size check above, because white space and further digits
      // take up bytes as well.
      if (!value) return tl::unexpected(std::string(netpbm_truncated));
      // Bitmap values are turned round, 1 to black and 0 to white; grey and colour samples are
      // scaled from the stated maximum.
      samples[k] = bitmap ? (*value != 0 ? 0 : 255) : scaled_sample(*value, *max_value);
    }
    put_pixel(image, i, samples, depth);
  }
  return image;
}

// `depth` binary samples a pixel, of one byte, or two big-endian bytes when the maximum
// value passes 255.
Result binary_samples(Bytes rest, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                      std::uint32_t max_value) {
  // `depth` must be 1 to 4 and `max_value` 1 to 65535: the first is a divisor below and indexes an
  // array of four samples, the second is the divisor in `scaled_sample`. Both callers keep to
  // these ranges.
  std::size_t sample_bytes = max_value > 255 ? 2 : 1;
  std::size_t pixels = std::size_t{width} * height;
  // An image of 10 × 10 with three 16-bit samples needs 600 bytes; 599 / 6 gives 99 whole pixels
  // and is refused. The loop below can then read without further checks.
  if (rest.size() / (sample_bytes * depth) < pixels) return tl::unexpected(std::string(netpbm_truncated));
  DecodedImage image = netpbm_image(width, height, depth);
  const std::uint8_t* in = rest.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    std::array<std::uint8_t, 4> samples{};
    for (std::uint32_t k = 0; k < depth; ++k, in += sample_bytes) {
      std::uint32_t value = sample_bytes == 2 ? std::uint32_t{in[0]} << 8 | in[1] : in[0];
      samples[k] = scaled_sample(value, max_value);
    }
    put_pixel(image, i, samples, depth);
  }
  return image;
}

// P7: a header of keyword lines up to ENDHDR, then binary samples of one byte, or two
// big-endian bytes when the maximum value passes 255.
Result decode_pam(Bytes data) {
  NetpbmReader reader(data);
  // Takes the white space after "P7", so that the first header line starts with its keyword.
  if (!reader.end_binary_header()) return tl::unexpected(std::string(netpbm_damaged));
  std::optional<std::uint32_t> width, height, depth, max_value;
  // The whole text must be digits. Ten of them fit easily into 64 bits, and the final comparison
  // catches those beyond 32 bits. A bad number leaves its field empty, which the check after the
  // loop reports.
  auto number = [](std::string_view text) -> std::optional<std::uint32_t> {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 10) return std::nullopt;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  };
  // The keywords may come in any order, and a repeated one replaces the earlier value. Data that
  // ends before ENDHDR is a damaged header.
  for (;;) {
    auto line = reader.pam_line();
    if (!line) return tl::unexpected(std::string(netpbm_damaged));
    auto [keyword, value] = *line;
    if (keyword == "ENDHDR") break;
    if (keyword == "WIDTH") width = number(value);
    else if (keyword == "HEIGHT") height = number(value);
    else if (keyword == "DEPTH") depth = number(value);
    else if (keyword == "MAXVAL") max_value = number(value);
    // The tuple type only names what the depth already says.
    else if (keyword != "TUPLTYPE") return tl::unexpected(std::string(netpbm_damaged));
  }
  // All four fields are needed. A depth above 4 would not fit the sample array, and a maximum of 0
  // would be a divisor.
  if (!width || !height || !depth || !max_value || *depth < 1 || *depth > 4 || *max_value == 0 || *max_value > 65535)
    return tl::unexpected(std::string(netpbm_damaged));
  if (!fits(*width, *height)) return tl::unexpected(std::string(too_large));
  return binary_samples(reader.rest(), *width, *height, *depth, *max_value);
}

// P5, P6: width, height and maximum value, one white-space byte, then binary samples.
// Only 16-bit samples are decoded here; 8-bit ones go to the bundled decoder.
Result decode_binary_map(Bytes data, char kind) {
  NetpbmReader reader(data);
  std::optional<std::uint32_t> width = reader.header_number(), height = reader.header_number(),
                               max_value = reader.header_number();
  if (!width || !height || !max_value || *max_value == 0 || *max_value > 65535)
    return tl::unexpected(std::string(netpbm_damaged));
  // The bundled decoder reads the header again and counts in an `int`, which a larger
  // number overflows.
  constexpr std::uint32_t largest_count = std::numeric_limits<int>::max();
  if (*width > largest_count || *height > largest_count || !fits(*width, *height))
    return tl::unexpected(std::string(too_large));
  // The whole file is passed on and not what is left of it, because the bundled decoder reads the
  // header once more from the start.
  if (*max_value <= 255) return decode_stb(data);
  if (!reader.end_binary_header()) return tl::unexpected(std::string(netpbm_damaged));
  return binary_samples(reader.rest(), *width, *height, kind == '6' ? 3 : 1, *max_value);
}

// The digit after "P" selects the reader. Another second byte is left to the bundled decoder,
// which accepts the data or supplies the error text.
Result decode_netpbm(Bytes data) {
  if (data.size() < 2 || data[0] != 'P') return tl::unexpected(std::string(netpbm_damaged));
  switch (data[1]) {
    case '1':
    case '2':
    case '3':
    case '4': return decode_plain_or_bitmap(data, static_cast<char>(data[1]));
    case '5':
    case '6': return decode_binary_map(data, static_cast<char>(data[1]));
    case '7': return decode_pam(data);
    default: return decode_stb(data);
  }
}

// "farbfeld", width and height, then 16-bit big-endian RGBA per pixel.
Result decode_farbfeld(Bytes data) {
  if (data.size() < 16 || !starts_with(data, "farbfeld")) return tl::unexpected(std::string("not a farbfeld image"));
  std::uint32_t width = big_endian32(data.data() + 8), height = big_endian32(data.data() + 12);
  if (!fits(width, height)) return tl::unexpected(std::string(too_large));
  std::size_t pixels = std::size_t{width} * height;
  // The header takes 16 bytes, and a pixel has four channels of two bytes. An image of 2 × 2 needs
  // 48 bytes in all. The length test above keeps the subtraction from wrapping.
  if ((data.size() - 16) / 8 < pixels) return tl::unexpected(std::string("the farbfeld data is truncated"));
  DecodedImage decoded;
  decoded.width = width;
  decoded.height = height;
  decoded.has_alpha = true;
  decoded.pixels.resize(pixels * 4);
  // The high byte of each 16-bit channel is its 8-bit value.
  for (std::size_t i = 0; i < pixels * 4; ++i) decoded.pixels[i] = data[16 + i * 2];
  return decoded;
}

// TIFF through libtiff's RGBA reader, from memory.
struct TiffMemory {
  // libtiff reads the file through the functions below and passes this structure back as the
  // handle, so it must live longer than the TIFF object.
  Bytes data;
  toff_t at = 0;
  static tsize_t read(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* self = static_cast<TiffMemory*>(handle);
    // `seek` accepts a position past the end, so it is tested here before the remaining length is
    // worked out. Returning 0 bytes makes libtiff report a failed read.
    if (self->at >= self->data.size() || size <= 0) return 0;
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), self->data.size() - self->at);
    std::memcpy(buffer, self->data.data() + self->at, count);
    self->at += count;
    return static_cast<tsize_t>(count);
  }
  static tsize_t write(thandle_t, tdata_t, tsize_t) { return 0; }
  static toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto* self = static_cast<TiffMemory*>(handle);
    // `toff_t` is unsigned, so a negative offset arrives as a very large number and the sum wraps
    // round to the intended earlier position.
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->at : self->data.size();
    self->at = base + offset;
    return self->at;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t handle) { return static_cast<TiffMemory*>(handle)->data.size(); }
  // Reporting that no mapping exists makes libtiff fetch the data through `read`; the "m" in the
  // open mode asks for the same.
  static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
  static void unmap(thandle_t, tdata_t, toff_t) {}
};

Result decode_tiff(Bytes data) {
  // libtiff reports through process-wide handlers; its texts would only reach standard error.
  static const bool quiet = [] {
    // Runs once, on the first TIFF decoded, and from then on silences libtiff for the whole
    // process, including other code that uses it.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  TiffMemory memory{data};
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpen("memory", "rm", &memory, &TiffMemory::read, &TiffMemory::write, &TiffMemory::seek,
                     &TiffMemory::close, &TiffMemory::size, &TiffMemory::map, &TiffMemory::unmap),
      &TIFFClose);
  if (!tiff) return tl::unexpected(std::string("the TIFF data could not be opened"));
  // `TIFFGetField` leaves its target alone when a tag is missing, so the zeros lead to the error
  // below and not to reading an unset value.
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, extra = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  if (width == 0 || height == 0) return tl::unexpected(std::string("the TIFF image has no pixels"));
  if (!fits(width, height)) return tl::unexpected(std::string(too_large));
  // A fax line can be one bit whatever its width; every other coding packs far less.
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
                   compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  // A byte holds eight fax lines at the most. With a width of 1728 that is 13824 pixels a byte, so
  // the bound has to grow with the width.
  if (!data_can_hold(data, width, height, fax ? std::uint64_t{width} * 8 : 4096 * 8))
    return tl::unexpected(std::string(truncated));
  DecodedImage decoded;
  decoded.width = width;
  decoded.height = height;
  // Any extra sample counts as alpha, and so do two or four samples a pixel without a declared
  // extra one.
  decoded.has_alpha = extra > 0 || samples == 2 || samples == 4;
  // The RGBA reader associates alpha itself.
  decoded.premultiplied = decoded.has_alpha;
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // libtiff's simpler call puts the bottom row first, hence the request for the top left corner.
  // The final 0 tells it to carry on past parts it cannot read, so an image damaged in places may
  // still succeed.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return tl::unexpected(std::string("the TIFF data could not be decoded"));
  decoded.pixels.reserve(raster.size() * (decoded.has_alpha ? 4 : 3));
  // The raster packs a pixel into one 32-bit word, and libtiff's macros pick out the channels
  // whatever the byte order of the machine.
  for (std::uint32_t pixel : raster) {
    decoded.pixels.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
    decoded.pixels.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
    decoded.pixels.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
    if (decoded.has_alpha) decoded.pixels.push_back(static_cast<std::uint8_t>(TIFFGetA(pixel)));
  }
  return decoded;
}

// OpenEXR from memory; its half floats are clamped to 0..1 and scaled to 8 bits.
class ExrMemory final : public Imf::IStream {
 public:
  explicit ExrMemory(Bytes data) : Imf::IStream("memory"), data_(data) {}
  // OpenEXR expects exactly `n` bytes or an exception; the result only tells whether more data
  // follows. `decode_exr` catches the exception and turns it into an error text.
  bool read(char c[], int n) override {
    // A seek may place the position anywhere: compare without adding, or a far position wraps round.
    if (n < 0 || at_ > data_.size() || static_cast<std::uint64_t>(n) > data_.size() - at_)
      throw Iex::InputExc("read beyond end of data");
    std::memcpy(c, data_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::uint64_t>(n);
    return at_ < data_.size();
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t position) override { at_ = position; }

 private:
  Bytes data_;
  std::uint64_t at_ = 0;
};

// OpenEXR allocates what a header states before reading it: an attribute's stated size, one
// offset per chunk of the data window, a tile's buffer. Those are checked against the file
// first, so a few damaged bytes never ask for gigabytes.
std::optional<std::string> exr_header_error(Bytes data) {
  // Walks over the headers without the library and returns a text for the first thing that does
  // not add up, or nothing when OpenEXR may open the file. It does not test the magic number,
  // which is left to the library.
  const std::string damaged = "the OpenEXR header is damaged";
  // Reads a little-endian number; the caller has to know that four bytes are there.
  auto read32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
                                     std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24);
  };
  if (data.size() < 8) return std::string(truncated);
  const std::uint32_t flags = static_cast<std::uint32_t>(read32(4));
  const bool multipart = (flags & 0x1000) != 0;
  // Scan lines per chunk by compression: none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA, DWAB.
  constexpr std::uint64_t kLinesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  // An estimate of the chunks summed over all parts, compared with the file size at the end.
  std::uint64_t chunks = 0;
  std::size_t at = 8;
  // A NUL-terminated name of at most 255 bytes.
  auto name = [&]() -> std::optional<std::string_view> {
    // The search covers 256 bytes, the NUL included. On success `at` moves behind the NUL and so
    // never passes the end of the data, which keeps the subtractions below from wrapping.
    const std::size_t end = std::min(data.size(), at + 256);
    for (std::size_t i = at; i < end; ++i)
      if (data[i] == 0) {
        std::string_view text(reinterpret_cast<const char*>(data.data()) + at, i - at);
        at = i + 1;
        return text;
      }
    return std::nullopt;
  };
  // One pass reads one header. A file with a single part has just one; a multipart file goes on
  // until an empty header.
  for (;;) {
    if (at >= data.size()) return std::string(truncated);
    if (multipart && data[at] == 0) break;  // the empty header ends the list
    std::optional<std::array<std::int32_t, 4>> window;
    std::optional<std::array<std::uint32_t, 2>> tile;
    std::uint64_t lines_per_chunk = 1, levels = 1;
    std::optional<std::int32_t> chunk_count;
    for (;;) {
      std::optional<std::string_view> attribute = name();
      if (!attribute) return damaged;
      // An empty name is the single zero byte that ends a header.
      if (attribute->empty()) break;
      std::optional<std::string_view> type = name();
      if (!type || data.size() - at < 4) return damaged;
      const std::int32_t size = read32(at);
      at += 4;
      // The value has to lie inside the file. Together with the tests of `size` below, this keeps
      // the reads at fixed offsets within the data.
      if (size < 0 || static_cast<std::uint64_t>(size) > data.size() - at) return std::string(truncated);
      if (*attribute == "dataWindow" && *type == "box2i" && size == 16)
        window = {read32(at), read32(at + 4), read32(at + 8), read32(at + 12)};
      if (*attribute == "compression" && *type == "compression" && size == 1)
        lines_per_chunk = data[at] < std::size(kLinesPerChunk) ? kLinesPerChunk[data[at]] : 1;
      if (*attribute == "tiles" && *type == "tiledesc" && size == 9) {
        // The first two words are the tile's width and height, and the byte after them holds the
        // level mode in its low four bits.
        tile = {static_cast<std::uint32_t>(read32(at)), static_cast<std::uint32_t>(read32(at + 4))};
        // Mipmaps add a third of the tiles at most, ripmaps three times them.
        levels = (data[at + 8] & 0x0f) == 0 ? 1 : 4;
      }
      if (*attribute == "chunkCount" && *type == "int" && size == 4) chunk_count = read32(at);
      // Typed values that state a size of their own within the attribute's.
      if (*type == "preview") {
        // A preview states its width and height in eight bytes, then has four bytes a pixel. A
        // value of 24 bytes has room for 4 pixels, so 2 × 2 passes and 3 × 2 does not.
        if (size < 8) return damaged;
        const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(read32(at))} *
                                     static_cast<std::uint32_t>(read32(at + 4));
        if (pixels > (static_cast<std::uint64_t>(size) - 8) / 4) return std::string(truncated);
      }
      if (*type == "stringvector")
        for (std::size_t item = at, end = at + static_cast<std::size_t>(size); item < end;) {
          // A string vector is a row of items, each a length and its characters. A length has to
          // fit into what is left of the attribute, not merely into the file.
          if (end - item < 4) return damaged;
          const std::int32_t length = read32(item);
          item += 4;
          if (length < 0 || static_cast<std::size_t>(length) > end - item) return std::string(truncated);
          item += static_cast<std::size_t>(length);
        }
      // The step goes by the stated size, so attributes of unknown types are passed over.
      at += static_cast<std::size_t>(size);
    }
    if (window) {
      // The corners of the window are inclusive: 0 to 639 is 640 pixels. The sum is made in 64
      // bits because two 32-bit corners can lie further apart than 32 bits can tell.
      const std::int64_t width = std::int64_t{(*window)[2]} - (*window)[0] + 1;
      const std::int64_t height = std::int64_t{(*window)[3]} - (*window)[1] + 1;
      if (width <= 0 || height <= 0) return std::string("the OpenEXR image has no pixels");
      const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
      if (!fits(w, h)) return std::string(too_large);
      if (!data_can_hold(data, w, h, 4096 * 8)) return std::string(truncated);
      if (tile) {
        if ((*tile)[0] == 0 || (*tile)[1] == 0) return damaged;
        // Tiles are rounded up in both directions. A window of 1000 × 500 with tiles of 256 × 256
        // has 4 × 2 = 8 of them, counted as 32 when the file has smaller levels too.
        chunks += (w + (*tile)[0] - 1) / (*tile)[0] * ((h + (*tile)[1] - 1) / (*tile)[1]) * levels;
      } else {
        // Rounded up as well: 100 lines in chunks of 16 are 7 chunks.
        chunks += (h + lines_per_chunk - 1) / lines_per_chunk;
      }
    }
    // A stated chunk count is added to the calculated one and does not replace it, because the
    // library may trust either of them when it allocates.
    if (chunk_count) {
      if (*chunk_count < 0) return damaged;
      chunks += static_cast<std::uint64_t>(*chunk_count);
    }
    if (!multipart) break;
  }
  // Every chunk has its offset in the file, eight bytes each.
  if (chunks > data.size() / 8) return std::string(truncated);
  return std::nullopt;
}

Result decode_exr(Bytes data) {
  // Has to come first: opening the file below already makes OpenEXR allocate by what the header
  // states.
  if (std::optional<std::string> error = exr_header_error(data)) return tl::unexpected(std::move(*error));
  // A tile is a buffer of its own, whatever of it the data window uses.
  static std::once_flag tile_bound;
  // The limit is a setting for the whole process, so it is made once, even when several threads
  // decode their first file together.
  std::call_once(tile_bound, [] { Imf::Header::setMaxTileSize(4096, 4096); });
  try {
    // The library reads through this stream for as long as `file` exists, so the stream is
    // declared first and destroyed last.
    ExrMemory memory(data);
    Imf::RgbaInputFile file(memory);
    Imath::Box2i window = file.dataWindow();
    std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return tl::unexpected(std::string("the OpenEXR image has no pixels"));
    if (!fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
      return tl::unexpected(std::string(too_large));
    if (!data_can_hold(data, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 4096 * 8))
      return tl::unexpected(std::string(truncated));
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width * height));
    // The library wants the address of the data window's origin (0, 0), which for a window far
    // from it lies outside the buffer: worked out on addresses, which wrap, and not by pointer
    // arithmetic, which may not leave the buffer.
    const std::uint64_t origin_offset =
        (static_cast<std::uint64_t>(window.min.x) + static_cast<std::uint64_t>(window.min.y) * static_cast<std::uint64_t>(width)) *
        sizeof(Imf::Rgba);
    // With a window that starts at (10, 20) and is 100 pixels wide, the offset is 10 + 20 × 100 =
    // 2010 pixels. The library adds the same amount back for its first pixel, which then lands on
    // the first element of the vector.
    auto* const origin =
        reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::uintptr_t>(pixels.data()) - origin_offset);
    // Steps are counted in pixels: 1 to the right and one width down, so the rows lie next to each
    // other in the vector.
    file.setFrameBuffer(origin, 1, static_cast<std::size_t>(width));
    file.readPixels(window.min.y, window.max.y);
    DecodedImage decoded;
    decoded.width = static_cast<std::uint32_t>(width);
    decoded.height = static_cast<std::uint32_t>(height);
    decoded.has_alpha = (file.channels() & Imf::WRITE_A) != 0;
    // The comparison is written as a negation so that NaN, like zero and negative values, gives 0.
    // Values above 1, infinity included, become 255, and 0.5 becomes 128. No tone curve is
    // applied.
    auto to_byte = [](float value) {
      if (!(value > 0)) return std::uint8_t{0};
      return static_cast<std::uint8_t>(std::lround(std::min(value, 1.0f) * 255));
    };
    for (const Imf::Rgba& pixel : pixels) {
      decoded.pixels.push_back(to_byte(pixel.r));
      decoded.pixels.push_back(to_byte(pixel.g));
      decoded.pixels.push_back(to_byte(pixel.b));
      if (decoded.has_alpha) decoded.pixels.push_back(to_byte(pixel.a));
    }
    return decoded;
  } catch (const std::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

// ICO: the largest entry, stored as PNG or as a device-independent bitmap (read as a BMP
// file of half the stored height: the second half is the AND mask).
Result decode_ico(Bytes data) {
  // Two zero bytes, then the type 1 for icons; cursor files, which have the type 2, are refused.
  if (data.size() < 6 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0)
    return tl::unexpected(std::string("not an ICO file"));
  std::size_t count = data[4] | std::size_t{data[5]} << 8;
  std::optional<std::size_t> best;
  std::uint64_t best_area = 0;
  // The directory follows the 6 header bytes with 16 bytes an entry. The second condition stops at
  // the end of the data when the count promises more entries than there are.
  for (std::size_t i = 0; i < count && 6 + (i + 1) * 16 <= data.size(); ++i) {
    const std::uint8_t* entry = data.data() + 6 + i * 16;
    // A side is stored in one byte, where 0 stands for 256.
    std::uint64_t w = entry[0] == 0 ? 256 : entry[0], h = entry[1] == 0 ? 256 : entry[1];
    // Only a larger area replaces the current choice, so the first of several equally large
    // entries wins.
    if (!best || w * h > best_area) {
      best = i;
      best_area = w * h;
    }
  }
  if (!best) return tl::unexpected(std::string("the ICO file has no images"));
  const std::uint8_t* entry = data.data() + 6 + *best * 16;
  std::uint32_t size = entry[8] | std::uint32_t{entry[9]} << 8 | std::uint32_t{entry[10]} << 16 |
                       std::uint32_t{entry[11]} << 24;
  std::uint32_t offset = entry[12] | std::uint32_t{entry[13]} << 8 | std::uint32_t{entry[14]} << 16 |
                         std::uint32_t{entry[15]} << 24;
  // The offset is tested first and then subtracted; adding offset and size could wrap round in 32
  // bits.
  if (offset > data.size() || size > data.size() - offset) return tl::unexpected(std::string("the ICO file is truncated"));
  Bytes image = data.subspan(offset, size);
  // The directory's sides only served to choose the entry: the image returned has the size that
  // the PNG itself states.
  if (starts_with(image, "\x89PNG\r\n\x1a\n")) {
    DecodedImage decoded;
    auto shape = decode_png(image, room_in(decoded));
    if (!shape) return tl::unexpected(shape.error());
    return decoded;
  }
  // The fields read below go up to byte 35 of the 40-byte bitmap header.
  if (image.size() < 40) return tl::unexpected(std::string("the ICO bitmap is truncated"));
  // An icon's bitmap lacks the 14-byte file header, so one is built in front of a copy: the mark,
  // the file size, a zero word and the offset of the pixels.
  std::vector<std::uint8_t> bmp{'B', 'M'};
  auto append32 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bmp.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  std::uint32_t header = image[0] | std::uint32_t{image[1]} << 8 | std::uint32_t{image[2]} << 16 |
                         std::uint32_t{image[3]} << 24;
  std::uint16_t bits = static_cast<std::uint16_t>(image[14] | image[15] << 8);
  std::uint32_t colours = image[32] | std::uint32_t{image[33]} << 8 | std::uint32_t{image[34]} << 16 |
                          std::uint32_t{image[35]} << 24;
  // A colour count of 0 means a full palette: 256 colours at 8 bits.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // The pixels follow the file header, the bitmap header and the palette. With a 40-byte header
  // that is 14 + 40 = 54 without a palette and 1078 with 256 colours of four bytes.
  std::uint64_t pixel_offset = 14 + std::uint64_t{header} + std::uint64_t{colours} * 4;
  if (header < 40 || pixel_offset > 0xFFFFFFFF) return tl::unexpected(std::string("the ICO bitmap is damaged"));
  append32(static_cast<std::uint32_t>(14 + image.size()));
  append32(0);
  append32(static_cast<std::uint32_t>(pixel_offset));
  bmp.insert(bmp.end(), image.begin(), image.end());
  // The stored height counts the mask too.
  std::int32_t height = static_cast<std::int32_t>(image[8] | std::uint32_t{image[9]} << 8 |
                                                  std::uint32_t{image[10]} << 16 | std::uint32_t{image[11]} << 24);
  std::uint32_t half = static_cast<std::uint32_t>(height / 2);
  // Overwrites the height in the copy, which stands 8 bytes into the bitmap header. A stored 64
  // becomes 32; the mask rows then lie beyond the stated height and are not read.
  for (int k = 0; k < 4; ++k) bmp[14 + 8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(half >> (8 * k));
  return decode_stb(bmp);
}

// The counterpart of `big_endian32`, with the same demand on the caller: four readable bytes.
std::uint32_t little_endian32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A channel by its bit mask, scaled to 8 bits; 255 for an absent alpha mask.
std::uint8_t masked(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
  // Must come first, as the count of trailing zero bits is undefined for 0.
  if (mask == 0) return absent;
  // The mask 0xF800 gives a shift of 11 and a largest value of 31, so a field of 16 becomes 16 ×
  // 255 / 31 = 131. The set bits are taken to be adjacent.
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// The colours of a DXT block's colour part: two RGB565 end points and their mixes.
void dxt_colours(const std::uint8_t* block, bool allow_transparent, std::array<std::array<std::uint8_t, 4>, 4>& out) {
  std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
  std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
  // Widens 5, 6 and 5 bits to 8 by proportion, so the largest field value gives exactly 255.
  auto expand = [](std::uint16_t c) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((c >> 11) * 255 / 31),
                                       static_cast<std::uint8_t>(((c >> 5) & 63) * 255 / 63),
                                       static_cast<std::uint8_t>((c & 31) * 255 / 31), 255};
  };
  out[0] = expand(c0);
  out[1] = expand(c1);
  for (int k = 0; k < 3; ++k) {
    int a = out[0][k], b = out[1][k];
    // The order of the end points is itself information. If the first is larger, or the format is
    // not DXT1, two mixes at thirds follow: 255 and 0 give 170 and 85. Otherwise there is one
    // middle colour, 127, and the fourth entry is black.
    if (c0 > c1 || !allow_transparent) {
      out[2][k] = static_cast<std::uint8_t>((2 * a + b) / 3);
      out[3][k] = static_cast<std::uint8_t>((a + 2 * b) / 3);
    } else {
      out[2][k] = static_cast<std::uint8_t>((a + b) / 2);
      out[3][k] = 0;
    }
  }
  out[2][3] = 255;
  // Follows the same condition as the mixes: the black fourth entry is the transparent one.
  out[3][3] = c0 > c1 || !allow_transparent ? 255 : 0;
}

// DDS: uncompressed pixels by their masks, or DXT1, DXT3 and DXT5 blocks.
Result decode_dds(Bytes data) {
  // A four-byte mark and a header of 124 bytes; the fixed offsets read below all lie within these
  // 128.
  if (data.size() < 128 || !starts_with(data, "DDS ")) return tl::unexpected(std::string("not a DDS file"));
  std::uint32_t height = little_endian32(data.data() + 12), width = little_endian32(data.data() + 16);
  std::uint32_t format_flags = little_endian32(data.data() + 80);
  std::string_view four_cc(reinterpret_cast<const char*>(data.data() + 84), 4);
  // Refusing empty sides here also matters for the size checks below, which divide by the width or
  // by the number of blocks.
  if (width == 0 || height == 0) return tl::unexpected(std::string("the DDS image has no pixels"));
  if (!fits(width, height)) return tl::unexpected(std::string(too_large));
  Bytes pixels = data.subspan(128);
  DecodedImage decoded;
  decoded.width = width;
  decoded.height = height;
  decoded.has_alpha = true;
  // This flag says that a four-character code names the compression. Without it the pixels are
  // plain words described by bit masks.
  if ((format_flags & 0x4) == 0) {
    std::uint32_t bits = little_endian32(data.data() + 88);
    if (bits != 32 && bits != 24 && bits != 16) return tl::unexpected(std::string("the DDS pixel format is not supported"));
    std::size_t bytes = bits / 8;
    // Dividing twice avoids a product that could overflow. Rows are taken to follow each other
    // without padding.
    if (pixels.size() / bytes / width < height) return tl::unexpected(std::string("the DDS data is truncated"));
    // The alpha mask only counts when the flag for it is set. Otherwise it becomes 0, and `masked`
    // then gives an opaque 255.
    std::uint32_t r = little_endian32(data.data() + 92), g = little_endian32(data.data() + 96),
                  b = little_endian32(data.data() + 100), a = (format_flags & 0x1) ? little_endian32(data.data() + 104) : 0;
    decoded.pixels.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
      std::uint32_t pixel = 0;
      // Puts the little-endian pixel together from 2, 3 or 4 bytes; the bytes that are missing
      // stay zero.
      for (std::size_t k = 0; k < bytes; ++k) pixel |= std::uint32_t{pixels[i * bytes + k]} << (8 * k);
      decoded.pixels[i * 4] = masked(pixel, r, 0);
      decoded.pixels[i * 4 + 1] = masked(pixel, g, 0);
      decoded.pixels[i * 4 + 2] = masked(pixel, b, 0);
      decoded.pixels[i * 4 + 3] = masked(pixel, a, 255);
    }
    return decoded;
  }
  int kind = four_cc == "DXT1" ? 1 : four_cc == "DXT3" ? 3 : four_cc == "DXT5" ? 5 : 0;
  if (kind == 0) return tl::unexpected(std::string("the DDS compression is not supported"));
  // A DXT1 block has just the 8 bytes of colour. The other two put 8 bytes of alpha in front of
  // them, which is why `colour` starts at `block + 8` there.
  std::size_t block_bytes = kind == 1 ? 8 : 16;
  // Rounded up, because a partly covered block is stored whole: a width of 5 needs 2 blocks.
  std::size_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
  if (pixels.size() / block_bytes / blocks_x < blocks_y) return tl::unexpected(std::string("the DDS data is truncated"));
  decoded.pixels.assign(std::size_t{width} * height * 4, 0);
  for (std::size_t by = 0; by < blocks_y; ++by)
    for (std::size_t bx = 0; bx < blocks_x; ++bx) {
      const std::uint8_t* block = pixels.data() + (by * blocks_x + bx) * block_bytes;
      const std::uint8_t* colour = kind == 1 ? block : block + 8;
      std::array<std::array<std::uint8_t, 4>, 4> palette;
      dxt_colours(colour, kind == 1, palette);
      std::array<std::uint8_t, 8> alphas{};
      // Two stored alphas and six derived ones. With 255 and 0 the order is falling, so entry 2 is
      // 6 × 255 / 7 = 218 and entry 7 is 36. In the other order there are four mixes at fifths,
      // followed by a fixed 0 and 255.
      if (kind == 5) {
        alphas[0] = block[0];
        alphas[1] = block[1];
        for (int k = 2; k < 8; ++k)
          alphas[k] = alphas[0] > alphas[1]
                          ? static_cast<std::uint8_t>(((8 - k) * alphas[0] + (k - 1) * alphas[1]) / 7)
                          : k < 6 ? static_cast<std::uint8_t>(((6 - k) * alphas[0] + (k - 1) * alphas[1]) / 5)
                                  : static_cast<std::uint8_t>(k == 6 ? 0 : 255);
      }
      // Six bytes with 3 bits for each of the 16 pixels. They are gathered for the other kinds
      // too, where the result has no effect.
      std::uint64_t alpha_bits = 0;
      for (int k = 0; k < 6; ++k) alpha_bits |= std::uint64_t{block[2 + k]} << (8 * k);
      std::uint32_t indices = little_endian32(colour + 4);
      for (std::size_t p = 0; p < 16; ++p) {
        std::size_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
        // Blocks at the right and lower edges can reach beyond the image; those pixels are
        // dropped, as writing them would spill into the next row or past the end.
        if (x >= width || y >= height) continue;
        std::array<std::uint8_t, 4> c = palette[(indices >> (2 * p)) & 3];
        // DXT3 stores alpha in 4 bits, the low half of a byte first. Multiplying by 17 spreads 0
        // to 15 evenly over 0 to 255.
        if (kind == 3) c[3] = static_cast<std::uint8_t>(((block[p / 2] >> (4 * (p % 2))) & 15) * 17);
        if (kind == 5) c[3] = alphas[(alpha_bits >> (3 * p)) & 7];
        std::memcpy(&decoded.pixels[(y * width + x) * 4], c.data(), 4);
      }
    }
  return decoded;
}

// The acTL chunk of an animated PNG, found before the image data.
struct AnimationControl {
  // `plays` is 0 for an animation that repeats without end and is handed on as it stands; `frames`
  // only decides whether there is a second frame.
  std::uint32_t frames = 0, plays = 0;
};
std::optional<AnimationControl> png_animation_control(Bytes data) {
  // Starts behind the 8-byte signature, which the function does not check. A chunk is a length, a
  // type, the data and a checksum, so the next one begins `length + 12` bytes on.
  std::size_t at = 8;
  while (at + 8 <= data.size()) {
    std::uint32_t length = big_endian32(data.data() + at);
    // An acTL chunk counts only before the image data, so the search can end here with no
    // animation found.
    if (starts_with(data, "IDAT", at + 4)) return std::nullopt;
    if (starts_with(data, "acTL", at + 4) && length >= 8 && at + 16 <= data.size())
      return AnimationControl{big_endian32(data.data() + at + 8), big_endian32(data.data() + at + 12)};
    // A length beyond the whole file cannot be right; stopping also keeps the position from
    // running away.
    if (length > data.size()) return std::nullopt;
    at += std::size_t{length} + 12;
  }
  return std::nullopt;
}

// The colour type byte of the IHDR chunk: 4 and 6 carry alpha, and so does a tRNS chunk.
bool png_may_have_alpha(Bytes data) {
  // Byte 25 comes after 8 bytes of signature, 8 of chunk head, 8 for the two sides and 1 for the
  // bit depth.
  if (data.size() < 26) return false;
  std::uint8_t colour_type = data[25];
  if (colour_type == 4 || colour_type == 6) return true;
  // Looks for transparency added to a grey, colour or palette image. A hit only means that alpha
  // is possible: the pixels may all be opaque.
  for (std::size_t at = 8; at + 8 <= data.size();) {
    std::uint32_t length = big_endian32(data.data() + at);
    if (starts_with(data, "tRNS", at + 4)) return true;
    if (starts_with(data, "IDAT", at + 4) || length > data.size()) return false;
    at += std::size_t{length} + 12;
  }
  return false;
}

}  // namespace

// Expects the extension without its dot: "PNG" is found, ".png" is not. Only ASCII letters are
// lowered, so the locale plays no part, and the table must stay in lower case.
std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  struct Entry {
    std::string_view extension;
    ImageFormat format;
  };
  static constexpr Entry table[] = {
      {"png", ImageFormat::png},   {"apng", ImageFormat::png},     {"jpg", ImageFormat::jpeg},
      {"jpeg", ImageFormat::jpeg}, {"jfif", ImageFormat::jpeg},    {"gif", ImageFormat::gif},
      {"webp", ImageFormat::webp}, {"tif", ImageFormat::tiff},     {"tiff", ImageFormat::tiff},
      {"tga", ImageFormat::tga},   {"dds", ImageFormat::dds},      {"bmp", ImageFormat::bmp},
      {"ico", ImageFormat::ico},   {"hdr", ImageFormat::hdr},      {"exr", ImageFormat::openexr},
      {"pbm", ImageFormat::pnm},   {"pgm", ImageFormat::pnm},      {"ppm", ImageFormat::pnm},
      {"pam", ImageFormat::pnm},   {"pnm", ImageFormat::pnm},      {"ff", ImageFormat::farbfeld},
      {"qoi", ImageFormat::qoi},   {"avif", ImageFormat::avif},
  };
  for (const Entry& entry : table)
    if (entry.extension == lower) return entry.format;
  return std::nullopt;
}

// Goes by the first bytes alone. TGA files have no signature, so that format is never the answer
// and has to come from the file's name.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> data) {
  if (starts_with(data, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (starts_with(data, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (starts_with(data, "GIF89a") || starts_with(data, "GIF87a")) return ImageFormat::gif;
  if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8)) return ImageFormat::webp;
  // The length is given because these marks contain a zero byte, at which a plain literal would
  // end; the test would then be looser than meant.
  if (starts_with(data, std::string_view("MM\x00\x2a", 4)) || starts_with(data, std::string_view("II\x2a\x00", 4)))
    return ImageFormat::tiff;
  if (starts_with(data, "DDS ")) return ImageFormat::dds;
  if (starts_with(data, "BM")) return ImageFormat::bmp;
  if (starts_with(data, std::string_view("\0\0\1\0", 4))) return ImageFormat::ico;
  if (starts_with(data, "#?RADIANCE")) return ImageFormat::hdr;
  // The fourth byte is left open: it belongs to the size of the first box, which varies from file
  // to file.
  if (starts_with(data, std::string_view("\0\0\0", 3)) && starts_with(data, "ftypavif", 4)) return ImageFormat::avif;
  if (starts_with(data, "\x76\x2f\x31\x01")) return ImageFormat::openexr;
  if (starts_with(data, "qoif")) return ImageFormat::qoi;
  if (data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return ImageFormat::pnm;
  if (starts_with(data, "farbfeld")) return ImageFormat::farbfeld;
  return std::nullopt;
}

tl::expected<DecodedShape, std::string> decode_still_into(std::span<const std::uint8_t> data, ImageFormat format,
                                                          const PixelRoom& room) {
  // The formats named here write straight into the room. The others go to `decode_still`, which in
  // turn sends the named ones back to this function. A format must have its own decoder on one of
  // the two sides, or the functions would call each other without end.
  switch (format) {
    case ImageFormat::png: return decode_png(data, room);
    case ImageFormat::jpeg: return decode_jpeg(data, room);
    case ImageFormat::webp: return decode_webp(data, room);
    case ImageFormat::gif: return decode_gif(data, room);
    case ImageFormat::qoi: return decode_qoi(data, room);
    case ImageFormat::bmp:
    case ImageFormat::tga:
    case ImageFormat::hdr:
      // The bundled decoder reads any format it knows, whatever the name says: a netpbm map
      // named so goes to the netpbm reader, which handles the 16-bit samples it overruns on.
      if (guess_format(data) == ImageFormat::pnm) return decode_still_into(data, ImageFormat::pnm, room);
      return decode_stb(data, room);
    default: {
      // These decoders make an image of their own, so the pixels are held twice for the length of
      // the copy.
      auto decoded = decode_still(data, format);
      if (!decoded) return tl::unexpected(decoded.error());
      std::uint8_t* pixels = room(decoded->width, decoded->height, decoded->has_alpha);
      if (!pixels) return tl::unexpected(std::string(too_large));
      // An image without pixels may have a null pointer, which must not be passed to `memcpy` even
      // for a length of 0.
      if (!decoded->pixels.empty()) std::memcpy(pixels, decoded->pixels.data(), decoded->pixels.size());
      return DecodedShape{decoded->width, decoded->height, decoded->has_alpha, decoded->premultiplied};
    }
  }
}

tl::expected<DecodedImage, std::string> decode_still(std::span<const std::uint8_t> data, ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
    case ImageFormat::jpeg:
    case ImageFormat::webp:
    case ImageFormat::gif:
    case ImageFormat::qoi:
    case ImageFormat::bmp:
    case ImageFormat::tga:
    case ImageFormat::hdr: {
      // The bridge the other way: the room lies in a local image, which is returned once its
      // pixels are written.
      DecodedImage image;
      auto shape = decode_still_into(data, format, room_in(image));
      if (!shape) return tl::unexpected(shape.error());
      return image;
    }
    case ImageFormat::pnm: return decode_netpbm(data);
    case ImageFormat::farbfeld: return decode_farbfeld(data);
    case ImageFormat::tiff: return decode_tiff(data);
    case ImageFormat::openexr: return decode_exr(data);
    case ImageFormat::ico: return decode_ico(data);
    case ImageFormat::dds: return decode_dds(data);
    // AVIF is recognised by name and by signature, but there is no decoder for it here.
    case ImageFormat::avif: return tl::unexpected(std::string("the image format is not supported"));
  }
  // The switch has no default, so only a value outside the enumeration arrives here.
  return tl::unexpected(std::string("the image format is not supported"));
}

// Returns how often the animation plays in total, with 0 for endless. It walks over the blocks
// without decoding them; damaged or short data is no error and gives a single play.
std::uint32_t gif_play_count(std::span<const std::uint8_t> data) {
  std::uint32_t plays = 1;
  if (data.size() < 11) return plays;
  std::size_t at = 13;
  // The header and the screen descriptor take 13 bytes. A set high bit means a global palette
  // follows, whose size is in the low three bits: 7 stands for 256 colours, or 768 bytes, so the
  // blocks start at 781.
  if (data[10] & 0x80) at += 3 * (std::size_t{1} << ((data[10] & 7) + 1));
  // Follows a chain of sub-blocks, each with its length in front, and returns the position after
  // the zero byte that closes it. It gives nothing when the data ends first.
  auto skip_sub_blocks = [&](std::size_t from) -> std::optional<std::size_t> {
    while (from < data.size()) {
      std::uint8_t length = data[from];
      if (length == 0) return from + 1;
      from += std::size_t{length} + 1;
    }
    return std::nullopt;
  };
  while (at < data.size()) {
    std::uint8_t byte = data[at];
    if (byte == 0x2C) {
      if (at + 9 >= data.size()) return plays;
      std::uint8_t packed = data[at + 9];
      // An image block has 10 descriptor bytes and one byte for the code size, with a local
      // palette between them if there is one. Their order does not matter here, only the sum.
      std::size_t next = at + 11;
      if (packed & 0x80) next += 3 * (std::size_t{1} << ((packed & 7) + 1));
      std::optional<std::size_t> after = skip_sub_blocks(next);
      if (!after) return plays;
      at = *after;
    } else if (byte == 0x21) {
      if (at + 1 >= data.size()) return plays;
      // The loop count is in an application extension: a label, the length 11, and an 11-byte
      // name. Its first data block therefore begins 14 bytes in.
      if (data[at + 1] == 0xFF && at + 14 <= data.size() && data[at + 2] == 11 &&
          (starts_with(data, "NETSCAPE2.0", at + 3) || starts_with(data, "ANIMEXTS1.0", at + 3))) {
        std::size_t block = at + 14;
        if (block + 4 <= data.size() && data[block] == 3 && data[block + 1] == 1) {
          std::uint32_t count = data[block + 2] | std::uint32_t{data[block + 3]} << 8;
          // The file states repeats after the first showing: the block 03 01 04 00 gives 5 plays.
          // A stored 0 means endless and is kept as 0.
          return count == 0 ? 0 : count + 1;
        }
      }
      // Other extensions are skipped: their sub-blocks start right after the introducer and the
      // label.
      std::optional<std::size_t> after = skip_sub_blocks(at + 2);
      if (!after) return plays;
      at = *after;
    } else {
      return plays;
    }
  }
  return plays;
}

std::optional<AnimationInfo> probe_animation(std::span<const std::uint8_t> data, ImageFormat format) {
  switch (format) {
    case ImageFormat::png: {
      // `png_animation_control` takes the signature for granted, so it is tested here.
      if (!starts_with(data, "\x89PNG\r\n\x1a\n")) return std::nullopt;
      std::optional<AnimationControl> control = png_animation_control(data);
      if (!control) return std::nullopt;
      return AnimationInfo{control->plays, png_may_have_alpha(data)};
    }
    // A GIF gets an answer even if it has just one frame; whether a second exists only shows in
    // `decode_first_frames`. Alpha is reported as present, in line with the RGBA canvas that GIF
    // frames are drawn on.
    case ImageFormat::gif: return AnimationInfo{gif_play_count(data), true};
    case ImageFormat::webp: {
      WebPData webp{data.data(), data.size()};
      std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&webp), &WebPDemuxDelete);
      if (!demux) return std::nullopt;
      // A WebP without the animation flag is a still image and gives nothing. The loop count is
      // handed on unchanged, 0 meaning endless.
      std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
      if ((flags & ANIMATION_FLAG) == 0) return std::nullopt;
      return AnimationInfo{WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT), (flags & ALPHA_FLAG) != 0};
    }
    default: return std::nullopt;
  }
}

tl::expected<FirstFrames, std::string> decode_first_frames(std::span<const std::uint8_t> data, ImageFormat format,
                                                           const PixelRoom& room, const FrameErrorSink& frame_error) {
  FirstFrames frames;
  switch (format) {
    case ImageFormat::gif: {
      int count = 0;
      // Asks for two frames, though only the first is drawn, to learn whether a second can really
      // be decoded. If it cannot, its error goes to the sink and the call still succeeds.
      auto first = decode_gif_frames(data, 2, count, frame_error, room);
      if (!first) return tl::unexpected(first.error());
      frames.first = *first;
      frames.has_second = count >= 2;
      return frames;
    }
    case ImageFormat::png: {
      // The default image stands for the first frame; the further frames are played later.
      std::optional<AnimationControl> control = png_animation_control(data);
      // RGBA is forced even for opaque files, so that the first frame has the same layout as the
      // canvases of the other two formats.
      auto first = decode_png(data, room, true);
      if (!first) {
        report(frame_error, first.error());
        return tl::unexpected(std::string(no_frames));
      }
      frames.first = *first;
      // This relies on the frame count stated in the file; the second frame itself is not decoded,
      // unlike for GIF and WebP.
      frames.has_second = control && control->frames >= 2;
      return frames;
    }
    case ImageFormat::webp: {
      WebPData webp{data.data(), data.size()};
      {
        // The animation decoder allocates its whole canvas when it opens: the size is checked first.
        std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&webp), &WebPDemuxDelete);
        // The demuxer only serves the size check and is released at the end of this block, before
        // the animation decoder is opened.
        if (!demux) return tl::unexpected(std::string("the WebP animation could not be opened"));
        const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
        const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
        if (!fits(width, height)) return tl::unexpected(std::string(too_large));
        if (!data_can_hold(data, width, height, 4096 * 8)) return tl::unexpected(std::string(truncated));
      }
      WebPAnimDecoderOptions options;
      if (!WebPAnimDecoderOptionsInit(&options)) return tl::unexpected(std::string("the WebP decoder is unavailable"));
      // Settles the byte order of the canvas, which is copied to the room as it is.
      options.color_mode = MODE_RGBA;
      std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&webp, &options),
                                                                                &WebPAnimDecoderDelete);
      if (!decoder) return tl::unexpected(std::string("the WebP animation could not be opened"));
      WebPAnimInfo info;
      if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return tl::unexpected(std::string("the WebP animation is not valid"));
      // Set by the decoder to its own canvas, which it uses again for the next frame. The first
      // frame must therefore be copied to the room before the second is requested.
      std::uint8_t* canvas = nullptr;
      int timestamp = 0;
      const char* const frame_failed = "the WebP frame could not be decoded";
      // A file that claims frames but yields none reports the failed frame first; one with no
      // frames at all just gives the general error.
      if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        if (info.frame_count > 0) report(frame_error, frame_failed);
        return tl::unexpected(std::string(no_frames));
      }
      frames.first = DecodedShape{info.canvas_width, info.canvas_height, true, false};
      std::uint8_t* pixels = room(info.canvas_width, info.canvas_height, true);
      if (!pixels) return tl::unexpected(std::string(too_large));
      std::memcpy(pixels, canvas, std::size_t{info.canvas_width} * info.canvas_height * 4);
      // The second frame is decoded too: one that fails leaves a single image.
      if (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        // The result decides only `has_second`. The new canvas is not copied, so the room keeps
        // the first frame.
        frames.has_second = WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) != 0;
        if (!frames.has_second) report(frame_error, frame_failed);
      }
      return frames;
    }
    default: return tl::unexpected(std::string("the format cannot animate"));
  }
}

}  // namespace i_tarno_common
