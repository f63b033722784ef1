/*
 * Checks how a display output is set up on a fake DRM device and how frames are then shown on it.
 * The selection tests build a device with two connectors, set a variable and compare the chosen
 * connector, CRTC and mode, or the exact error. The presentation tests post framebuffers and
 * follow the page flip state from nothing posted through pending to completed, using the call log
 * of the fake device to see what reached it. Both selection variables are cleared around each
 * fixture test, since they would otherwise change the next one's choice.
 */
#include "backends/linuxkms/drmoutput/drmoutput.h"

#include "backends/linuxkms/tests/fakes.h"

#include <stdlib.h>

#include <cstring>
#include <deque>
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace i_tarno_backend_linuxkms::drmoutput {

using i_tarno_core::context::PlatformError;
namespace {

using ::testing::ElementsAre;
using testing::FakeDrmDevice;

// Without a clock the totals stay zero, leaving vrefresh as the only source for the refresh rate.
// With one, the fixed totals give a rate that differs from vrefresh on purpose to tell the two
// apart: 148350 kHz over 2000 * 1000 pixels is 74.175 Hz, not 60.
Mode make_mode(std::uint16_t width, std::uint16_t height, std::uint32_t vrefresh, bool preferred = false,
               std::uint32_t clock = 0) {
  // Zeroed as a whole, because the tests compare modes byte by byte.
  Mode mode{};
  mode.hdisplay = width;
  mode.vdisplay = height;
  mode.vrefresh = vrefresh;
  mode.clock = clock;
  if (clock != 0) {
    mode.htotal = 2000;
    mode.vtotal = 1000;
  }
  mode.type = preferred ? DRM_MODE_TYPE_PREFERRED : 0;
  std::snprintf(mode.name, sizeof mode.name, "%ux%u", width, height);
  return mode;
}

// DRM connector type numbers. connector_name joins the type's name and the connector's own index,
// so 11 with index 1 reads HDMI-A-1.
constexpr std::uint32_t hdmi = 11, dp = 10;

// Two connectors, HDMI-A-1 (connected unless told otherwise) and DP-1, one encoder that
// may drive the second CRTC.
std::shared_ptr<FakeDrmDevice> two_outputs(std::vector<Mode> modes, bool hdmi_connected = true) {
  auto device = std::make_shared<FakeDrmDevice>();
  device->add_crtc({40, std::nullopt});
  device->add_crtc({41, std::nullopt});
  // The mask goes by position in the CRTC list, not by id: bit 1 is the second one, 41. The 0
  // before it means that no CRTC is attached yet.
  device->encoders[30] = {30, 0, 0b10};
  device->add_connector({20, dp, 1, false, {}, {30}, 0});
  device->add_connector({21, hdmi, 1, hdmi_connected, std::move(modes), {30}, 0});
  return device;
}

class DrmOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TARNO_DRM_OUTPUT");
    unsetenv("TARNO_DRM_MODE");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(DrmOutputTest, ModesAreChosenByTheVariable) {
  // Index 1 has a faster clock but is not preferred, index 3 is preferred but slower, and index 5
  // is the only one of its size.
  const std::vector<Mode> modes = {
      make_mode(1280, 720, 60, true),  make_mode(1920, 1080, 60, false, 148500), make_mode(1920, 1080, 60, true, 148350),
      make_mode(1920, 1080, 50, true), make_mode(1920, 1080, 60, true, 148350),  make_mode(800, 600, 75)};
  // A plus is accepted before an index but a minus is not, so "-2" is reported as bad syntax. The
  // refresh rate is checked before the size: "70000x10@x" complains of the rate, though 70000 does
  // not fit the 16-bit width either. "@60" has to match vrefresh, as the timings of those modes
  // come to more than 74 Hz.
  const struct {
    const char* value;  // null: unset
    std::variant<int, const char*> expected;  // a mode index or an error
  } cases[] = {
      {nullptr, 4},  // the largest preferred; on a full tie the later one
      {"+2", 2},
      {"5", 5},
      {"6", "Mode index is out of bounds: 6"},
      {"-2", "Invalid TARNO_DRM_MODE value '-2': expected a mode index, WIDTHxHEIGHT, WIDTHxHEIGHT@HZ, or 'list'"},
      {"1920x1080@", "Invalid refresh rate in TARNO_DRM_MODE value '1920x1080@'"},
      {"1920x1080@+", "Invalid refresh rate in TARNO_DRM_MODE value '1920x1080@+'"},
      {"70000x10", "Invalid width in TARNO_DRM_MODE value '70000x10'"},
      {"70000x10@x", "Invalid refresh rate in TARNO_DRM_MODE value '70000x10@x'"},
      {"800x", "Invalid height in TARNO_DRM_MODE value '800x'"},
      {"1920x1080@60", 4},  // preferred over the faster non-preferred one
      {"1920x1080@50", 3},
      {"1920x1080", 4},
      {"800x600", 5},
      {"1024x768@60", "Requested DRM mode 1024x768@60 is not available"},
      {"1024x768", "Requested DRM mode 1024x768 is not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("TARNO_DRM_MODE", c.value, 1);
    else unsetenv("TARNO_DRM_MODE");
    auto output = DrmOutput::make_from_drm_device(two_outputs(modes), true);
    // The variant says which outcome a row expects: an index means success, a string the exact
    // error.
    if (const int* index = std::get_if<int>(&c.expected)) {
      ASSERT_TRUE(output) << output.error().to_string();
      EXPECT_EQ(std::memcmp(&output->mode(), &modes[static_cast<std::size_t>(*index)], sizeof(Mode)), 0);
    } else {
      ASSERT_FALSE(output);
      EXPECT_EQ(output.error().to_string(), std::get<const char*>(c.expected));
    }
  }
}

TEST_F(DrmOutputTest, OutputsAreChosenByExactName) {
  // DP-1 comes first on the device but is not connected, so an unset variable must pass over it. A
  // known name that is disconnected and an unknown name get different errors, and case matters.
  const struct {
    const char* value;
    bool hdmi_connected;
    const char* expected_error;  // null: HDMI-A-1 chosen
  } cases[] = {
      {nullptr, true, nullptr},
      {"HDMI-A-1", true, nullptr},
      {"HDMI-A-1", false, "Requested output 'HDMI-A-1' is not connected"},
      {"hdmi-a-1", true, "No output with the name 'hdmi-a-1' found"},
      {"HDMI-A-2", true, "No output with the name 'HDMI-A-2' found"},
      {nullptr, false, "No connected display connector found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("TARNO_DRM_OUTPUT", c.value, 1);
    else unsetenv("TARNO_DRM_OUTPUT");
    auto output = DrmOutput::make_from_drm_device(two_outputs({make_mode(640, 480, 60)}, c.hdmi_connected), true);
    if (c.expected_error == nullptr) {
      ASSERT_TRUE(output) << output.error().to_string();
      EXPECT_EQ(connector_name(output->connector()), "HDMI-A-1");
      // CRTC 41 is the only one the encoder's mask allows.
      EXPECT_EQ(output->crtc(), 41u);
    } else {
      ASSERT_FALSE(output);
      EXPECT_EQ(output.error().to_string(), c.expected_error);
    }
  }
}

TEST_F(DrmOutputTest, ALeaseIgnoresTheOutputVariable) {
  // DP-1 exists but is disconnected, so obeying the variable would fail. The opener's function
  // fails too, which leaves the leased device as the only way to succeed.
  setenv("TARNO_DRM_OUTPUT", "DP-1", 1);
  DeviceOpener opener{[](const std::string&) -> tl::expected<SharedFd, PlatformError> { return tl::unexpected(PlatformError("unused")); },
                      SharedFd(two_outputs({make_mode(640, 480, 60)}))};
  auto output = DrmOutput::make(opener);
  ASSERT_TRUE(output) << output.error().to_string();
  EXPECT_EQ(connector_name(output->connector()), "HDMI-A-1");
}

TEST_F(DrmOutputTest, ListRequestsPrintAndEndWithStatusOne) {
  // Upper case is accepted for the list request, unlike for output names. Listing ends the
  // process, so it runs in a child, and the parentheses are escaped because the expected output is
  // a regular expression.
  setenv("TARNO_DRM_OUTPUT", "LIST", 1);
  EXPECT_EXIT((void)DrmOutput::make_from_drm_device(two_outputs({make_mode(640, 480, 60)}), true),
              ::testing::ExitedWithCode(1),
              "\nDRM Output List Requested:\nDP-1 \\(connected: false\\)\nHDMI-A-1 \\(connected: true\\)\nPlease select an "
              "output with the TARNO_DRM_OUTPUT environment variable and re-run the program.\n");
  // Left set, it would print the output list and exit before the modes were listed.
  unsetenv("TARNO_DRM_OUTPUT");
  setenv("TARNO_DRM_MODE", "list", 1);
  EXPECT_EXIT((void)DrmOutput::make_from_drm_device(two_outputs({make_mode(640, 480, 60), make_mode(800, 600, 75)}), true),
              ::testing::ExitedWithCode(1),
              "DRM Mode List Requested:\nIndex: 0 Width: 640 Height: 480 Refresh Rate: 60\nIndex: 1 Width: 800 Height: 600 "
              "Refresh Rate: 75\n");
}

TEST_F(DrmOutputTest, TheCrtcAlreadyDrivingTheConnectorGivesItsModeWhenThereIsNoOther) {
  // The connector offers no modes of its own, and CRTC 40 lies outside the encoder's mask of 0b10.
  // It is still chosen, because the connector's current encoder already uses it.
  auto device = two_outputs({});
  device->connectors[21].encoder_id = 30;
  device->encoders[30].crtc_id = 40;
  device->crtcs[40].mode = make_mode(1024, 768, 60);
  auto output = DrmOutput::make_from_drm_device(device, true);
  ASSERT_TRUE(output) << output.error().to_string();
  EXPECT_EQ(output->crtc(), 40u);
  EXPECT_EQ(output->width(), 1024u);

  // The CRTC is still attached but has no mode to lend, so the mode search comes up empty.
  device->crtcs[40].mode.reset();
  auto without = DrmOutput::make_from_drm_device(device, true);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().to_string(), "No preferred or non-zero size display mode found");

  // The connector still names its encoder, but 0 means that encoder drives nothing, so the lookup
  // itself fails.
  device->encoders[30].crtc_id = 0;
  auto no_crtc = DrmOutput::make_from_drm_device(device, true);
  ASSERT_FALSE(no_crtc);
  EXPECT_EQ(no_crtc.error().to_string(), "no crtc for encoder");
}

TEST_F(DrmOutputTest, AnEncoderWithoutUsableCrtcsIsReported) {
  auto device = two_outputs({make_mode(640, 480, 60)});
  // An empty mask, with no encoder currently attached to the connector, leaves no CRTC to pick.
  device->encoders[30].possible_crtcs = 0;
  auto output = DrmOutput::make_from_drm_device(device, true);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().to_string(), "Could not find any crtc for any encoder connected to output HDMI-A-1");
}

TEST_F(DrmOutputTest, TheFirstFrameSetsTheModeAndLaterOnesFlip) {
  auto device = two_outputs({make_mode(640, 480, 60)});
  auto output = DrmOutput::make_from_drm_device(device, true);
  ASSERT_TRUE(output);
  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
  // Weak pointers show when the output lets go of the objects passed to post().
  std::weak_ptr<int> first_weak = first, second_weak = second;

  ASSERT_TRUE(output->post(7, std::move(first)));
  // Setting the mode leaves no flip to wait for, so the first object is released at once.
  EXPECT_TRUE(first_weak.expired());
  // Returns without asking the device, as no flip is pending: the log at the end has a single
  // "wait".
  output->wait_for_page_flip();
  ASSERT_TRUE(output->post(8, std::move(second)));
  EXPECT_TRUE(std::holds_alternative<DrmOutput::FlipPending>(output->page_flip_state()));
  EXPECT_FALSE(second_weak.expired());

  // The vblank event comes first and must be passed over. The completed flip is what releases the
  // second object.
  device->queue_events({DRM_EVENT_VBLANK, DRM_EVENT_FLIP_COMPLETE});
  output->wait_for_page_flip();
  EXPECT_TRUE(std::holds_alternative<DrmOutput::FlipCompleted>(output->page_flip_state()));
  EXPECT_TRUE(second_weak.expired());
  EXPECT_THAT(device->calls, ElementsAre("set_crtc 41 7 21 640x480", "page_flip 41 8", "wait"));
}

TEST_F(DrmOutputTest, AFlipWhoseEventNeverComesIsGivenUpOn) {
  auto device = two_outputs({make_mode(640, 480, 60)});
  auto output = DrmOutput::make_from_drm_device(device, true);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->post(7, {}));
  ASSERT_TRUE(output->post(8, std::make_shared<int>(0)));
  // No events are queued, so the wait ends without one. The flip then counts as completed, or the
  // output could not take another frame.
  output->wait_for_page_flip();
  EXPECT_TRUE(std::holds_alternative<DrmOutput::FlipCompleted>(output->page_flip_state()));
  ASSERT_TRUE(output->post(9, {}));
  EXPECT_EQ(device->calls.back(), "page_flip 41 9");
}

TEST_F(DrmOutputTest, AFailedShowKeepsTheState) {
  auto device = two_outputs({make_mode(640, 480, 60)});
  auto output = DrmOutput::make_from_drm_device(device, true);
  ASSERT_TRUE(output);
  device->fail_show = true;
  const auto result = output->post(7, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Error presenting framebuffer on screen: Device or resource busy");
  // Nothing reached the screen, so the output must not count a frame as posted.
  EXPECT_TRUE(std::holds_alternative<DrmOutput::NothingPosted>(output->page_flip_state()));
}

TEST(DrmOutputRefresh, ComesFromTheTimingsWhenThereAreAny) {
  // 148500 kHz over 2000 * 1000 pixels a frame gives 74.25 frames a second, or 74250 mHz. With no
  // clock, the 60 of vrefresh is scaled to 60000.
  EXPECT_EQ(refresh_millihertz(make_mode(1920, 1080, 60, false, 148500)), 74250u);
  EXPECT_EQ(refresh_millihertz(make_mode(1920, 1080, 60)), 60000u);
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::drmoutput
