/*
 * Checks the software displays without hardware, against a fake DRM device that logs its calls and
 * a framebuffer kept in a vector. Some tests make one kind of display directly, while others go
 * through make_software_display to see which kind is chosen or how both failures are joined into
 * one message. Drawing goes through map_back_buffer, whose callback receives the pixels, the
 * buffer's age and the format, and the tests then compare these with the call log or the
 * framebuffer's bytes. Environment variables influence the choice, so the fixture clears them
 * around each test.
 */
#include "backends/linuxkms/display/swdisplay/swdisplay.h"

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/linuxkms/display/swdisplay/dumbbuffer.h"
#include "backends/linuxkms/display/swdisplay/linuxfb.h"
#include "backends/linuxkms/poll_backend/console.h"
#include "backends/linuxkms/tests/fakes.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

using i_tarno_core::context::PlatformError;
namespace {

using testing::FakeDrmDevice;

const PixelFormat software_formats[] = {xrgb8888, argb8888, bgra8888, rgb565};
// Leaves out bgra8888, so a plane that offers nothing else has no format in common with this list.
const PixelFormat skia_formats[] = {xrgb8888, argb8888, rgb565};

// Connector 21 reaches CRTC 40 through encoder 30, whose mask 0b1 selects the first CRTC. No
// planes are added: a test that needs particular formats adds its own, and the others get the
// XRGB8888 fallback.
std::shared_ptr<FakeDrmDevice> one_output() {
  auto device = std::make_shared<FakeDrmDevice>();
  device->add_crtc({40, std::nullopt});
  device->encoders[30] = {30, 0, 0b1};
  drmoutput::Mode mode{};
  mode.hdisplay = 4;
  mode.vdisplay = 3;
  mode.vrefresh = 60;
  device->add_connector({21, 11, 1, true, {mode}, {30}, 0});
  return device;
}

// A framebuffer of `xres` × `yres` with the given layout and line length.
class FakeFramebuffer final : public FramebufferDevice {
 public:
  // Takes the line length in bytes apart from the width, so a test can ask for padded lines or for
  // lines too short for their pixels. Colour offsets stay zero until layout() is called.
  FakeFramebuffer(std::uint32_t xres, std::uint32_t yres, std::uint32_t bpp, std::uint32_t line_length) {
    variable.xres = xres;
    variable.yres = yres;
    variable.bits_per_pixel = bpp;
    fixed.line_length = line_length;
  }
  tl::expected<fb_var_screeninfo, int> variable_info() override { return variable; }
  tl::expected<fb_fix_screeninfo, int> fixed_info() override { return fixed; }
  // Fills the memory with 0xee so that bytes the display never writes can be recognised
  // afterwards. The span points into the vector and is valid only until the next map() or the end
  // of this object.
  tl::expected<std::span<std::uint8_t>, int> map(std::size_t length) override {
    memory.assign(length, 0xee);
    return std::span<std::uint8_t>(memory);
  }
  // The arguments are bit offsets within a pixel. Colours are 8 bits wide throughout, and only the
  // transparency's width varies.
  void layout(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t t_offset, std::uint32_t t_length) {
    variable.red = {r, 8, 0};
    variable.green = {g, 8, 0};
    variable.blue = {b, 8, 0};
    variable.transp = {t_offset, t_length, 0};
  }
  fb_var_screeninfo variable{};
  fb_fix_screeninfo fixed{};
  std::vector<std::uint8_t> memory;
};

// Opening a DRM device by path fails here, so DRM is available only through the lease, and a null
// `drm` rules it out. A null `framebuffer` makes every framebuffer path fail.
SoftwareDeviceOpener opener_of(std::shared_ptr<FakeDrmDevice> drm, std::shared_ptr<FakeFramebuffer> framebuffer) {
  SoftwareDeviceOpener opener;
  opener.drm.open = [](const std::string&) -> tl::expected<drmoutput::SharedFd, PlatformError> {
    return tl::unexpected(PlatformError("not here"));
  };
  if (drm) opener.drm.lease = drm;
  opener.open_framebuffer = [framebuffer](const std::string& path) -> tl::expected<std::shared_ptr<FramebufferDevice>, PlatformError> {
    if (framebuffer && path == "/dev/fb0") return framebuffer;
    return tl::unexpected(PlatformError("No such file or directory"));
  };
  return opener;
}

class SoftwareDisplay : public ::testing::Test {
 protected:
  // Clears variables inherited from the shell that runs the tests. TearDown calls this again, so a
  // setenv in one test does not reach the next.
  void SetUp() override {
    unsetenv("TARNO_BACKEND_LINUXFB");
    unsetenv("TARNO_DRM_MODE");
  }
  void TearDown() override {
    SetUp();
    poll_backend::test_hooks::reset_graphics_mode_request();
  }
};

TEST_F(SoftwareDisplay, DumbBuffersRotateAndAgeAndAreShownByModeSetThenFlips) {
  auto device = one_output();
  // The renderer's order decides: xrgb8888 and argb8888 are not offered by this plane, so bgra8888
  // is the first match. The unknown fourcc has to be passed over.
  device->plane_records[1] = {1, 40, {bgra8888, fourcc('Z', 'Z', 'Z', 'Z'), rgb565}};
  // Not tied to CRTC 40. If its formats counted, xrgb8888 would win and the format checks below
  // would fail.
  device->plane_records[2] = {2, 0, {xrgb8888}};
  auto display = DumbBufferDisplay::make(drmoutput::DeviceOpener{{}, device}, software_formats);
  ASSERT_TRUE(display) << display.error().to_string();
  EXPECT_EQ((*display)->size(), std::pair(4u, 3u));
  // Four pixels of 4 bytes need 16 bytes, but the fake's pitch is 64. The length handed to the
  // renderer must follow the pitch: 64 * 3 = 192 bytes, not 48.
  EXPECT_EQ(device->calls[0], "add_fb 4x3 32/32 pitch 64 handle 1");

  std::vector<int> ages;
  std::vector<std::size_t> lengths;
  std::shared_ptr<Presenter> presenter = (*display)->as_presenter(*display);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE((*display)->map_back_buffer([&](std::span<std::uint8_t> pixels, std::uint8_t age, PixelFormat format) {
      ages.push_back(age);
      lengths.push_back(pixels.size());
      EXPECT_EQ(format, bgra8888);
      return tl::expected<void, PlatformError>();
    }));
    ASSERT_TRUE(presenter->present());
  }
  // Three buffers take turns. Each has age 0 on its first use, and the fourth frame gets back the
  // buffer drawn three frames earlier, hence 3.
  EXPECT_EQ(ages, (std::vector<int>{0, 0, 0, 3, 3}));
  EXPECT_EQ(lengths[0], 64u * 3);
  // One unmapping per frame: a mapping does not outlive its map_back_buffer call.
  EXPECT_EQ(device->unmaps, 5);
  // The first present sets the mode, and later ones only flip to another framebuffer.
  EXPECT_EQ(device->calls[3], "set_crtc 40 102 21 ");
  EXPECT_EQ(device->calls[4], "page_flip 40 101");
}

TEST_F(SoftwareDisplay, ACrtcWithoutPlanesFallsBackToXrgb) {
  auto device = one_output();
  ::testing::internal::CaptureStderr();
  // The warning is written while the display is made, so the capture has to surround this call.
  auto display = DumbBufferDisplay::make(drmoutput::DeviceOpener{{}, device}, software_formats);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "No available formats found for any plane with CRTC 40. Falling back to XRGB8888 format\n");
  ASSERT_TRUE(display);
  // Depth 24 in 32 bits, as the X byte carries no alpha; the BGRA8888 buffers above have depth 32.
  EXPECT_EQ(device->calls[0], "add_fb 4x3 24/32 pitch 64 handle 1");
}

TEST_F(SoftwareDisplay, WithoutACommonFormatBothChoicesAreReported) {
  auto device = one_output();
  device->plane_records[1] = {1, 40, {bgra8888}};
  auto display = make_software_display(opener_of(device, nullptr), skia_formats);
  ASSERT_FALSE(display);
  const std::string message = display.error().to_string();
  // The DRM error comes first, then one line for each framebuffer path. Only the two ends of the
  // message are compared.
  EXPECT_THAT(message, ::testing::StartsWith(
                           "Could not initialize software display.\nError using DRM dumb buffers: No compatible format found "
                           "for DumbBuffer. Renderer supports: [XR24, AR24, RG16], FB supports: [BA24]\nError using legacy "
                           "framebuffer: Could not open any legacy framebuffers.\nError using /dev/fb0: No such file or directory\n"));
  EXPECT_THAT(message, ::testing::EndsWith("\nError using /dev/fb9: No such file or directory"));
}

TEST_F(SoftwareDisplay, AFailedAllocationIsReported) {
  auto device = one_output();
  // Without planes the format is the XRGB8888 fallback, which is why the error names XR24.
  device->fail_dumb_buffers = true;
  auto display = DumbBufferDisplay::make(drmoutput::DeviceOpener{{}, device}, software_formats);
  ASSERT_FALSE(display);
  EXPECT_EQ(display.error().to_string(),
            "Could not allocate drm dumb buffer: Error creating dumb buffer (4/3): Cannot allocate memory for format XR24");
}

TEST_F(SoftwareDisplay, TheLegacyFramebufferIsChosenByAnEmptyVariableAndCopiesRowByRow) {
  // Being set is enough, even to an empty value. The DRM device would work too, so its empty call
  // log shows that it was passed over.
  setenv("TARNO_BACKEND_LINUXFB", "", 1);
  auto device = one_output();
  // Two pixels of 4 bytes fill 8 of each line's 12 bytes, leaving 4 bytes of padding.
  auto framebuffer = std::make_shared<FakeFramebuffer>(2, 2, 32, 12);
  framebuffer->layout(16, 8, 0, 0, 8);
  auto display = make_software_display(opener_of(device, framebuffer), software_formats);
  ASSERT_TRUE(display) << display.error().to_string();
  EXPECT_TRUE(device->calls.empty());
  EXPECT_FALSE((*display)->wants_shadow_buffer());

  std::vector<int> ages;
  for (std::uint8_t value : {1, 2}) {
    ASSERT_TRUE((*display)->map_back_buffer([&](std::span<std::uint8_t> pixels, std::uint8_t age, PixelFormat format) {
      EXPECT_EQ(format, xrgb8888);  // transparency at offset 0 is not alpha
      // 2 * 2 * 4 bytes: the renderer draws into a packed buffer without the line padding.
      EXPECT_EQ(pixels.size(), 16u);
      ages.push_back(age);
      std::fill(pixels.begin(), pixels.end(), value);
      return tl::expected<void, PlatformError>();
    }));
  }
  // The same buffer comes back each time, so the second frame finds the previous one in it, at age
  // 1.
  EXPECT_EQ(ages, (std::vector<int>{0, 1}));
  const std::vector<std::uint8_t> row(8, 2), padding(4, 0xee);
  std::vector<std::uint8_t> expected;
  // Room for both rows up front: growing from empty inside `insert` trips a
  // false overflow warning of the optimiser.
  expected.reserve(2 * (row.size() + padding.size()));
  for (int y = 0; y < 2; ++y) {
    expected.insert(expected.end(), row.begin(), row.end());
    expected.insert(expected.end(), padding.begin(), padding.end());
  }
  // Compared before present() is called, so the copy to the framebuffer belongs to
  // map_back_buffer. The padding must still hold 0xee.
  EXPECT_EQ(framebuffer->memory, expected);
  EXPECT_TRUE((*display)->as_presenter(*display)->present());
}

TEST_F(SoftwareDisplay, FramebufferLayoutsGiveFormats) {
  // Transparency counts as alpha only if it has a width and does not share its offset with a
  // colour. With blue at 0, transparency 0/8 gives xrgb8888; with blue at 8 the low byte is free,
  // and the same 0/8 gives rgba8888.
  const struct {
    std::uint32_t bpp, r, g, b, t_offset, t_length;
    std::optional<PixelFormat> format;
  } cases[] = {
      {32, 16, 8, 0, 24, 8, argb8888}, {32, 16, 8, 0, 0, 8, xrgb8888}, {32, 16, 8, 0, 24, 0, xrgb8888},
      {32, 24, 16, 8, 0, 8, rgba8888}, {32, 0, 8, 16, 24, 8, abgr8888}, {32, 0, 8, 16, 0, 0, xbgr8888},
      {24, 16, 8, 0, 0, 0, std::nullopt},
  };
  const PixelFormat all[] = {argb8888, xrgb8888, rgba8888, abgr8888, xbgr8888};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {} {}/{}", c.bpp, c.r, c.g, c.b, c.t_offset, c.t_length));
    // Lines of 8 bytes fit two pixels at 32 bpp and also at 24 bpp, so the last case fails for its
    // format and not for its line length.
    auto framebuffer = std::make_shared<FakeFramebuffer>(2, 2, c.bpp, 8);
    framebuffer->layout(c.r, c.g, c.b, c.t_offset, c.t_length);
    auto display = LinuxFBDisplay::make(opener_of(nullptr, framebuffer), all);
    if (!c.format) {
      ASSERT_FALSE(display);
      EXPECT_THAT(display.error().to_string(),
                  ::testing::HasSubstr("Error using /dev/fb0: Unsupported framebuffer format: 24-bpp with RGB layout r:16/8 g:8/8 b:0/8"));
      continue;
    }
    ASSERT_TRUE(display) << display.error().to_string();
    PixelFormat seen = 0;
    ASSERT_TRUE((*display)->map_back_buffer([&](std::span<std::uint8_t>, std::uint8_t, PixelFormat format) {
      seen = format;
      return tl::expected<void, PlatformError>();
    }));
    EXPECT_EQ(seen, *c.format);
  }
}

TEST_F(SoftwareDisplay, AFramebufferWithShortLinesOrAForeignFormatIsRefused) {
  // Four pixels of 4 bytes need 16 bytes a line, and 12 are given.
  auto narrow = std::make_shared<FakeFramebuffer>(4, 2, 32, 12);
  narrow->layout(16, 8, 0, 0, 0);
  auto display = LinuxFBDisplay::make(opener_of(nullptr, narrow), software_formats);
  ASSERT_FALSE(display);
  EXPECT_THAT(display.error().to_string(),
              ::testing::HasSubstr("Error using /dev/fb0: Error using linux framebuffer: line length (12) is less than minimum required (16)"));

  // The line length is sufficient here, so the refusal comes from RGBA8888 missing in
  // software_formats.
  auto rgba = std::make_shared<FakeFramebuffer>(2, 2, 32, 8);
  rgba->layout(24, 16, 8, 0, 8);
  auto foreign = LinuxFBDisplay::make(opener_of(nullptr, rgba), software_formats);
  ASSERT_FALSE(foreign);
  EXPECT_THAT(foreign.error().to_string(),
              ::testing::HasSubstr("No compatible format found for LinuxFB. Renderer supports: [XR24, AR24, BA24, RG16], FB supports: [RA24]"));
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::display::swdisplay
