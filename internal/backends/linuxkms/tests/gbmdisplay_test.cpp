/*
 * Checks the decisions around the GBM and OpenGL path that can be tested without a graphics
 * device. Plain functions are given tables of cases: whether framebuffers carry modifiers, which
 * EGL configuration is taken, and how a rotated frame is placed. One test opens the whole renderer
 * over a fake DRM device to see how a missing descriptor is reported.
 */
#include "backends/linuxkms/display/gbmdisplay/gbmdisplay.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "backends/linuxkms/renderer/glcanvas.h"
#include "backends/linuxkms/renderer/renderer_chain.h"
#include "backends/linuxkms/tests/fakes.h"

namespace i_tarno_backend_linuxkms::display::gbmdisplay {

using i_tarno_renderer_software::RenderingRotation;
namespace {

TEST(GbmDisplay, FramebuffersCarryModifiersOnlyWhenTheDeviceAndTheBufferHaveThem) {
  // Zero counts as a modifier like others; only invalid_modifier says that the buffer has none.
  EXPECT_TRUE(passes_modifiers(true, 0));
  EXPECT_TRUE(passes_modifiers(true, 0x0100000000000001ULL));
  EXPECT_FALSE(passes_modifiers(true, invalid_modifier));
  EXPECT_FALSE(passes_modifiers(false, 0));
}

// The format has to match first, so an argb8888 entry never wins here, even with fewer samples.
// Among matches, transparency beats a lower sample count: {x, true, 4} is taken over {x, false,
// 0}. Otherwise the fewest samples win, 2 out of 4, 8 and 2 at index 3, and a tie goes to the
// first.
TEST(GbmDisplay, TheConfigurationOfTheFormatWithFewestSamplesOrTransparencyIsChosen) {
  const auto x = static_cast<std::int32_t>(xrgb8888), a = static_cast<std::int32_t>(argb8888);
  const struct {
    std::vector<EglConfigInfo> configs;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{}, std::nullopt},
      {{{a, false, 0}}, std::nullopt},
      {{{a, false, 0}, {x, false, 4}, {x, false, 8}, {x, false, 2}}, 3},
      {{{x, false, 0}, {x, false, 0}}, 0},
      {{{x, false, 0}, {x, true, 4}}, 1},
      {{{x, true, 4}, {x, false, 8}, {a, true, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configs.size());
    EXPECT_EQ(choose_config(c.configs, xrgb8888), c.chosen);
  }
}

TEST(GbmDisplay, AnOutputWithoutADeviceDescriptorHasNoGbmDevice) {
  // Settings of the machine could otherwise pick another output or mode and change the error.
  unsetenv("TARNO_DRM_OUTPUT");
  unsetenv("TARNO_DRM_MODE");
  auto device = std::make_shared<testing::FakeDrmDevice>();
  drmoutput::Mode mode{};
  mode.hdisplay = 64;
  mode.vdisplay = 48;
  mode.type = DRM_MODE_TYPE_PREFERRED;
  // Connector, encoder and CRTC refer to each other, so an output is found and the failure comes
  // from the step after it, where the fake's descriptor of -1 is used.
  device->add_crtc({40, std::nullopt});
  device->encoders[30] = {30, 0, 0b1};
  device->add_connector({21, 11, 1, true, {mode}, {30}, 0});
  // Through the lease, as the GL canvas renderer opens its output.
  const drmoutput::DeviceOpener opener{{}, device};
  auto made = renderer::glcanvas_renderer(opener, std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "Error creating gbm device: No such device");
}

// The shift applies before the turn. For 90 degrees the frame is 480 wide and 640 high; (x, y)
// moves to (x, y - 640) and turns into (640 - y, x), which lies within the 640 by 480 surface.
// Without the shift it would land at negative x.
TEST(GLCanvasRendererAdapter, RotatedFramesAreShiftedBackIntoTheSurface) {
  const struct {
    RenderingRotation rotation;
    float angle, x, y;
  } cases[] = {
      {RenderingRotation::none, 0, 0, 0},
      {RenderingRotation::rotate_90, 90, 0, -640},
      {RenderingRotation::rotate_180, 180, -640, -480},
      {RenderingRotation::rotate_270, 270, -480, 0},
  };
  for (const auto& c : cases) {
    const auto transform = renderer::transform_for(c.rotation, 640, 480);
    EXPECT_EQ(transform.angle, c.angle);
    EXPECT_EQ(transform.translation_x, c.x);
    EXPECT_EQ(transform.translation_y, c.y);
  }
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::display::gbmdisplay
