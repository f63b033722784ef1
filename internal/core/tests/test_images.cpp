/*
 * Builds image files in memory and returns each as a byte vector, either through a format's
 * library or by laying out header and pixels byte by byte. The functions share no state, but some
 * take another's output: the animation chunk goes into a finished PNG, and the icon container
 * wraps a finished image. TIFF and OpenEXR are first written to the caller's path, then read back
 * and deleted. A pixel buffer must match the width and height passed with it, because these decide
 * how far it is read or what the header claims.
 */
#include "test_images.h"

#include <ImfRgbaFile.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace i_tarno_core::testing {

// Runs the encoder twice: given a null buffer it only reports the size needed, then it writes into
// a vector of that size. The row stride of 0 means packed rows, so `pixels` holds 4 bytes a pixel
// with `alpha` and 3 without.
Bytes encode_png(std::uint32_t width, std::uint32_t height, const Bytes& pixels, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Each cast keeps the low 8 bits of the shifted value, so 0x01020304 appends 1, 2, 3, 4.
void append_big_endian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes with_animation_control(const Bytes& png, std::uint32_t frames, std::uint32_t plays) {
  Bytes chunk;
  // Reserved: while it grows, GCC 12's optimiser takes the writes for overflows.
  chunk.reserve(20);
  append_big_endian(chunk, 8);
  const char* type = "acTL";
  chunk.insert(chunk.end(), type, type + 4);
  append_big_endian(chunk, frames);
  append_big_endian(chunk, plays);
  // A PNG checksum covers the type and the data but not the length, hence 12 bytes from the fifth
  // on.
  append_big_endian(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, 12)));
  Bytes out = png;
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, checksum 4), so `png` must
  // have at least 33. The chunk has to stand before the image data.
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  return out;
}

Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, const Bytes& rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one, and pointer and size are final only after
  // jpeg_finish_compress. Destroying `info` does not release it, hence the separate free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t{info.next_scanline} * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// Frames alternate between colour 0 (red) and colour 1 (blue), so a `transparent_index` of 0 makes
// the even frames see-through; a negative one writes no control block. Without `loops` the
// extension is left out, which differs from a count of 0, the usual way to say forever.
Bytes encode_gif(int frames, std::optional<std::uint16_t> loops, int transparent_index, int side) {
  struct Writer {
    Bytes out;
    static int write(GifFileType* gif, const GifByteType* data, int length) {
      auto* self = static_cast<Writer*>(gif->UserData);
      self->out.insert(self->out.end(), data, data + length);
      return length;
    }
  } writer;
  int error = 0;
  GifFileType* gif = EGifOpen(&writer, &Writer::write, &error);
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  // Must come before the screen descriptor, because that call writes the version into the file.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, side, side, 1, 0, map);
  if (loops) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    // The count goes low byte first: 300 (0x012C) becomes 0x2C, 0x01.
    std::uint8_t block[3] = {1, static_cast<std::uint8_t>(*loops & 0xFF), static_cast<std::uint8_t>(*loops >> 8)};
    EGifPutExtensionBlock(gif, 3, block);
    EGifPutExtensionTrailer(gif);
  }
  for (int f = 0; f < frames; ++f) {
    if (transparent_index >= 0) {
      // Flag 1 turns transparency on, and 10 is a delay in hundredths of a second. The block
      // applies to the image after it, so each frame needs its own.
      std::uint8_t control[4] = {1, 10, 0, static_cast<std::uint8_t>(transparent_index)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(side), static_cast<GifPixelType>(f % 2));
    for (int y = 0; y < side; ++y) EGifPutLine(gif, line.data(), side);
  }
  // Closing writes the trailer, so `writer.out` is complete only from here on. giflib holds its
  // own copy of the colour map, so `map` is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return writer.out;
}

// Lossless coding keeps visible pixels exact, but the library's defaults may change the colour
// under a fully transparent one. libwebp allocates the output, so it goes back through WebPFree.
Bytes encode_webp(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  std::uint8_t* output = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                            static_cast<int>(width * 4), &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

Bytes encode_animated_webp(int frames, int loops) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = loops;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(2, 2, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int f = 0; f < frames; ++f) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = 2;
    picture.height = 2;
    picture.use_argb = 1;
    WebPPictureAlloc(&picture);
    for (int i = 0; i < 4; ++i) picture.argb[i] = f % 2 == 0 ? 0xFFFF0000u : 0xFF0000FFu;
    WebPAnimEncoderAdd(encoder, &picture, f * 100, &config);
    WebPPictureFree(&picture);
  }
  // The null picture marks the end time and so gives the last frame its duration: 3 frames start
  // at 0, 100 and 200 ms and end at 300.
  WebPAnimEncoderAdd(encoder, nullptr, frames * 100, &config);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// Channels are 16 bits wide here, and writing a byte twice scales it exactly (v * 257): 0x80
// becomes 0x8080 and 255 becomes 65535.
Bytes farbfeld(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  Bytes out{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  append_big_endian(out, width);
  append_big_endian(out, height);
  for (std::uint8_t channel : rgba) {
    out.push_back(channel);
    out.push_back(channel);
  }
  return out;
}

// A 14-byte header, 5 bytes a pixel and an 8-byte end marker: 2 × 2 pixels give 14 + 20 + 8 = 42
// bytes. The length of `rgba` must be a multiple of 4, since each step copies four bytes.
Bytes qoi(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  Bytes out{'q', 'o', 'i', 'f'};
  append_big_endian(out, width);
  append_big_endian(out, height);
  out.push_back(4);
  out.push_back(0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out.push_back(0xFF);
    out.insert(out.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i), rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
  }
  for (int i = 0; i < 7; ++i) out.push_back(0);
  out.push_back(1);
  return out;
}

Bytes read_and_remove(const std::string& path) {
  Bytes out;
  {
    // The inner scope closes the stream before the removal, as some platforms refuse to delete an
    // open file. A file that cannot be opened gives an empty result.
    std::ifstream file(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return out;
}

Bytes encode_tiff(std::uint32_t width, std::uint32_t height, const Bytes& rgba, const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  for (std::uint32_t y = 0; y < height; ++y)
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rgba.data()) + std::size_t{y} * width * 4, y, 0);
  // Closing writes out the remaining data and the directory, so it must precede the read.
  TIFFClose(tiff);
  return read_and_remove(path);
}

Bytes encode_exr(int width, int height, const std::vector<std::array<float, 4>>& pixels, const std::string& path) {
  std::vector<Imf::Rgba> half;
  half.reserve(pixels.size());
  for (const auto& [r, g, b, a] : pixels) half.emplace_back(r, g, b, a);
  {
    // The destructor finishes the file, so this scope has to end before the bytes are read back.
    Imf::RgbaOutputFile file(path.c_str(), width, height, Imf::WRITE_RGBA);
    file.setFrameBuffer(half.data(), 1, static_cast<std::size_t>(width));
    file.writePixels(height);
  }
  return read_and_remove(path);
}

// The directory header takes 6 bytes and its one entry 16, so the image starts at 22. Numbers are
// little-endian, and a width or height of 0 means 256 in this format.
Bytes ico(std::uint8_t width, std::uint8_t height, const Bytes& image) {
  Bytes out{0, 0, 1, 0, 1, 0, width, height, 0, 0, 1, 0, 32, 0};
  auto append32 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  append32(static_cast<std::uint32_t>(image.size()));
  append32(22);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

Bytes ico_bitmap(std::int32_t width, std::int32_t height, const Bytes& bgra_bottom_up) {
  Bytes out;
  auto append32 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  append32(40);
  append32(static_cast<std::uint32_t>(width));
  // The stored height counts the colour rows and the mask rows together, so a bitmap 2 pixels high
  // says 4.
  append32(static_cast<std::uint32_t>(height * 2));
  out.push_back(1);
  out.push_back(0);
  out.push_back(32);
  out.push_back(0);
  for (int i = 0; i < 6; ++i) append32(0);
  out.insert(out.end(), bgra_bottom_up.begin(), bgra_bottom_up.end());
  // The mask: one bit a pixel, rows padded to 32 bits.
  out.insert(out.end(), static_cast<std::size_t>(height) * ((width + 31) / 32) * 4, 0);
  return out;
}

// Starts from zeros and sets fields by offset, so fields not set here stay 0. The 128 bytes are a
// 4-byte magic and a 124-byte header. A null `four_cc` selects uncompressed pixels; otherwise it
// must point to at least 4 characters.
Bytes dds(std::uint32_t width, std::uint32_t height, const char* four_cc, const Bytes& payload) {
  Bytes out(128 + payload.size(), 0);
  std::copy(payload.begin(), payload.end(), out.begin() + 128);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  std::memcpy(out.data(), "DDS ", 4);
  put32(4, 124);
  put32(12, height);
  put32(16, width);
  put32(76, 32);
  if (four_cc != nullptr) {
    put32(80, 0x4);
    std::memcpy(out.data() + 84, four_cc, 4);
  } else {
    put32(80, 0x41);
    put32(88, 32);
    // The masks apply to a little-endian 32-bit pixel, so blue, in the lowest bits, is the first
    // byte of each pixel in `payload`.
    put32(92, 0x00FF0000);
    put32(96, 0x0000FF00);
    put32(100, 0x000000FF);
    put32(104, 0xFF000000);
  }
  return out;
}

Bytes bmp24(std::int32_t width, std::int32_t height, const Bytes& rgb_top_down) {
  // Rounds the row up to a multiple of 4: width 2 needs 6 bytes and takes 8, width 4 needs 12 and
  // takes 12.
  std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  Bytes out{'B', 'M'};
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put32(static_cast<std::uint32_t>(54 + row * static_cast<std::size_t>(height)));
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<std::uint32_t>(width));
  // A positive height means bottom row first, which is why the loop below runs from the last row
  // up.
  put32(static_cast<std::uint32_t>(height));
  put16(1);
  put16(24);
  for (int k = 0; k < 6; ++k) put32(0);
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = rgb_top_down.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    out.resize(out.size() + row - static_cast<std::size_t>(width) * 3, 0);
  }
  return out;
}

Bytes tga32(std::uint16_t width, std::uint16_t height, const Bytes& rgba) {
  Bytes out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Reserved: while it grows, GCC 12's optimiser takes the writes for overflows.
  out.reserve(18 + rgba.size());
  // The last byte joins 8 alpha bits with 0x20, the flag for a top-left origin, so rows need no
  // flipping. These 6 bytes complete the 18-byte header.
  out.insert(out.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 32, 0x28});
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  return out;
}

Bytes radiance(int width, int height, const Bytes& rgbe) {
  // The empty line ends the header fields. The size line gives height before width, and `-Y` first
  // means rows run from top to bottom.
  std::string header =
      "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), rgbe.begin(), rgbe.end());
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace i_tarno_core::testing
