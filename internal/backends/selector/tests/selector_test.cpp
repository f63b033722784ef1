/*
 * Checks how backend names are split, how settings and environment text combine, and which
 * failures fall back to another backend. The parsing and `resolve` tests are pure, while the
 * creation tests change environment variables and the shared console builder slot, then put them
 * back. Those that touch a thread's platform run on a fresh thread, so that the platform they
 * install does not reach other tests.
 */
#include "backends/selector/selector.h"

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/linuxkms/poll_backend/poll_backend.h"

#include "core/testing/test_platform.h"

namespace i_tarno_backend_selector {
namespace {

TEST(BackendEnvVar, SplitsAtTheFirstDashOrTakesAShorthand) {
  struct Case {
    std::string_view value, backend, renderer;
  };
  // The last rows cover the dash: a shorthand is not expanded once a dash is present, either side
  // may be empty, and later dashes stay in the renderer. "other" passes through unchanged for the
  // caller to judge.
  const Case cases[] = {
      {"", "", ""},
      {"sw", "desktop", "software"},
      {"software", "desktop", "software"},
      {"gl", "desktop", ""},
      {"glcanvas", "desktop", "glcanvas"},
      {"skia", "desktop", "skia"},
      {"gpuvector", "desktop", "gpuvector"},
      {"desktop", "desktop", ""},
      {"linuxkms", "linuxkms", ""},
      {"qt", "qt", ""},
      {"desktop-skia", "desktop", "skia"},
      {"skia-opengl", "skia", "opengl"},
      {"desktop-", "desktop", ""},
      {"-software", "", "software"},
      {"desktop-skia-software", "desktop", "skia-software"},
      {"other", "other", ""},
  };
  for (const Case& c : cases) {
    const auto [backend, renderer] = parse_backend_env_var(c.value);
    // The value is streamed so that a failure names its row.
    EXPECT_EQ(backend, c.backend) << c.value;
    EXPECT_EQ(renderer, c.renderer) << c.value;
  }
}

TEST(BackendSelector, SettingsGivenAreNeverOverriddenAndEmptyPartsFillNothing) {
  EXPECT_EQ(BackendSelector().resolve(""), (std::pair<std::string, std::optional<std::string>>{"desktop", std::nullopt}));
  EXPECT_EQ(BackendSelector().resolve("sw"), (std::pair<std::string, std::optional<std::string>>{"desktop", "software"}));
  // An empty backend part counts as not given, so the default "desktop" is used while the renderer
  // is still taken.
  EXPECT_EQ(BackendSelector().resolve("-software"),
            (std::pair<std::string, std::optional<std::string>>{"desktop", "software"}));
  EXPECT_EQ(BackendSelector().renderer_name("glcanvas").resolve("linuxkms-software"),
            (std::pair<std::string, std::optional<std::string>>{"linuxkms", "glcanvas"}));
  // The renderer comes from the environment even though its backend, "skia", is overruled by the
  // setting.
  EXPECT_EQ(BackendSelector().backend_name("desktop").resolve("skia-opengl"),
            (std::pair<std::string, std::optional<std::string>>{"desktop", "opengl"}));
}

TEST(CreateBackend, NamedBackendsNeverFallBack) {
  auto headless = create_backend_for("headless");
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().to_string(),
            "headless backend is not available in this build; recompile the application with Tarno's \"mcp\" feature "
            "enabled");
  // A console backend that cannot be built is not replaced by another one.
  setenv("TARNO_DRM_LEASE_FD", "-1", 1);
  // The descriptor "-1" makes the built-in builder fail. Its message must arrive unwrapped; a run
  // through the chain would have put "Could not initialize backend." in front.
  auto kms = create_backend_for("linuxkms-software");
  // Cleared before the assertions, since a failing ASSERT leaves the test at once and the variable
  // would reach later tests.
  unsetenv("TARNO_DRM_LEASE_FD");
  ASSERT_FALSE(kms);
  EXPECT_EQ(kms.error().to_string(), "TARNO_DRM_LEASE_FD \"-1\" is not a file descriptor number");
}

TEST(CreateBackend, TheConsoleBackendIsBuiltByNameWithOrWithoutARenderer) {
  // Lease variables inherited from the shell would change what the builder does, so they are
  // removed first.
  unsetenv("TARNO_DRM_LEASE_FD");
  unsetenv("TARNO_DRM_LEASE_NAME");
  for (const char* value : {"linuxkms", "linuxkms-software", "linuxkms-glcanvas"}) {
    SCOPED_TRACE(value);
    auto kms = create_backend_for(value);
    ASSERT_TRUE(kms) << kms.error().to_string();
    // The cast shows that the concrete console backend was built, not merely some platform.
    EXPECT_NE(dynamic_cast<i_tarno_backend_linuxkms::poll_backend::Backend*>(kms->get()), nullptr);
  }
}

TEST(CreateBackend, TheRegisteredConsoleBackendGetsTheRenderer) {
  std::optional<std::string> renderer;
  // The lambda holds a reference to the local `renderer`, so it must not stay registered after
  // this test ends.
  register_kms_backend([&](std::optional<std::string> name, std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>)
                           -> tl::expected<std::unique_ptr<i_tarno_core::context::Platform>, i_tarno_core::context::PlatformError> {
    renderer = std::move(name);
    return tl::unexpected(i_tarno_core::context::PlatformError::other("no console here"));
  });
  auto kms = create_backend_for("linuxkms-software");
  ASSERT_FALSE(kms);
  EXPECT_EQ(kms.error().to_string(), "no console here");
  EXPECT_EQ(renderer, "software");
  // An empty function makes `build_kms` use the built-in builder again.
  register_kms_backend({});
}

TEST(CreateBackend, WithoutADisplayTheChainGoesOnToTheConsoleBackend) {
  // Unset is stored as nullopt, apart from a variable that was set to an empty string.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  bool console_tried = false;
  register_kms_backend([&](std::optional<std::string>, std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>)
                           -> tl::expected<std::unique_ptr<i_tarno_core::context::Platform>, i_tarno_core::context::PlatformError> {
    console_tried = true;
    return tl::unexpected(i_tarno_core::context::PlatformError::other("no console here"));
  });
  auto built = create_backend_for("");
  // The slot and the variables are restored ahead of the assertions, so a failed one leaves
  // nothing behind for the next test.
  register_kms_backend({});
  // Variables that were unset before need no action, as the loop above already removed them.
  for (const auto& [name, value] : saved)
    if (value) setenv(name, value->c_str(), 1);
  ASSERT_FALSE(built);
  EXPECT_TRUE(console_tried);
  // The full text fixes the order of the chain as well: Desktop is reported before LinuxKMS, and
  // the closing line comes last.
  EXPECT_EQ(built.error().to_string(),
            "Could not initialize backend.\n"
            "Error from Desktop backend: Error initializing desktop event loop: no display: neither an X11 display "
            "(DISPLAY) nor a Wayland display (WAYLAND_DISPLAY) can be reached\n"
            "Error from LinuxKMS backend: no console here\n"
            "No backends configured.");
}

TEST(BackendSelector, AThreadWithAPlatformGetsTheAlreadySetError) {
  // A platform belongs to a thread, so installing the test platform here does not make `select`
  // fail in other tests.
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    auto selected = BackendSelector().backend_name("desktop").select();
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().to_string(), "The Tarno platform was initialized in another thread");
  });
}

TEST(BackendSelector, AnUnknownBackendIsAnError) {
  i_tarno_core::testing::on_fresh_thread([] {
    for (const char* name : {"qt", "headless", "skia"}) {
      // Giving a renderer too keeps TARNO_BACKEND out of the result. One thread serves all three
      // names because a refused name installs nothing.
      auto selected = BackendSelector().backend_name(name).renderer_name("x").select();
      ASSERT_FALSE(selected);
      EXPECT_EQ(selected.error().to_string(), std::string(name) + " backend requested but it is not available");
    }
  });
}

}  // namespace
}  // namespace i_tarno_backend_selector
