/*
 * Plays animated GIF, WebP and PNG images inside property evaluation. `current_frame` keeps one
 * animation per slot and, on each call, decodes forward until the frame due at the current
 * animation time is reached. The frame sources run forward only and deliver whole canvases with
 * straight alpha, so a new pass opens a new source. `frame_end` is the end of the newest decoded
 * frame on the animation's own time line, and a single-shot timer set for that moment marks
 * `frame_changed` dirty, which makes the reader call again.
 */
#include "core/items/image/animation.h"

#include <gif_lib.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/animations/animation_driver.h"
#include "core/debug_log.h"
#include "core/graphics/image_decoders.h"

namespace i_tarno_core::items {

namespace {

using std::chrono::nanoseconds;
using Bytes = std::span<const std::uint8_t>;

// The parameters are 64 bits wide so that the product of two 32-bit sides can't wrap.
bool fits(std::uint64_t width, std::uint64_t height) { return width * height <= graphics::decoders::max_pixels; }

// The limit is spelled out here while `fits` reads `max_pixels`, so a change of one needs a change
// of the other.
constexpr const char* too_large = "the animation's canvas is larger than 134217728 pixels";

// GIF frames composited onto the logical screen, each frame's disposal applied before the
// next one is drawn.
class GifFrames final : public FrameSource {
 public:
  static tl::expected<std::unique_ptr<FrameSource>, std::string> open(graphics::EncodedData data) {
    auto frames = std::unique_ptr<GifFrames>(new GifFrames(std::move(data)));
    int error = 0;
    // giflib keeps this pointer as `UserData` and hands it back to `read`, so the object has to
    // stay at its heap address for as long as the decoder is open.
    frames->gif_.reset(DGifOpen(frames.get(), &GifFrames::read, &error));
    if (!frames->gif_) return tl::unexpected(error_text(error));
    const auto width = static_cast<std::uint32_t>(std::max(frames->gif_->SWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(frames->gif_->SHeight, 0));
    if (!fits(width, height)) return tl::unexpected(std::string(too_large));
    frames->width_ = width;
    frames->height_ = height;
    frames->canvas_.assign(std::size_t{width} * height * 4, 0);
    return frames;
  }

  NextFrame next() override {
    // The disposal waits until now because the previous frame has to stay on the canvas while it
    // is shown.
    dispose_previous();
    int transparent = -1, disposal = 0, delay = 0;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) return error_text(gif_->Error);
      if (type == TERMINATE_RECORD_TYPE) return EndOfFrames{};
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return error_text(gif_->Error);
        // `block[0]` is the length of the block and the fields follow it. A packed byte of 0x09
        // gives disposal 2 and, through its lowest bit, a transparent index; the delay is
        // little-endian. The values hold for the image that comes next in the stream.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          disposal = (block[1] >> 2) & 7;
          delay = block[2] | (block[3] << 8);
          transparent = (block[1] & 1) != 0 ? block[4] : -1;
        }
        // The remaining sub-blocks have to be read even if they are not used, or the next record
        // type would be taken from the middle of the extension.
        while (block != nullptr)
          if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return error_text(gif_->Error);
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return EndOfFrames{};
      if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) return error_text(gif_->Error);
      return draw_frame(transparent, disposal, delay);
    }
  }

 private:
  explicit GifFrames(graphics::EncodedData data) : data_(std::move(data)) {}

  static int read(GifFileType* gif, GifByteType* out, int length) {
    auto* self = static_cast<GifFrames*>(gif->UserData);
    const Bytes bytes = self->data_.bytes();
    // `at_` never passes the end, so the subtraction can't wrap; at the end the count is 0, which
    // giflib takes as a failed read.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), bytes.size() - self->at_);
    std::memcpy(out, bytes.data() + self->at_, count);
    self->at_ += count;
    return static_cast<int>(count);
  }
  static std::string error_text(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "GIF decoding failed";
  }

  void dispose_previous() {
    // 3 brings back the canvas as it was before the frame, 2 clears the frame's rectangle to
    // transparent, and other values leave the pixels as the base of the next frame.
    if (disposal_ == 3 && !saved_.empty()) canvas_ = saved_;
    if (disposal_ == 2)
      for (std::uint32_t y = rect_top_; y < rect_bottom_; ++y)
        std::fill_n(&canvas_[(std::size_t{y} * width_ + rect_left_) * 4], std::size_t{rect_right_ - rect_left_} * 4, 0);
    disposal_ = 0;
  }

  NextFrame draw_frame(int transparent, int disposal, int delay) {
    const GifImageDesc& desc = gif_->Image;
    if (desc.Width <= 0 || desc.Height <= 0 ||
        !fits(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height)))
      return std::string(too_large);
    // Has to come before the first row is drawn, or the copy would already contain this frame.
    if (disposal == 3) saved_ = canvas_;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
    line_.resize(static_cast<std::size_t>(desc.Width));
    // The frame may reach beyond the screen, so each pixel is clipped. Transparent pixels and
    // indices without a colour leave the canvas as it was; a `transparent` of -1 matches no pixel,
    // since indices are unsigned.
    auto put_row = [&](int y) {
      const auto cy = static_cast<std::int64_t>(desc.Top) + y;
      if (cy < 0 || cy >= height_) return;
      for (int x = 0; x < desc.Width; ++x) {
        const auto cx = static_cast<std::int64_t>(desc.Left) + x;
        if (cx < 0 || cx >= width_ || line_[x] == transparent || map == nullptr || line_[x] >= map->ColorCount)
          continue;
        const GifColorType& color = map->Colors[line_[x]];
        std::uint8_t* p = &canvas_[(static_cast<std::size_t>(cy) * width_ + static_cast<std::size_t>(cx)) * 4];
        p[0] = color.Red;
        p[1] = color.Green;
        p[2] = color.Blue;
        p[3] = 255;
      }
    };
    // Interlaced rows arrive in four passes. For a height of 10 these are rows 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr std::array<int, 4> offsets{0, 4, 2, 1}, steps{8, 8, 4, 2};
    auto read_row = [&](int y) {
      // A row that `put_row` clips away is still read, because the decoder hands out the rows
      // strictly in sequence.
      if (DGifGetLine(gif_.get(), line_.data(), desc.Width) == GIF_ERROR) return false;
      put_row(y);
      return true;
    };
    if (desc.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = offsets[pass]; y < desc.Height; y += steps[pass])
          if (!read_row(y)) return error_text(gif_->Error);
    } else {
      for (int y = 0; y < desc.Height; ++y)
        if (!read_row(y)) return error_text(gif_->Error);
    }
    // Recorded after the last row, so a frame that failed halfway leaves no disposal for the next
    // call.
    disposal_ = disposal;
    // Clamping keeps the later clearing inside the canvas: left 90 and width 20 on a canvas 100
    // wide give 90 to 100. The sums are 64-bit so that they can't overflow.
    auto clamp_to = [](std::int64_t value, std::uint32_t limit) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, limit));
    };
    rect_left_ = clamp_to(desc.Left, width_);
    rect_top_ = clamp_to(desc.Top, height_);
    rect_right_ = clamp_to(static_cast<std::int64_t>(desc.Left) + desc.Width, width_);
    rect_bottom_ = clamp_to(static_cast<std::int64_t>(desc.Top) + desc.Height, height_);
    // GIF delays are in hundredths of a second.
    return DecodedFrame{width_, height_, canvas_, static_cast<std::uint32_t>(delay) * 10, 1};
  }

  struct Closer {
    void operator()(GifFileType* gif) const {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
  };

  graphics::EncodedData data_;
  std::size_t at_ = 0;
  // Declared after `data_`, so that it is destroyed first, while the bytes it reads from still
  // exist.
  std::unique_ptr<GifFileType, Closer> gif_;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> canvas_, saved_;
  std::vector<GifPixelType> line_;
  int disposal_ = 0;
  std::uint32_t rect_left_ = 0, rect_top_ = 0, rect_right_ = 0, rect_bottom_ = 0;
};

// WebP frames, composited by the library's animation decoder.
class WebPFrames final : public FrameSource {
 public:
  static tl::expected<std::unique_ptr<FrameSource>, std::string> open(graphics::EncodedData data) {
    auto frames = std::unique_ptr<WebPFrames>(new WebPFrames(std::move(data)));
    const Bytes bytes = frames->data_.bytes();
    // This refers to the bytes without copying them, which is why `data` was moved into the object
    // first.
    const WebPData webp{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return tl::unexpected(std::string("the WebP decoder is unavailable"));
    options.color_mode = MODE_RGBA;
    frames->decoder_.reset(WebPAnimDecoderNew(&webp, &options));
    if (!frames->decoder_) return tl::unexpected(std::string("the WebP animation could not be opened"));
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(frames->decoder_.get(), &info))
      return tl::unexpected(std::string("the WebP animation is not valid"));
    if (!fits(info.canvas_width, info.canvas_height)) return tl::unexpected(std::string(too_large));
    frames->width_ = info.canvas_width;
    frames->height_ = info.canvas_height;
    return frames;
  }

  NextFrame next() override {
    if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return EndOfFrames{};
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp))
      return std::string("a WebP frame could not be decoded");
    // The library reports the time at which a frame ends, in milliseconds from the start, so the
    // delay is the difference: timestamps 100 and 250 give delays of 100 and 150.
    const int delay = std::max(timestamp - last_timestamp_, 0);
    last_timestamp_ = timestamp;
    return DecodedFrame{width_, height_,
                        std::vector<std::uint8_t>(canvas, canvas + std::size_t{width_} * height_ * 4),
                        static_cast<std::uint32_t>(delay), 1};
  }

 private:
  explicit WebPFrames(graphics::EncodedData data) : data_(std::move(data)) {}

  graphics::EncodedData data_;
  // The decoder goes on reading the encoded bytes, so it has to be destroyed before `data_`; the
  // order of the members sees to that.
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder_{nullptr, &WebPAnimDecoderDelete};
  std::uint32_t width_ = 0, height_ = 0;
  int last_timestamp_ = 0;
};

// Animated PNG frames: each frame's data is wrapped as a PNG of the frame's size (the
// file's own header and palette chunks around it), decoded, and composited onto the
// canvas by the frame's blend and dispose operations.
class PngFrames final : public FrameSource {
 public:
  static tl::expected<std::unique_ptr<FrameSource>, std::string> open(graphics::EncodedData data) {
    auto frames = std::unique_ptr<PngFrames>(new PngFrames(std::move(data)));
    const Bytes bytes = frames->data_.bytes();
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) and the whole header chunk (25): length, type, 13 bytes of
    // data and the CRC. `next` copies this range without checking it again.
    if (bytes.size() < 33 || !std::equal(signature, signature + 8, bytes.begin()) || !frames->is(8, "IHDR"))
      return tl::unexpected(std::string("the data is not a PNG file"));
    frames->width_ = big_endian(bytes.data() + 16);
    frames->height_ = big_endian(bytes.data() + 20);
    if (!fits(frames->width_, frames->height_)) return tl::unexpected(std::string(too_large));
    frames->canvas_.assign(std::size_t{frames->width_} * frames->height_ * 4, 0);
    // The chunks every frame's PNG repeats: the palette and what describes colours.
    for (std::size_t at = 8 + 25; frames->chunk_fits(at); at = frames->after(at)) {
      if (frames->is(at, "IDAT") || frames->is(at, "fdAT") || frames->is(at, "fcTL") || frames->is(at, "IEND")) break;
      // The animation control chunk is left out because each rebuilt PNG is a still image.
      if (!frames->is(at, "acTL"))
        frames->shared_chunks_.insert(frames->shared_chunks_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(frames->after(at)));
    }
    frames->at_ = 8;
    return frames;
  }

  NextFrame next() override {
    dispose_previous();
    const Bytes bytes = data_.bytes();
    // Find the next frame control chunk, then gather its data chunks.
    for (; chunk_fits(at_); at_ = after(at_)) {
      if (is(at_, "IEND")) return EndOfFrames{};
      // Image data in front of the first frame control chunk is passed over here: such a default
      // image isn't part of the animation.
      if (is(at_, "fcTL")) break;
    }
    // Data that breaks off between frames ends the pass like a regular end, without an error.
    if (!chunk_fits(at_)) return EndOfFrames{};
    if (length(at_) < 26) return std::string("a frame control chunk is too short");
    const std::uint8_t* control = bytes.data() + at_ + 8;
    const std::uint32_t width = big_endian(control + 4), height = big_endian(control + 8);
    const std::uint32_t left = big_endian(control + 12), top = big_endian(control + 16);
    const std::uint32_t numerator = std::uint32_t{control[20]} << 8 | control[21];
    const std::uint32_t denominator = std::uint32_t{control[22]} << 8 | control[23];
    std::uint8_t dispose = control[24];
    const std::uint8_t blend = control[25];
    // The sums are 64-bit, so large offsets can't wrap past the test. `composite` and
    // `dispose_previous` index the canvas without clipping and depend on this check.
    if (width == 0 || height == 0 || std::uint64_t{left} + width > width_ || std::uint64_t{top} + height > height_)
      return std::string("a frame lies outside the canvas");
    // There is no earlier canvas to return to before the first frame, so restoring becomes
    // clearing.
    if (first_frame_ && dispose == 2) dispose = 1;
    first_frame_ = false;

    std::vector<std::uint8_t> png(bytes.begin(), bytes.begin() + 8);
    // The copy keeps the file's bit depth, colour type and interlacing. Only the size changes,
    // which makes a new CRC necessary.
    std::vector<std::uint8_t> header(bytes.begin() + 8, bytes.begin() + 33);
    put_big_endian(header.data() + 8, width);
    put_big_endian(header.data() + 12, height);
    seal(header);
    png.insert(png.end(), header.begin(), header.end());
    png.insert(png.end(), shared_chunks_.begin(), shared_chunks_.end());
    bool has_data = false;
    // Leaves `at_` on the next frame control chunk or on the end, where the following call
    // resumes.
    for (at_ = after(at_); chunk_fits(at_) && !is(at_, "fcTL") && !is(at_, "IEND"); at_ = after(at_)) {
      const bool idat = is(at_, "IDAT"), fdat = is(at_, "fdAT") && length(at_) >= 4;
      if (!idat && !fdat) continue;
      // The data of an `fdAT` chunk starts with a 4-byte sequence number that `IDAT` doesn't have,
      // so a length of 1004 becomes 1000.
      const std::size_t skip = fdat ? 4 : 0;
      std::vector<std::uint8_t> chunk(4);
      put_big_endian(chunk.data(), length(at_) - static_cast<std::uint32_t>(skip));
      chunk.insert(chunk.end(), {'I', 'D', 'A', 'T'});
      chunk.insert(chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at_ + 8 + skip),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at_ + 8 + length(at_)));
      // Makes the room for the CRC that `seal` fills in.
      chunk.resize(chunk.size() + 4);
      seal(chunk);
      png.insert(png.end(), chunk.begin(), chunk.end());
      has_data = true;
    }
    if (!has_data) return std::string("a frame has no image data");
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    tl::expected<graphics::decoders::DecodedImage, std::string> decoded =
        graphics::decoders::decode_still(png, graphics::decoders::ImageFormat::png);
    if (!decoded) return decoded.error();
    if (decoded->width != width || decoded->height != height) return std::string("a frame has the wrong size");
    // Saved before compositing, so that the copy is free of this frame.
    if (dispose == 2) saved_ = canvas_;
    composite(*decoded, left, top, blend == 1);
    dispose_ = dispose;
    region_ = {left, top, width, height};
    return DecodedFrame{width_, height_, canvas_, numerator, denominator == 0 ? 100u : denominator};
  }

 private:
  explicit PngFrames(graphics::EncodedData data) : data_(std::move(data)) {}

  static std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  static void put_big_endian(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  // Writes the CRC of a whole chunk (length, type, data, room for the CRC) into its end.
  static void seal(std::vector<std::uint8_t>& chunk) {
    // The CRC covers type and data but neither the length nor itself: 17 of the 25 bytes of a
    // header chunk.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<unsigned>(chunk.size() - 8)));
    put_big_endian(chunk.data() + chunk.size() - 4, crc);
  }
  std::uint32_t length(std::size_t at) const { return big_endian(data_.bytes().data() + at); }
  bool chunk_fits(std::size_t at) const {
    const Bytes bytes = data_.bytes();
    // The 12 bytes are length, type and CRC. The first test has to come first: it keeps `length`
    // from reading past the end and the subtraction from wrapping.
    return at + 12 <= bytes.size() && length(at) <= bytes.size() - at - 12;
  }
  // Reads the length, so `at` has to have passed `chunk_fits`. The result is at least 12 further
  // on, which makes each walk over the chunks end.
  std::size_t after(std::size_t at) const { return at + 12 + length(at); }
  bool is(std::size_t at, const char* type) const {
    // Needs just the 8 bytes of length and type, so it can be asked before `chunk_fits`.
    return at + 8 <= data_.bytes().size() && std::memcmp(data_.bytes().data() + at + 4, type, 4) == 0;
  }

  void composite(const graphics::decoders::DecodedImage& frame, std::uint32_t left, std::uint32_t top, bool over) {
    const std::size_t step = frame.has_alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < frame.height; ++y)
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        const std::uint8_t* source = &frame.pixels[(std::size_t{y} * frame.width + x) * step];
        std::uint8_t* target = &canvas_[(std::size_t{top + y} * width_ + left + x) * 4];
        const unsigned alpha = frame.has_alpha ? source[3] : 255;
        // Without blending the source replaces the target, its transparency included. An opaque
        // source or an empty target gives the same result when blending, so the division is
        // spared.
        if (!over || alpha == 255 || target[3] == 0) {
          std::copy_n(source, 3, target);
          target[3] = static_cast<std::uint8_t>(alpha);
          continue;
        }
        // Straight alpha, source over target.
        const unsigned below = target[3] * (255 - alpha) / 255, total = alpha + below;
        if (total == 0) continue;
        // Each colour counts by its share of the resulting alpha. Source 200 with alpha 128 over
        // an opaque 100 gives `below` 127, `total` 255 and a colour of 150.
        for (int c = 0; c < 3; ++c)
          target[c] = static_cast<std::uint8_t>((source[c] * alpha + target[c] * below) / total);
        target[3] = static_cast<std::uint8_t>(total);
      }
  }

  void dispose_previous() {
    // The numbers differ from GIF's: here 1 clears the region and 2 restores the saved canvas.
    if (dispose_ == 2 && !saved_.empty()) canvas_ = saved_;
    if (dispose_ == 1)
      for (std::uint32_t y = region_[1]; y < region_[1] + region_[3]; ++y)
        std::fill_n(&canvas_[(std::size_t{y} * width_ + region_[0]) * 4], std::size_t{region_[2]} * 4, 0);
    dispose_ = 0;
  }

  graphics::EncodedData data_;
  std::size_t at_ = 8;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> shared_chunks_, canvas_, saved_;
  bool first_frame_ = true;
  std::uint8_t dispose_ = 0;
  std::array<std::uint32_t, 4> region_{};
};

graphics::ImageInner premultiplied_image(const DecodedFrame& frame) {
  auto buffer = graphics::SharedRgba8Buffer::clone_from_slice(frame.rgba, frame.width, frame.height);
  for (graphics::Rgba8Pixel& pixel : buffer.data.make_mut_slice()) {
    const unsigned alpha = pixel.a;
    // Adding 127 rounds to the nearest value: 3 at alpha 128 gives 511 / 255 = 2, where plain
    // division would give 1.
    pixel.r = static_cast<std::uint8_t>((pixel.r * alpha + 127) / 255);
    pixel.g = static_cast<std::uint8_t>((pixel.g * alpha + 127) / 255);
    pixel.b = static_cast<std::uint8_t>((pixel.b * alpha + 127) / 255);
  }
  return graphics::ImageInner::embedded({}, graphics::SharedImageBuffer::rgba8_premultiplied(std::move(buffer)));
}

nanoseconds untracked_now() {
  // Read untracked, so that the evaluating binding doesn't come to depend on the clock;
  // `frame_changed` is what wakes it.
  return nanoseconds(animations::current_animation_driver().global_instant().get_untracked().nanoseconds);
}

}  // namespace

tl::expected<std::unique_ptr<FrameSource>, std::string> make_frame_source(const graphics::AnimatedImage& image) {
  switch (image.format) {
    case graphics::AnimationFormat::gif:
      return GifFrames::open(image.data);
    case graphics::AnimationFormat::webp:
      return WebPFrames::open(image.data);
    case graphics::AnimationFormat::png:
      return PngFrames::open(image.data);
  }
  return tl::unexpected(std::string("the format cannot animate"));
}

nanoseconds frame_delay(std::uint32_t numerator, std::uint32_t denominator) {
  if (denominator == 0) denominator = 1;
  // The fraction is read as milliseconds, its remainder as nanoseconds: 33 / 2 is 16 ms and 500000
  // ns.
  const nanoseconds delay = std::chrono::milliseconds(numerator / denominator) +
                            nanoseconds(std::uint64_t{numerator % denominator} * 1'000'000 / denominator);
  // Delays up to 10 ms, 0 included, become 100 ms; 11 ms stays. `frame_end` therefore grows with
  // each decoded frame, which the loop in `current_frame` needs in order to end.
  return delay <= std::chrono::milliseconds(10) ? std::chrono::milliseconds(100) : delay;
}

void ImageAnimationState::show_pending_frame() {
  if (!pending_frame) return;
  // Converts a frame that was over by the time it was decoded. Needed when playback stops, since
  // the last frame then has to stay visible.
  current_image = premultiplied_image(*pending_frame);
  pending_frame.reset();
}

bool ImageAnimationState::next_frame(nanoseconds now) {
  if (!decoder) return false;
  NextFrame next = decoder->next();
  // The end, a decoding error and an absent decoder all return false, so a broken file plays up to
  // the damage and the caller treats that as the end of the pass.
  if (std::holds_alternative<EndOfFrames>(next)) return false;
  if (const std::string* error = std::get_if<std::string>(&next)) {
    debug_log::log_message("Error decoding animation frame: " + *error);
    return false;
  }
  DecodedFrame& frame = std::get<DecodedFrame>(next);
  // Counted from the previous end and not from `now`, so late calls don't add up to a drift.
  frame_end += frame_delay(frame.delay_numerator, frame.delay_denominator);
  // Frames that are already over are kept unconverted. With delays of 100 ms and `now` at 250 ms,
  // the first two only become pending and the third, ending at 300 ms, is converted and shown.
  if (now < frame_end) {
    current_image = premultiplied_image(frame);
    pending_frame.reset();
  } else {
    pending_frame = std::move(frame);
  }
  return true;
}

void ImageAnimationState::start_play(nanoseconds start, nanoseconds now) {
  tl::expected<std::unique_ptr<FrameSource>, std::string> made = make_frame_source(image);
  if (!made) debug_log::log_message("Error decoding animated image: " + made.error());
  decoder = made ? std::move(*made) : nullptr;
  frame_end = start;
  // A pass without a first frame stops playback. What was shown before stays, unless a pending
  // frame of the previous pass is newer.
  if (!next_frame(now)) {
    decoder.reset();
    show_pending_frame();
  }
}

bool same_animation(const graphics::AnimatedImage& a, const graphics::AnimatedImage& b) {
  // Equal valid keys settle it without touching the data. Different keys don't prove a difference,
  // so the bytes decide then, with a shortcut for shared storage.
  if (a.cache_key.kind() != graphics::ImageCacheKeyKind::invalid && a.cache_key == b.cache_key) return true;
  const Bytes x = a.data.bytes(), y = b.data.bytes();
  return x.size() == y.size() && (x.data() == y.data() || std::equal(x.begin(), x.end(), y.begin()));
}

void release_animation(once_box::OnceBox& slot) {
  if (ImageAnimationSlot* held = slot.get<ImageAnimationSlot>()) held->animation.reset();
}

graphics::Image current_frame(once_box::OnceBox& slot, const graphics::Image& source) {
  const graphics::ImageInner& inner = source.inner();
  const graphics::NineSliceImage* nine_slice = inner.as_nine_slice();
  const graphics::ImageInner& examined = nine_slice != nullptr ? nine_slice->image : inner;
  const graphics::AnimatedImage* animated = examined.as_animated();
  if (animated == nullptr) {
    // A slot that played an animation before lets go of it once the source is a still image.
    release_animation(slot);
    return source;
  }

  ImageAnimationSlot& held = slot.get_or_init<ImageAnimationSlot>([] { return ImageAnimationSlot{}; });
  // An equal source keeps its running animation; a different one starts again from its first
  // frame.
  if (!held.animation || !same_animation(held.animation->state.image, *animated)) {
    auto animation = std::make_shared<ImageAnimation>();
    animation->start_instant = static_cast<std::uint64_t>(untracked_now().count());
    // Set before `start_play`, which replaces it only if a frame can be decoded; otherwise the
    // image's own frame stays visible.
    animation->state.current_image = graphics::ImageInner::embedded({}, animated->frame);
    animation->state.image = *animated;
    animation->state.start_play(nanoseconds(0), nanoseconds(0));
    held.animation = std::move(animation);
  }
  // This copy keeps the animation alive to the end of the call, even if the slot lets go of it
  // meanwhile.
  const std::shared_ptr<ImageAnimation> animation = held.animation;
  const auto now = static_cast<std::uint64_t>(untracked_now().count());
  // A clock that reads earlier than the start counts as 0 instead of wrapping.
  const nanoseconds elapsed(now > animation->start_instant ? now - animation->start_instant : 0);

  ImageAnimationState& state = animation->state;
  const nanoseconds first_end = state.frame_end;
  while (state.decoder && state.frame_end <= elapsed) {
    if (state.next_frame(elapsed)) continue;
    // The pass has ended.
    if (!state.loop_duration) state.loop_duration = state.frame_end;
    if (state.loops_done < std::numeric_limits<std::uint32_t>::max()) ++state.loops_done;
    const std::uint32_t play_count = state.image.play_count;
    // A play count of 0 repeats without end. Otherwise the last pass drops the decoder, which ends
    // the loop and leaves the last frame showing.
    if (play_count != 0 && state.loops_done >= play_count) {
      state.decoder.reset();
      state.show_pending_frame();
      break;
    }
    const nanoseconds loop = *state.loop_duration;
    // Passes that went by unseen are skipped without decoding. With a pass of 300 ms that ended at
    // 300 and 1000 ms elapsed, 700 / 300 skips 2, and the next pass starts at 900.
    std::uint64_t skipped = loop.count() > 0 ? static_cast<std::uint64_t>((elapsed - state.frame_end).count()) /
                                                   static_cast<std::uint64_t>(loop.count())
                                             : 0;
    // Leaves one pass to decode, so that playback still ends on the real last frame: with 3 plays
    // and 1 done, at most 1 is skipped. The test above keeps the subtraction from wrapping.
    if (play_count != 0) skipped = std::min<std::uint64_t>(skipped, play_count - state.loops_done - 1);
    skipped = std::min<std::uint64_t>(skipped, std::numeric_limits<std::uint32_t>::max());
    state.loops_done = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{state.loops_done} + skipped, std::numeric_limits<std::uint32_t>::max()));
    state.start_play(state.frame_end + loop * static_cast<std::int64_t>(skipped), elapsed);
  }
  const bool changed = state.frame_end != first_end;
  graphics::ImageInner shown = state.current_image;

  if (state.decoder) {
    // A timer already running for this frame is left alone, so repeated calls within one frame
    // don't restart it.
    if (animation->timer_target != state.frame_end || !animation->timer.running()) {
      animation->timer_target = state.frame_end;
      // The remaining time is positive, since the loop left a decoder only with `frame_end` past
      // `elapsed`. It is animation time, so it is scaled for the timer: 50 ms at a factor of 2
      // waits 100 ms.
      const nanoseconds interval = (state.frame_end - elapsed) * animations::slow_down_factor();
      // The animation owns the timer, so a strong pointer in its callback would keep both alive
      // for good.
      const std::weak_ptr<ImageAnimation> weak = animation;
      animation->timer.start(timers::TimerMode::single_shot, interval, [weak] {
        if (const std::shared_ptr<ImageAnimation> alive = weak.lock()) alive->frame_changed.handle().mark_dirty();
      });
    }
  } else {
    animation->timer_target.reset();
    animation->timer.stop();
  }
  // Marking comes before the read below, so the dependency which that read registers isn't marked
  // by this same call. The value read is not used.
  if (changed) animation->frame_changed.handle().mark_dirty();
  animation->frame_changed.get();
  // The frame replaces the image inside the nine-slice, and the edges of the source are kept.
  if (nine_slice != nullptr) return graphics::Image(graphics::ImageInner::nine_slice(shown, nine_slice->edges));
  return graphics::Image(std::move(shown));
}

}  // namespace i_tarno_core::items
