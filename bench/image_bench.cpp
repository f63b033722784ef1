// Costs of the image values: a cache hit, premultiplying a decoded frame, loading files
// beside their bare decoders, and the per-frame placement of images and brushes, which
// must allocate nothing ("allocations" counts them per iteration).
#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/decode.h>

// Before the JPEG decoder's header, which uses FILE without including it.
#include <cstdio>
#include <jpeglib.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "core/graphics/brush_resolution.h"
#include "core/graphics/image_cache.h"
#include "core/graphics/image_fit.h"
#include "core/graphics/image_loading.h"
#include "core/tests/test_images.h"

using namespace i_tarno_core::graphics;

// The entry is stored once before the timed loop, and the same key object serves for storing and
// for looking up, so an iteration pays for a lookup that finds its entry and for handing the
// result out, not for building the key.
static void BM_ImageCacheHit(benchmark::State& state) {
  ImageCacheKey key = ImageCacheKey::from_path({"/images/picture-with-a-long-name.png", 1700000000, 5, 12345});
  with_image_cache([&](ImageCache& cache) {
    // The key goes in twice, as the place in the cache and as part of the image itself. The
    // picture is small, 64 x 64 x 4 = 16,384 bytes.
    cache.put(key, ImageInner::embedded(key, SharedImageBuffer::rgba8(SharedRgba8Buffer::make(64, 64))));
  });
  for (auto _ : state) {
    auto hit = with_image_cache([&](ImageCache& cache) { return cache.lookup(key); });
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_ImageCacheHit);

static void BM_Premultiply1920x1080(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(1920 * 1080 * 4);
  // Consecutive bytes step by 31 modulo 256, so the first pixel is 0, 31, 62, 93. Alpha falls on
  // the bytes 4k + 3 and takes the values 1, 5, 9 up to 253, so no pixel is fully clear or fully
  // opaque and a shortcut for either would not flatter the time.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) benchmark::DoNotOptimize(rgba_image_to_premultiplied(1920, 1080, bytes));
}
BENCHMARK(BM_Premultiply1920x1080)->Unit(benchmark::kMillisecond);

static void BM_ResolveBrushOfCleanStops(benchmark::State& state) {
  // The stops are in order and span 0 to 1, so they need no repair. The brush is made once,
  // outside the loop.
  const Brush brush(LinearGradientBrush::make(
      30, {{Color{255, 0, 0, 255}, 0}, {Color{0, 255, 0, 255}, 0.5f}, {Color{0, 0, 255, 255}, 1}}));
  // Read after the brush exists, so that the allocations of its stops are not charged to resolving
  // it.
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(resolve_brush(brush, 300, 200, 2));
  report_allocations(state, before);
}
BENCHMARK(BM_ResolveBrushOfCleanStops);

static void BM_FitCoverTiled(benchmark::State& state) {
  const FitOptions options{2, i_tarno_core::items::ImageHorizontalAlignment::right,
                           i_tarno_core::items::ImageVerticalAlignment::center, i_tarno_core::items::ImageTiling::round,
                           i_tarno_core::items::ImageTiling::none};
  std::size_t before = allocation_count.load();
  // The two sizes have the same 4:3 shape, 640 / 100 and 480 / 75 both being 6.4, so one scale
  // covers both axes exactly.
  for (auto _ : state)
    benchmark::DoNotOptimize(fit(i_tarno_core::items::ImageFit::cover, 640, 480, {0, 0, 100, 75}, options));
  report_allocations(state, before);
}
BENCHMARK(BM_FitCoverTiled);

static void BM_Fit9SliceRepeated(benchmark::State& state) {
  const FitOptions options{1.5f, i_tarno_core::items::ImageHorizontalAlignment::center,
                           i_tarno_core::items::ImageVerticalAlignment::center, i_tarno_core::items::ImageTiling::repeat,
                           i_tarno_core::items::ImageTiling::repeat};
  std::size_t before = allocation_count.load();
  // Any two of the borders add up to at most 24 of the 64 pixels, so the middle slices keep at
  // least 40 pixels in both directions and there is something to repeat.
  for (auto _ : state) benchmark::DoNotOptimize(fit9slice({64, 64}, {8, 12, 8, 12}, 300, 120, options));
  report_allocations(state, before);
}
BENCHMARK(BM_Fit9SliceRepeated);

// Loading a 1920 × 1080 file through the loader beside the bare decoder of its format. Both
// start cold: the loader allocates the image's pixels on every load, so the bare decoder
// writes into a fresh uninitialised block of its own each time too.
namespace {

// A plain make_unique would zero the block first and add a write of up to 8,294,400 bytes to the
// bare decoder's time. The contents are indeterminate until a decoder has filled them.
std::unique_ptr<std::uint8_t[]> fresh_pixels(std::size_t size) { return std::make_unique_for_overwrite<std::uint8_t[]>(size); }

using i_tarno_core::testing::Bytes;

Bytes photo_rgba() {
  Bytes pixels(1920 * 1080 * 4);
  // Alpha is a constant 200; the other three bytes share column xor row, cut to eight bits, which
  // gives a grey pattern. The pixel at column 300 of row 2 gets 300 ^ 2 = 302, stored as 46. The
  // xor belongs to the second branch of the conditional, which binds more loosely.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i % 4 == 3) ? 200 : (i / 4 % 1920) ^ (i / 4 / 1920));
  return pixels;
}

Bytes photo_rgb() {
  Bytes rgba = photo_rgba(), rgb;
  // Drops the fourth byte of each pixel, since JPEG holds no alpha: 8,294,400 bytes become
  // 6,220,800. The input length must be a multiple of four.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

// The callers pass a temporary, which lives until this call returns, so the borrowed bytes stay
// valid through the loop. The encoding happens while the argument is evaluated and is therefore
// not timed.
void load(benchmark::State& state, const Bytes& file) {
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_with_cache_key(ImageSourceData::borrowed(file), ImageCacheKey(), std::nullopt));
}

}  // namespace

static void BM_LoadPng1920x1080(benchmark::State& state) {
  load(state, i_tarno_core::testing::encode_png(1920, 1080, photo_rgba(), true));
}
BENCHMARK(BM_LoadPng1920x1080)->Unit(benchmark::kMillisecond);

static void BM_BarePng1920x1080(benchmark::State& state) {
  // Encoded from the same pixels with the same arguments as in the loader's benchmark; the two
  // times can be compared only while these stay equal.
  Bytes file = i_tarno_core::testing::encode_png(1920, 1080, photo_rgba(), true);
  for (auto _ : state) {
    auto out = fresh_pixels(1920 * 1080 * 4);
    // libpng expects the structure zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // Must follow the header read, which stores the file's own format here; set earlier, the
    // request for four bytes per pixel would be overwritten.
    image.format = PNG_FORMAT_RGBA;
    // A stride of 0 means tightly packed rows, here 1920 x 4 = 7,680 bytes, which is what the
    // block was sized for.
    png_image_finish_read(&image, nullptr, out.get(), 0, nullptr);
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_BarePng1920x1080)->Unit(benchmark::kMillisecond);

static void BM_LoadJpeg1920x1080(benchmark::State& state) {
  load(state, i_tarno_core::testing::encode_jpeg(1920, 1080, photo_rgb()));
}
BENCHMARK(BM_LoadJpeg1920x1080)->Unit(benchmark::kMillisecond);

static void BM_BareJpeg1920x1080(benchmark::State& state) {
  Bytes file = i_tarno_core::testing::encode_jpeg(1920, 1080, photo_rgb());
  for (auto _ : state) {
    auto out = fresh_pixels(1920 * 1080 * 3);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // The error handler has to be in place before the decompressor is created, as creation can
    // already report through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The library advances output_scanline by the rows it delivered, so the loop ends by that
    // count and not by one of its own. Row 2 is written from byte 2 x 5,760 = 11,520.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.get() + std::size_t{info.output_scanline} * 1920 * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing is valid once all rows have been read; destroying then releases the decoder's
    // memory, which would otherwise pile up with the iterations.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_BareJpeg1920x1080)->Unit(benchmark::kMillisecond);

static void BM_LoadWebp1920x1080(benchmark::State& state) {
  load(state, i_tarno_core::testing::encode_webp(1920, 1080, photo_rgba()));
}
BENCHMARK(BM_LoadWebp1920x1080)->Unit(benchmark::kMillisecond);

static void BM_BareWebp1920x1080(benchmark::State& state) {
  Bytes file = i_tarno_core::testing::encode_webp(1920, 1080, photo_rgba());
  for (auto _ : state) {
    auto out = fresh_pixels(1920 * 1080 * 4);
    // The decoder is told both the capacity of the block and the 7,680 bytes from one row to the
    // next.
    benchmark::DoNotOptimize(WebPDecodeRGBAInto(file.data(), file.size(), out.get(), 1920 * 1080 * 4, 1920 * 4));
  }
}
BENCHMARK(BM_BareWebp1920x1080)->Unit(benchmark::kMillisecond);

// The two-frame probe of a 512 × 512 animation of eight frames.
static void BM_ProbeGif512(benchmark::State& state) {
  // The loop below makes the same call as load(), so a change to how the loader is called belongs
  // in both places.
  Bytes file = i_tarno_core::testing::encode_gif(8, 0, -1, 512);
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_with_cache_key(ImageSourceData::borrowed(file), ImageCacheKey(), std::nullopt));
}
BENCHMARK(BM_ProbeGif512)->Unit(benchmark::kMillisecond);
