// The image items: preferred sizes, what renderers read, and the playback of animated
// images on the animation driver's clock: frames by time, repetition, catching up after
// the item was not drawn, and failures.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/items/image/animation.h"
#include "core/items/image/image_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "test_images.h"

namespace i_tarno_core::items {
namespace {

using graphics::Image;
using graphics::ImageInner;
using namespace std::chrono_literals;
using testing::ItemsTree;

// A still image of the given size with its pixels as the buffer is made. The playback test reads
// them as 0,0,0, which sets it apart from the red first frame of the animations here.
Image picture(std::uint32_t width, std::uint32_t height) {
  return Image(ImageInner::embedded(
      {}, graphics::SharedImageBuffer::rgba8(graphics::SharedRgba8Buffer::make(width, height))));
}

// A 2 x 2 GIF whose frame f is one colour of {red, green, blue, white} in turn and lasts
// delays[f] hundredths of a second; the logical screen may be larger than the frames.
std::vector<std::uint8_t> gif(const std::vector<int>& delays, int screen = 2) {
  // Gathers what giflib writes. giflib hands its callback only the file, so the writer travels in
  // UserData and has to outlive the file, whose last byte is written on closing.
  struct Writer {
    std::vector<std::uint8_t> out;
    static int write(GifFileType* file, const GifByteType* data, int length) {
      auto* self = static_cast<Writer*>(file->UserData);
      self->out.insert(self->out.end(), data, data + length);
      // giflib takes a count other than the one it asked for as a failed write, so the full length
      // is reported.
      return length;
    }
  } writer;
  int error = 0;
  GifFileType* file = EGifOpen(&writer, &Writer::write, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Selects the 89a signature, the version that has graphics control extensions. It is set before
  // the screen descriptor because giflib writes the signature together with that.
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, screen, screen, 2, 0, map);
  for (std::size_t f = 0; f < delays.size(); ++f) {
    // The body of a graphics control extension: flags, the delay with its low byte first, and a
    // transparent index that the zero flags leave unused. A delay of 300 becomes 44, 1, since 1 *
    // 256 + 44 = 300.
    std::uint8_t control[4] = {0, static_cast<std::uint8_t>(delays[f] & 0xFF), static_cast<std::uint8_t>(delays[f] >> 8),
                               0};
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
    // Without a colour map of its own the frame uses the screen's, so a pixel value is an index
    // into the four colours above. The frame stays 2 x 2 at the corner even on a larger screen.
    EGifPutImageDesc(file, 0, 0, 2, 2, false, nullptr);
    std::vector<GifPixelType> line(2, static_cast<GifPixelType>(f % 4));
    for (int y = 0; y < 2; ++y) EGifPutLine(file, line.data(), 2);
  }
  // Closing writes the trailer and frees the file, so it comes before the bytes are returned.
  // giflib keeps its own copy of the colour map, which is why ours is freed separately.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return writer.out;
}

// A chunk of `type` around `data`, its CRC computed.
std::vector<std::uint8_t> png_chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> chunk;
  // Reserved: while it grows, GCC 12's optimiser takes the writes for overflows.
  chunk.reserve(12 + data.size());
  // The length field counts the data alone, without the type or the CRC; an empty chunk such as
  // IEND states 0.
  testing::append_big_endian(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, hence the start at byte 4 and the 4
  // added to the size. It has to be computed after both are in place.
  testing::append_big_endian(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<unsigned>(data.size() + 4))));
  return chunk;
}

// The image data of an encoded PNG, its IDAT chunks' contents joined.
std::vector<std::uint8_t> png_data(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> data;
  // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
  // CRC, 4 each.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                 std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    // An encoder may split one zlib stream over several IDAT chunks, so their contents are joined
    // in file order. The CRC behind the data keeps the end position inside the vector.
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) data.insert(data.end(), &png[at + 8], &png[at + 8 + length]);
    at += 12 + length;
  }
  return data;
}

// One frame of an animated PNG: its rectangle on the canvas and width * height * 4 bytes of
// pixels. Dispose 1 clears the rectangle to transparent black before the next frame; blend 0
// replaces the canvas pixels and blend 1 composites over them. The first frame must cover the 2 x
// 2 canvas, as it is also the default image.
struct ApngFrame {
  std::uint32_t width, height, left, top;
  std::vector<std::uint8_t> rgba;
  std::uint8_t dispose = 0, blend = 0;
};

// A 2 x 2 animated PNG whose frames last 100 ms each; the first frame is the default image.
std::vector<std::uint8_t> apng(const std::vector<ApngFrame>& frames) {
  const std::vector<std::uint8_t> first = testing::encode_png(2, 2, frames[0].rgba, true);
  // Keeps the signature and the IHDR chunk: 8 + 4 + 4 + 13 + 4 = 33 bytes. The animation control
  // has to stand before the first IDAT, so the rest is built by hand.
  std::vector<std::uint8_t> out(first.begin(), first.begin() + 33);
  std::vector<std::uint8_t> control;
  testing::append_big_endian(control, static_cast<std::uint32_t>(frames.size()));
  // A play count of 0 in the file means endless repetition.
  testing::append_big_endian(control, 0);
  const std::vector<std::uint8_t> actl = png_chunk("acTL", control);
  out.insert(out.end(), actl.begin(), actl.end());
  // Frame controls and frame data share one run of sequence numbers, without gaps. Three frames
  // give fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  std::uint32_t sequence = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const ApngFrame& frame = frames[f];
    std::vector<std::uint8_t> fctl;
    testing::append_big_endian(fctl, sequence++);
    for (std::uint32_t value : {frame.width, frame.height, frame.left, frame.top}) testing::append_big_endian(fctl, value);
    // The delay is a fraction of two 16-bit big-endian numbers, 1 / 10 of a second, followed by
    // the dispose and blend operations.
    fctl.insert(fctl.end(), {0, 1, 0, 10, frame.dispose, frame.blend});
    const std::vector<std::uint8_t> control_chunk = png_chunk("fcTL", fctl);
    out.insert(out.end(), control_chunk.begin(), control_chunk.end());
    // Each frame is encoded as a PNG of its own size just to obtain its compressed pixels. The
    // alpha channel is kept throughout, because the frames share the colour type in the one IHDR.
    const std::vector<std::uint8_t> pixels = png_data(testing::encode_png(frame.width, frame.height, frame.rgba, true));
    // The first frame's pixels go into a plain IDAT, which carries no sequence number; later
    // frames use fdAT, the same data with the number in front.
    if (f == 0) {
      const std::vector<std::uint8_t> idat = png_chunk("IDAT", pixels);
      out.insert(out.end(), idat.begin(), idat.end());
      continue;
    }
    std::vector<std::uint8_t> fdat;
    testing::append_big_endian(fdat, sequence++);
    fdat.insert(fdat.end(), pixels.begin(), pixels.end());
    const std::vector<std::uint8_t> chunk = png_chunk("fdAT", fdat);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const std::vector<std::uint8_t> end = png_chunk("IEND", {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// An animated image around encoded bytes; a play count of 0 repeats it forever. The still frame is
// not taken from the bytes: it reads as 0,0,0, so a test can tell a decoded frame from the
// fallback.
Image animated(const std::vector<std::uint8_t>& bytes, std::uint32_t play_count,
               graphics::AnimationFormat format = graphics::AnimationFormat::gif) {
  graphics::AnimatedImage animation;
  animation.frame = graphics::SharedImageBuffer::rgba8_premultiplied(graphics::SharedRgba8Buffer::make(2, 2));
  animation.data = graphics::EncodedData::shared(SharedVector<std::uint8_t>::from(bytes));
  animation.play_count = play_count;
  animation.format = format;
  return Image(ImageInner::animated(std::move(animation)));
}

// The red, green and blue of pixel `index`; (0, 0, 0) for the still frame.
std::string colour_of(const Image& image, std::size_t index = 0) {
  const ImageInner* inner = &image.inner();
  // Playback keeps a nine-slice wrapper around the frame, so the picture inside is looked at.
  if (const graphics::NineSliceImage* nine = inner->as_nine_slice()) inner = &nine->image;
  const graphics::EmbeddedImage* embedded = inner->as_embedded();
  // An animated or empty image gives a text that matches no colour, so the expectation fails
  // readably.
  if (embedded == nullptr) return "not embedded";
  const graphics::Rgba8Pixel pixel = embedded->buffer.as_rgba8()->data[index];
  return std::to_string(pixel.r) + "," + std::to_string(pixel.g) + "," + std::to_string(pixel.b);
}

// Sets the clock to an absolute time, not a step forward; the count is cast to unsigned, so times
// must not be negative.
void advance_clock_to(std::chrono::nanoseconds at) {
  animations::current_animation_driver().update_animations(
      animations::Instant{static_cast<std::uint64_t>(at.count())});
}

// An image item and a clipped image.
struct Images {
  // The order of the adds fixes the indices, 0 for the image and 1 for the clipped image, which
  // the accessors and info() rely on.
  Images() {
    items.add<ImageItem>(0, {0, 0, 100, 100});
    items.add<ClippedImage>(0, {0, 0, 100, 100});
    items.init_items(tree);
  }
  ImageItem& image() { return items.item<ImageItem>(0); }
  ClippedImage& clipped() { return items.item<ClippedImage>(1); }
  // Asks an item for its layout through its vtable. A constraint of -1 stands for none; otherwise
  // it is the size along the other axis.
  layout::LayoutInfo info(std::uint32_t index, Orientation orientation, float constraint) {
    const item_tree::ItemRc handle(tree, index);
    const item_tree::ItemRef ref = handle.borrow();
    return ref.vtable->layout_info(ref, orientation, constraint, {}, handle);
  }
  // The playback state kept on the image item, or null when there is none. The tests call shown()
  // first, since reading the source is what brings this state up to date.
  ImageAnimation* animation() {
    auto* slot = image().animation.get<ImageAnimationSlot>();
    return slot != nullptr ? slot->animation.get() : nullptr;
  }
  std::string shown() { return colour_of(ImageItemSource(image()).source()); }

  // Declared before the reference into it, because members are initialised in this order.
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
};

TEST(ImageItems, PreferTheirPictureAtItsAspectRatio) {
  Images images;
  EXPECT_EQ(images.info(0, Orientation::horizontal, -1).preferred, 0);  // empty source
  EXPECT_EQ(images.info(0, Orientation::vertical, -1).preferred, 0);
  images.image().source.set(picture(200, 100));
  // Without a constraint the height follows the item's own width: 400 * 100 / 200 = 200. A
  // constraint of 50 takes its place and gives 25.
  images.image().width.set({400});
  EXPECT_EQ(images.info(0, Orientation::horizontal, -1).preferred, 200);
  EXPECT_EQ(images.info(0, Orientation::vertical, 50).preferred, 25);
  EXPECT_EQ(images.info(0, Orientation::vertical, -1).preferred, 200);
  EXPECT_EQ(images.info(0, Orientation::vertical, -1).stretch, 0);

  EXPECT_EQ(images.info(1, Orientation::vertical, 50).preferred, 0);  // clip width 0
  // The clip's size now counts instead of a picture's: 40 across, and 80 * 10 / 40 = 20 down at a
  // width of 80.
  images.clipped().source_clip_width.set(40);
  images.clipped().source_clip_height.set(10);
  EXPECT_EQ(images.info(1, Orientation::horizontal, -1).preferred, 40);
  EXPECT_EQ(images.info(1, Orientation::vertical, 80).preferred, 20);

  const ImageItemSource plain(images.image());
  EXPECT_EQ(plain.source_clip(), std::nullopt);
  EXPECT_EQ(plain.alignment(), std::pair(ImageHorizontalAlignment::center, ImageVerticalAlignment::center));
  EXPECT_EQ(plain.tiling(), std::pair(ImageTiling::none, ImageTiling::none));
  EXPECT_EQ(ClippedImageSource(images.clipped()).source_clip(), (item_rendering::ImageClip{0, 0, 40, 10}));
}

// A layout that sizes an image across from the image's own preferred width
// asks for it in the very binding that computes that width: the answer across,
// and the one up and down at a given width, never read the width. A fresh
// process, so that no earlier test has used up the one recursion report.
TEST(ImageItemsDeathTest, TheirPreferredWidthDoesNotReadTheirWidth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    ::testing::internal::CaptureStderr();
    Images images;
    images.image().source.set(picture(200, 100));
    images.clipped().source_clip_width.set(40);
    images.clipped().source_clip_height.set(10);
    // If the layout read the width here, the binding would depend on itself and the recursion
    // would be reported on stderr, which has to stay empty.
    images.image().width.set_binding([&] { return LogicalLength{images.info(0, Orientation::horizontal, -1).preferred}; });
    images.clipped().width.set_binding([&] {
      return LogicalLength{images.info(1, Orientation::horizontal, -1).preferred +
                           images.info(1, Orientation::vertical, 80).preferred};
    });
    // Reading the widths is what evaluates the bindings, so it comes before the captured output is
    // collected. The clipped image's 60 is 40 across plus 20 down.
    const bool sized = images.image().width.get().value == 200 && images.clipped().width.get().value == 60;
    return ::testing::internal::GetCapturedStderr().empty() && sized;
  };
  // The outcome travels in the exit code, as the child's stderr was captured inside run().
  EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(ImageAnimation, ShortDelaysLastATenthOfASecond) {
  struct Case {
    std::uint32_t numerator, denominator;
    std::chrono::nanoseconds expected;
  };
  // Delays are fractions of a millisecond. Exactly 10 ms still becomes 100 ms while 11 ms is kept,
  // 25 / 2 keeps its half millisecond, and a zero denominator counts as too short.
  const Case cases[] = {{0, 1, 100ms}, {5, 1, 100ms}, {10, 1, 100ms}, {11, 1, 11ms}, {25, 2, 12500us}, {7, 0, 100ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    EXPECT_EQ(frame_delay(c.numerator, c.denominator), c.expected);
  }
}

TEST(ImageAnimation, FramesFollowTheClockAndRepeatWithoutRestartingOnEqualSources) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    Images images;
    // Three frames of 100 ms: red until 100 ms, green until 200, blue until 300, then the next
    // pass.
    const std::vector<std::uint8_t> bytes = gif({10, 10, 10});
    images.image().source.set(animated(bytes, 0));
    EXPECT_EQ(images.shown(), "255,0,0");
    ASSERT_NE(images.animation(), nullptr);
    EXPECT_TRUE(images.animation()->timer.running());
    advance_clock_to(150ms);
    EXPECT_EQ(images.shown(), "0,255,0");
    images.image().source.set(animated(bytes, 0));  // equal bytes: the same animation goes on
    advance_clock_to(250ms);
    EXPECT_EQ(images.shown(), "0,0,255");
    advance_clock_to(350ms);
    EXPECT_EQ(images.shown(), "255,0,0");  // the second pass
    EXPECT_EQ(images.animation()->state.loops_done, 1u);

    images.image().source.set(picture(2, 2));
    EXPECT_EQ(images.shown(), "0,0,0");
    EXPECT_EQ(images.animation(), nullptr);  // released, its timer with it
    images.image().source.set(animated(bytes, 0));
    // Had the earlier timeline gone on, 400 ms would be 100 ms into its second pass, where green
    // begins; red shows that playback started afresh.
    advance_clock_to(400ms);
    EXPECT_EQ(images.shown(), "255,0,0");  // a new animation from its first frame
  });
}

TEST(ImageAnimation, CatchingUpSkipsWholePassesButPlaysTheLastOne) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    {
      Images endless;
      endless.image().source.set(animated(gif({50, 50}), 0));  // 1 s passes, forever
      EXPECT_EQ(endless.shown(), "255,0,0");
      advance_clock_to(500ms);
      EXPECT_EQ(endless.shown(), "0,255,0");
      // Three whole passes are skipped and 700 ms remain, which lies in the second frame, due
      // until 4 s.
      advance_clock_to(3700ms);
      EXPECT_EQ(endless.shown(), "0,255,0");  // due at 3.7 s of the pass started at 3 s
      EXPECT_EQ(endless.animation()->state.loops_done, 3u);
      EXPECT_EQ(endless.animation()->state.frame_end, 4000ms);
    }
    advance_clock_to(10000ms);
    Images twice;
    twice.image().source.set(animated(gif({50, 50}), 2));
    EXPECT_EQ(twice.shown(), "255,0,0");
    // Both passes ended at 12 s. A finished animation stays on its last frame rather than wrapping
    // round, and lets go of its timer and decoder.
    advance_clock_to(20000ms);
    EXPECT_EQ(twice.shown(), "0,255,0");  // ends on the last frame of the second pass
    EXPECT_EQ(twice.animation()->state.loops_done, 2u);
    EXPECT_FALSE(twice.animation()->timer.running());
    EXPECT_FALSE(twice.animation()->state.decoder);
  });
}

TEST(ImageAnimation, AnimatedPngFramesAreCompositedByTheirBlendAndDisposeOperations) {
  const std::vector<std::uint8_t> green{0, 255, 0, 255, 0, 255, 0, 255};
  const std::vector<std::uint8_t> opaque_red{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  const std::vector<std::uint8_t> half_blue{0, 0, 255, 128, 0, 0, 255, 128};
  testing::on_fresh_thread([&] {
    auto platform = testing::TestPlatform::install(false);
    Images images;
    // A red frame; a green column over its right half, cleared after it; a half-blue
    // column blended over the left half of what is left.
    images.image().source.set(animated(apng({{2, 2, 0, 0, opaque_red},
                                             {1, 2, 1, 0, green, 1, 0},
                                             {1, 2, 0, 0, half_blue, 0, 1}}),
                                       0, graphics::AnimationFormat::png));
    EXPECT_EQ(images.shown(), "255,0,0");
    advance_clock_to(150ms);
    const Image second = ImageItemSource(images.image()).source();
    EXPECT_EQ(colour_of(second, 0), "255,0,0");
    EXPECT_EQ(colour_of(second, 1), "0,255,0");
    advance_clock_to(250ms);
    const Image third = ImageItemSource(images.image()).source();
    // Pixel 1 is the top right one. The third frame covers only the left column, so the cleared
    // green column stays transparent.
    EXPECT_EQ(colour_of(third, 1), "0,0,0");  // the green column was disposed of
    // Half blue has alpha 128: red keeps 255 - 128 = 127, and blue premultiplies to 128.
    EXPECT_EQ(colour_of(third, 0), "127,0,128");  // premultiplied: red under half blue
    EXPECT_TRUE(platform->debug_lines.empty());
  });
}

TEST(ImageAnimation, ANineSliceAroundAnAnimationKeepsItsBorders) {
  testing::on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    Images images;
    const Image source = animated(gif({10, 10}), 0);
    // The nine-slice wraps the animated image, so playback has to look inside it and put the frame
    // back between the same borders.
    images.image().source.set(Image(ImageInner::nine_slice(source.inner(), {1, 2, 3, 4})));
    const Image frame = ImageItemSource(images.image()).source();
    ASSERT_NE(frame.inner().as_nine_slice(), nullptr);
    EXPECT_EQ(frame.inner().as_nine_slice()->edges, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(colour_of(frame), "255,0,0");
  });
}

TEST(ImageAnimation, UndecodableAnimationsAndHugeCanvasesShowTheStillFrame) {
  // The logged text is compared as a prefix, so the first case can leave the decoder's own reason
  // open. In the second, 20000 * 20000 = 400,000,000 pixels exceed the limit although the frames
  // are 2 x 2.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* logged;
  };
  const Case cases[] = {
      {"not a GIF", {1, 2, 3, 4, 5, 6, 7, 8}, "Error decoding animated image: "},
      {"a canvas beyond the pixel limit", gif({10, 10}, 20000),
       "Error decoding animated image: the animation's canvas is larger than 134217728 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh thread and platform for each case, so the first debug line belongs to this case.
    testing::on_fresh_thread([&] {
      auto platform = testing::TestPlatform::install(false);
      Images images;
      images.image().source.set(animated(c.bytes, 0));
      EXPECT_EQ(images.shown(), "0,0,0");
      // The animation object exists even after a failure, but without a running timer nothing
      // tries to decode again by itself.
      EXPECT_FALSE(images.animation()->timer.running());
      ASSERT_FALSE(platform->debug_lines.empty());
      EXPECT_EQ(platform->debug_lines[0].rfind(c.logged, 0), 0u) << platform->debug_lines[0];
    });
  }
}

}  // namespace
}  // namespace i_tarno_core::items
