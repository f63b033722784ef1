/*
 * Checks how the backend is configured from builder calls and environment variables, and how a
 * renderer is picked. The builder tests run build() and compare the exact error text or the state
 * of a descriptor, while the factory tests look up renderers by name and call them with an opener
 * that fails. The chain tests pass hand-made entries to try_renderers to see where it stops and
 * what it reports. The environment belongs to the whole process, so tests that set variables use
 * the fixture that clears and restores them.
 */
#include "backends/linuxkms/backend_builder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backends/linuxkms/drmoutput/drm_lease.h"
#include "backends/linuxkms/renderer/renderer_chain.h"
#include "core/testing/test_platform.h"

namespace i_tarno_backend_linuxkms {
namespace {

using i_tarno_core::context::PlatformError;
using renderer::ChainEntry;
using renderer::RendererResult;

// Every variable the builder and window creation read, unset for the test and put back.
class Builder : public ::testing::Test {
 protected:
  static constexpr const char* variables[] = {"TARNO_DRM_LEASE_FD", "TARNO_DRM_LEASE_NAME", "TARNO_KMS_ROTATION"};
  void SetUp() override {
    for (const char* name : variables) {
      // The value is copied into a std::string before the unsetenv, as the pointer from getenv
      // need not stay valid after it. A variable that was not set is not saved.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // All are unset first, so a variable that only the test had set does not outlive it; the saved
    // ones are then put back.
    for (const char* name : variables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // Takes the builder by value because build() consumes it. An empty result means the build
  // succeeded, and the backend it made is destroyed before this returns.
  static std::string build_error(BackendBuilder builder) {
    auto built = std::move(builder).build();
    return built ? "" : built.error().to_string();
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Builder, ALeaseByNameIsRefusedUnlessADescriptorIsGiven) {
  setenv("TARNO_DRM_LEASE_NAME", "card\"0", 1);
  EXPECT_EQ(build_error(BackendBuilder()),
            "TARNO_DRM_LEASE_NAME is set to \"card\\\"0\" but this build has no drm-lease-manager support: enable the "
            "backend-linuxkms-libdlmclient feature and have libdlmclient installed when building");
  // The name is still set here, yet the error is about the descriptor: a given descriptor variable
  // is looked at first, and the name is then not complained about.
  setenv("TARNO_DRM_LEASE_FD", "x", 1);
  EXPECT_EQ(build_error(BackendBuilder()), "TARNO_DRM_LEASE_FD \"x\" is not a file descriptor number");
}

TEST_F(Builder, AGivenLeaseIsMadeBlockingAndABadOneFailsTheBuild) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC), 0);
  BackendBuilder builder;
  // The read end of a pipe serves as the lease: a descriptor handed to the builder directly need
  // not be a DRM device.
  builder.with_drm_lease_fd(pipe_ends[0]);
  ASSERT_TRUE(std::move(builder).build());
  // The backend is gone with the builder's result: the lease was closed with it.
  EXPECT_EQ(fcntl(pipe_ends[0], F_GETFL), -1);
  close(pipe_ends[1]);

  BackendBuilder closed;
  // The number was closed along with the backend above and nothing has been opened since, so
  // reading its flags fails.
  closed.with_drm_lease_fd(pipe_ends[0]);
  EXPECT_EQ(build_error(std::move(closed)), "Error getting file descriptor flags: Bad file descriptor");

  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC), 0);
  // Called directly, so that the flags can be read while the lease is still held; the builder test
  // above sees it only after it is closed.
  auto lease = drmoutput::drm_lease_from_descriptor(pipe_ends[0]);
  ASSERT_TRUE(lease);
  EXPECT_EQ(fcntl(pipe_ends[0], F_GETFL) & O_NONBLOCK, 0);
  lease->reset();
  // Only the write end is closed by hand, as the read end belonged to the lease.
  close(pipe_ends[1]);
}

TEST_F(Builder, RendererNamesAreExactAndAnUnknownOneWarnsAndTakesTheChain) {
  // An absent name takes the default chain silently, but an empty one counts as unrecognized and
  // warns.
  const struct {
    std::optional<std::string> name;
    renderer::RendererFactory factory;
    bool warns;
  } cases[] = {
      {std::nullopt, renderer::try_skia_then_glcanvas_then_software, false},
      {"glcanvas", renderer::glcanvas_renderer, false},
      {"software", renderer::software_renderer, false},
      {"GLCANVAS", renderer::try_skia_then_glcanvas_then_software, true},
      {"", renderer::try_skia_then_glcanvas_then_software, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(renderer::factory_for_name(c.name), c.factory);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // The name is dereferenced only in rows that warn, and the row without a name does not.
    EXPECT_EQ(warning, c.warns ? "tarno linuxkms backend: unrecognized renderer " + *c.name + ", falling back default\n" : "");
  }
  // The warning comes before the lease is looked at.
  setenv("TARNO_DRM_LEASE_FD", "-1", 1);
  ::testing::internal::CaptureStderr();
  BackendBuilder builder;
  builder.with_renderer_name("Software");
  // The build fails on the lease, and the warning captured below shows that the name had been
  // resolved by then.
  EXPECT_EQ(build_error(std::move(builder)), "TARNO_DRM_LEASE_FD \"-1\" is not a file descriptor number");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tarno linuxkms backend: unrecognized renderer Software, falling back default\n");
}

TEST_F(Builder, ANamedSkiaRendererLeadsWithItsRefusalAndFallsBackAlongTheChain) {
  // No device opens, so every renderer of the chain fails and says why.
  const drmoutput::DeviceOpener opener{[](const std::string& path) -> tl::expected<drmoutput::SharedFd, PlatformError> {
    return tl::unexpected(PlatformError("no device " + path));
  }, std::nullopt};
  // A graphics API that does not fit the named renderer is reported ahead of the renderer being
  // unavailable, as the second and fourth rows show.
  const struct {
    const char* name;
    std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> api;
    const char* first;
  } cases[] = {
      {"skia-opengl", std::nullopt, "The Skia renderer is not available in this build"},
      {"skia-opengl", i_tarno_core::graphics::VulkanApi{}, "Vulkan rendering is not supported with an OpenGL renderer"},
      {"skia-software", std::nullopt, "The Skia renderer is not available in this build"},
      {"skia-software", i_tarno_core::graphics::RequestedOpenGLVersion{},
       "The Skia software renderer doesn't support a graphics API selection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const renderer::RendererFactory factory = renderer::factory_for_name(std::string(c.name));
    // A named Skia renderer must not resolve to the bare entry, which would fail without trying
    // the others.
    EXPECT_NE(factory, renderer::skia_renderer);
    auto made = factory(opener, c.api);
    ASSERT_FALSE(made);
    const std::string text = made.error().to_string();
    // rfind with position 0 tests for a prefix. The reasons given by GLCanvas and Software are
    // left open, and only their headings are checked.
    EXPECT_EQ(text.rfind(std::string("Could not initialize any renderer for LinuxKMS backend.\nError from Skia renderer: ") +
                             c.first + "\nError from GLCanvas renderer: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nError from Software renderer: "), std::string::npos) << text;
    // The chain's last entry has an empty name, so its message stands without an "Error from"
    // heading.
    EXPECT_TRUE(text.ends_with("\nNo renderers configured.")) << text;
  }
}

TEST_F(Builder, AnUnparsableRotationFailsWindowCreation) {
  i_tarno_core::testing::on_fresh_thread([] {
    i_tarno_core::context::test_hooks::reset_event_loop_proxy();
    auto built = BackendBuilder().build();
    ASSERT_TRUE(built);
    // The raw pointer is taken before set_platform receives the owning one, as *built is moved
    // from after that.
    poll_backend::Backend* backend = built->get();
    ASSERT_TRUE(i_tarno_core::context::set_platform(std::move(*built)));
    // Set after build() has succeeded, so the failure can come only from window creation. 45 is a
    // valid number but not one of the four angles, which selects the second of the two rotation
    // messages.
    setenv("TARNO_KMS_ROTATION", "45", 1);
    auto window = backend->create_window_adapter();
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().to_string(),
              "Failed to parse TARNO_KMS_ROTATION: Invalid value for rotation. Must be one of 0, 90, 180, or 270");
    EXPECT_FALSE(backend->window());
  });
}

RendererResult fails_with_busy(const drmoutput::DeviceOpener&, const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&) {
  return tl::unexpected(PlatformError("device busy"));
}
// ADD_FAILURE records the failure and carries on, so the function can still return a value; a
// fatal assertion needs a void function.
RendererResult never_called(const drmoutput::DeviceOpener&, const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&) {
  ADD_FAILURE() << "the chain went on after a renderer was made";
  return tl::unexpected(PlatformError("no"));
}

// The smallest renderer the chain can return. Its 4x3 size is what identifies it, and asking for
// its core renderer ends the process.
class MadeRenderer final : public fullscreenwindowadapter::FullscreenRenderer {
 public:
  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { std::abort(); }
  tl::expected<bool, PlatformError> render_and_present(i_tarno_renderer_software::RenderingRotation) override { return false; }
  i_tarno_core::item_rendering::PhysicalSize size() override { return {4, 3}; }
};
RendererResult makes_one(const drmoutput::DeviceOpener&, const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&) {
  return std::make_unique<MadeRenderer>();
}

TEST(RendererChain, TheFirstRendererMadeIsKeptAndTheSkiaEntryFailsOnward) {
  // The real Skia entry and the busy one must be passed over, the third must succeed, and the
  // fourth must not be reached.
  const ChainEntry chain[] = {{"Skia", renderer::skia_renderer}, {"GLCanvas", fails_with_busy}, {"Software", makes_one},
                              {"", never_called}};
  auto made = renderer::try_renderers(chain, {}, std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->size().width, 4u);
}

TEST(RendererChain, WhenEveryRendererFailsEachFailureIsReported) {
  // A copy, so that two factories can be replaced while the Skia entry and the nameless last one
  // stay real.
  std::vector<ChainEntry> chain(renderer::default_chain().begin(), renderer::default_chain().end());
  // Fatal on a mismatch, because the lines below index up to 3.
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0].name, "Skia");
  EXPECT_EQ(chain[1].name, "GLCanvas");
  EXPECT_EQ(chain[2].name, "Software");
  EXPECT_EQ(chain[3].name, "");
  chain[1].factory = fails_with_busy;
  chain[2].factory = fails_with_busy;
  auto made = renderer::try_renderers(chain, {}, std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(),
            "Could not initialize any renderer for LinuxKMS backend.\n"
            "Error from Skia renderer: The Skia renderer is not available in this build\n"
            "Error from GLCanvas renderer: device busy\n"
            "Error from Software renderer: device busy\n"
            "No renderers configured.");
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms
