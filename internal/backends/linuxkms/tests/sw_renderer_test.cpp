/*
 * Renders small scenes through the software renderer adapter into plain memory and checks the
 * pixels, the number of presents, the repaint kind and the errors; a last test covers reading a
 * rotation from text. FakeDisplay plays both the display and its presenter. Scene puts a window
 * adapter and an item tree on top of it, and render_if_needed then draws into the mapped buffer
 * and presents it. No event loop runs: with_platform installs a test platform and the tests ask
 * for frames directly.
 */
#include "backends/linuxkms/renderer/sw.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_backend_linuxkms::renderer {

using i_tarno_core::context::PlatformError;
using i_tarno_renderer_software::RenderingRotation;
namespace {

using i_tarno_core::graphics::Color;
using i_tarno_core::testing::ItemsTree;
using i_tarno_renderer_software::DumbBufferPixelBgra8888;
using i_tarno_renderer_software::DumbBufferPixelXrgb888;
using i_tarno_renderer_software::Rgb565Pixel;

// A display of RAM rows `pitch` bytes apart that answers the given ages in turn.
class FakeDisplay final : public display::SoftwareBufferDisplay, public display::Presenter {
 public:
  FakeDisplay(std::uint32_t width, std::uint32_t height, std::uint32_t pitch, display::PixelFormat format)
      : width(width), height(height), format(format), memory(std::size_t{pitch} * height, 0) {}
  std::pair<std::uint32_t, std::uint32_t> size() const override { return {width, height}; }
  tl::expected<void, PlatformError> map_back_buffer(const display::BackBufferCallback& callback) override {
    // The list is indexed by frame, and frames beyond its end report age 0, which is what a test
    // gets throughout if it leaves `ages` empty.
    const std::uint8_t age = frames < ages.size() ? ages[frames] : 0;
    ++frames;
    return callback(memory, age, format);
  }
  bool wants_shadow_buffer() const override { return true; }
  std::shared_ptr<display::Presenter> as_presenter(std::shared_ptr<display::SoftwareBufferDisplay> self) override {
    return std::static_pointer_cast<FakeDisplay>(self);
  }
  tl::expected<void, PlatformError> present() override {
    ++presents;
    return {};
  }
  template <class P>
  P at(std::uint32_t x, std::uint32_t y, std::uint32_t pitch) const {
    P pixel;
    // Copies bytes, so P needs no particular alignment in the memory. With a pitch of 32 and
    // four-byte pixels, (5, 3) starts at byte 3 * 32 + 5 * 4 = 116.
    std::memcpy(&pixel, memory.data() + std::size_t{y} * pitch + x * sizeof(P), sizeof(P));
    return pixel;
  }

  std::uint32_t width, height;
  display::PixelFormat format;
  std::vector<std::uint8_t> memory;
  std::vector<std::uint8_t> ages;
  std::size_t frames = 0;
  int presents = 0;
};

// A window over the adapter: a blue background and a red 2 × 1 rectangle at the origin.
struct Scene {
  Scene(std::shared_ptr<FakeDisplay> display, RenderingRotation rotation) : display(display) {
    adapter = fullscreenwindowadapter::FullscreenWindowAdapter::make(SoftwareRendererAdapter::make_on(display), rotation);
    // The size is the window's and not the display's: under a quarter turn the window's x axis
    // runs along the buffer's y axis, and the background still has to cover the whole buffer.
    const auto size = adapter->size();
    ItemsTree& t = ItemsTree::of(tree);
    t.item<i_tarno_core::items::WindowItem>(
         t.add<i_tarno_core::items::WindowItem>(0, {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)}))
        .background.set(Color{0, 0, 255, 255});
    const auto square = t.add<i_tarno_core::items::Rectangle>(0, {0, 0, 2, 1});
    t.item<i_tarno_core::items::Rectangle>(square).background.set(Color{255, 0, 0, 255});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }
  std::shared_ptr<FakeDisplay> display;
  std::shared_ptr<fullscreenwindowadapter::FullscreenWindowAdapter> adapter;
  i_tarno_core::item_tree::ItemTreeRc tree = ItemsTree::make();
};

template <class Body>
void with_platform(Body body) {
  i_tarno_core::testing::on_fresh_thread([&] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(i_tarno_core::context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    body();
  });
}

TEST(SoftwareRendererAdapter, EachRotationPutsTheWindowsOriginInItsCorner) {
  // The first pixel fixes the corner and the second the direction of the window's x axis. For
  // rotate_90 on the 6 × 4 buffer, window (0, 0) lands at (5, 0) and (1, 0) at (5, 1), so moving
  // right in the window moves down in the buffer.
  const struct {
    RenderingRotation rotation;
    // The buffer pixels of the red rectangle's two window pixels.
    std::pair<std::uint32_t, std::uint32_t> first, second;
  } cases[] = {
      {RenderingRotation::none, {0, 0}, {1, 0}},
      {RenderingRotation::rotate_90, {5, 0}, {5, 1}},
      {RenderingRotation::rotate_180, {5, 3}, {4, 3}},
      {RenderingRotation::rotate_270, {0, 3}, {0, 2}},
  };
  with_platform([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.rotation));
      // Rows padded to 32 bytes: the stride comes from the row length, not the width.
      auto display = std::make_shared<FakeDisplay>(6, 4, 32, display::xrgb8888);
      Scene scene(display, c.rotation);
      ASSERT_TRUE(scene.adapter->render_if_needed());
      EXPECT_EQ(display->presents, 1);
      const auto red = DumbBufferPixelXrgb888::opaque_rgb(255, 0, 0);
      const auto blue = DumbBufferPixelXrgb888::opaque_rgb(0, 0, 255);
      EXPECT_EQ(display->at<DumbBufferPixelXrgb888>(c.first.first, c.first.second, 32), red);
      EXPECT_EQ(display->at<DumbBufferPixelXrgb888>(c.second.first, c.second.second, 32), red);
      int red_pixels = 0;
      // Visits the six visible pixels of a row and not the padding, as 32 bytes hold eight.
      // Together with the count of two, this rules out both stray red pixels and unpainted ones.
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
          const auto pixel = display->at<DumbBufferPixelXrgb888>(x, y, 32);
          EXPECT_TRUE(pixel == red || pixel == blue) << x << "," << y;
          red_pixels += pixel == red;
        }
      }
      EXPECT_EQ(red_pixels, 2);
    }
  });
}

TEST(SoftwareRendererAdapter, EveryFormatGetsItsPixelType) {
  with_platform([] {
    auto bgra = std::make_shared<FakeDisplay>(4, 2, 16, display::bgra8888);
    Scene bgra_scene(bgra, RenderingRotation::none);
    ASSERT_TRUE(bgra_scene.adapter->render_if_needed());
    EXPECT_EQ(bgra->at<DumbBufferPixelBgra8888>(0, 0, 16), DumbBufferPixelBgra8888::opaque_rgb(255, 0, 0));

    auto rgb565 = std::make_shared<FakeDisplay>(4, 2, 8, display::rgb565);
    Scene rgb565_scene(rgb565, RenderingRotation::none);
    ASSERT_TRUE(rgb565_scene.adapter->render_if_needed());
    EXPECT_EQ(rgb565->at<Rgb565Pixel>(0, 0, 8), Rgb565Pixel::opaque_rgb(255, 0, 0));
    // The opposite corner starts at byte 1 * 8 + 3 * 2 = 14, the last pixel of the buffer, so a
    // wrong pixel size or stride would show here.
    EXPECT_EQ(rgb565->at<Rgb565Pixel>(3, 1, 8), Rgb565Pixel::opaque_rgb(0, 0, 255));

    // The format is refused inside the map callback, whose result the fake passes on, so the error
    // comes back without a present.
    auto yuv = std::make_shared<FakeDisplay>(4, 2, 16, display::fourcc('Y', 'U', 'Y', 'V'));
    Scene yuv_scene(yuv, RenderingRotation::none);
    const auto result = yuv_scene.adapter->render_if_needed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "Unsupported frame buffer format YUYV used with software renderer");
    EXPECT_EQ(yuv->presents, 0);
  });
}

TEST(SoftwareRendererAdapter, TheBufferAgeChoosesTheRepaintKind) {
  with_platform([] {
    auto display = std::make_shared<FakeDisplay>(4, 2, 16, display::xrgb8888);
    // One age is used per frame. Age 0 promises nothing about the contents, 1 means that the
    // buffer holds the last frame and 2 the one before it. At 3 the contents are older than the
    // repaint kinds can describe, so the frame is drawn as into a new buffer.
    display->ages = {0, 1, 2, 3};
    Scene scene(display, RenderingRotation::none);
    auto& adapter = static_cast<SoftwareRendererAdapter&>(scene.adapter->fullscreen_renderer());
    using i_tarno_renderer_software::RepaintBufferKind;
    std::vector<RepaintBufferKind> kinds;
    for (int frame = 0; frame < 4; ++frame) {
      // Nothing in the scene changes between frames, so the request is what gives render_if_needed
      // something to draw.
      scene.adapter->request_redraw();
      ASSERT_TRUE(scene.adapter->render_if_needed());
      kinds.push_back(adapter.software().repaint_buffer_kind());
    }
    EXPECT_EQ(kinds, (std::vector{RepaintBufferKind::new_buffer, RepaintBufferKind::reused_buffer,
                                  RepaintBufferKind::swapped_buffers, RepaintBufferKind::new_buffer}));
  });
}

TEST(Rotation, IsReadFromItsTextForm) {
  // Text that does not parse as an unsigned number is quoted in the message, while a number other
  // than the four angles gets the list of valid ones. A leading plus or zero is accepted, and a
  // value too large for the integer counts as unparsable. "0360" parses to 360 and is refused,
  // since full turns are not taken off.
  const struct {
    const char* text;
    std::variant<RenderingRotation, const char*> expected;
  } cases[] = {
      {"0", RenderingRotation::none},
      {"+90", RenderingRotation::rotate_90},
      {"180", RenderingRotation::rotate_180},
      {"270", RenderingRotation::rotate_270},
      {"-90", "Invalid value for rotation. Must be unsigned integral, found -90"},
      {"", "Invalid value for rotation. Must be unsigned integral, found "},
      {"+", "Invalid value for rotation. Must be unsigned integral, found +"},
      {"99999999999999999999", "Invalid value for rotation. Must be unsigned integral, found 99999999999999999999"},
      {"45", "Invalid value for rotation. Must be one of 0, 90, 180, or 270"},
      {"0360", "Invalid value for rotation. Must be one of 0, 90, 180, or 270"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto rotation = rotation_from_text(c.text);
    if (const auto* expected = std::get_if<RenderingRotation>(&c.expected)) {
      ASSERT_TRUE(rotation);
      EXPECT_EQ(*rotation, *expected);
    } else {
      ASSERT_FALSE(rotation);
      EXPECT_EQ(rotation.error().to_string(), std::get<const char*>(c.expected));
    }
  }
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::renderer
