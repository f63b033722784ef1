// The GL canvas glue on the real X server: Mesa's OpenGL over EGL on an SDL window.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <epoxy/egl.h>

#include "backends/desktop/gl_glue.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/gl_scene.h"
#include "core/items/simple_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using core::graphics::RequestedOpenGLVersion;

// The expected results depend on order: {false, 0} and {true, 4} give index 1 whichever comes
// first. They match a walk from left to right in which a later entry replaces the held one if it
// adds transparency or has fewer samples. In the fourth case the held index goes 0, 1, 2 and then
// 3, since one sample is fewer than eight. Equal entries keep the first, and an empty list gives
// no choice.
TEST(GLConfigChoice, TransparencyWinsThenFewerSamplesAndAmongEqualsTheFirst) {
  struct Case {
    std::vector<GLConfigTraits> configs;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {{{false, 0}, {true, 4}}, 1},
      {{{true, 4}, {false, 0}}, 1},
      {{{true, 2}, {true, 2}}, 0},
      {{{false, 4}, {false, 2}, {true, 8}, {false, 1}}, 3},
      {{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(choose_gl_config(cases[i].configs), cases[i].chosen) << "case " << i;
}

// The backend with the GL canvas glue, for `body` on a fresh thread; skipped when the
// server offers no OpenGL through EGL.
// Mesa unloads its driver when the last display goes; kept loaded, what it keeps for the
// process is attributed to it in the leak report.
void keep_mesa_loaded() {
  // The initializer of a static local runs once per process, so repeated calls load nothing again.
  // The handles are dropped on purpose: RTLD_NODELETE keeps a library mapped without them, and one
  // that cannot be opened is passed over.
  static const bool kept = [] {
    for (const char* library : {"libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)kept;
}

// Works like with_desktop, but picks the GL canvas renderer and passes on the requested API. A
// failed assertion in here or in `body` leaves only the lambda it stands in, so the caller carries
// on after this call and has to check for itself whatever `body` was to fill in.
void with_gl_desktop(const std::function<void(Backend&)>& body,
                     std::optional<core::graphics::RequestedGraphicsAPI> api = std::nullopt) {
  // The final 0 means do not overwrite, so a value already in the environment stands. It is set
  // before the backend is built because Mesa has to find it when it picks a driver.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  keep_mesa_loaded();
  core::testing::use_test_fonts();
  core::testing::on_fresh_thread([&] {
    core::context::test_hooks::reset_event_loop_proxy();
    BackendBuilder builder;
    builder.with_renderer_name("glcanvas");
    builder.with_graphics_api(api);
    auto backend = std::move(builder).build();
    ASSERT_TRUE(backend) << backend.error().to_string();
    // The reference is taken before the backend is moved into the platform, since `*backend` can
    // no longer be used to reach it afterwards.
    Backend& installed = **backend;
    ASSERT_TRUE(core::context::set_platform(std::move(*backend)));
    body(installed);
  });
}

constexpr unsigned width = 64, height = 48;

// Copies exactly 64 × 48 × 4 = 12288 bytes without asking the snapshot for its size, so the
// adapter must show a window of the dimensions above. On an error the test is marked failed and an
// empty vector is returned.
std::vector<std::uint8_t> snapshot_of(DesktopWindowAdapter& adapter) {
  auto snapshot = adapter.renderer().take_snapshot();
  EXPECT_TRUE(snapshot) << snapshot.error().to_string();
  if (!snapshot) return {};
  return std::vector<std::uint8_t>(snapshot->pixels.get(), snapshot->pixels.get() + std::size_t{width} * height * 4);
}

// How many pixels differ beyond the tolerance.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t off = 0;
  // Only pixels present in both pictures are compared. A missing or short picture therefore adds
  // no differences, which is why the tests check the sizes or emptiness separately.
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int d = 0;
    // A pixel is judged by its largest difference in red, green or blue; alpha is left out. (20,
    // 40, 60) against (23, 40, 58) gives 3, and a difference equal to the tolerance still counts
    // as a match.
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a[i + c]} - int{b[i + c]}));
    if (d > tolerance) ++off;
  }
  return off;
}

using GLGlue = OnXServer;

TEST_F(GLGlue, AComponentDrawnThroughOpenGLShowsTheSoftwareRenderersPicture) {
  std::vector<std::uint8_t> software;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, width, height, add_scene);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    software = snapshot_of(*shown.adapter);
  });
  // A failure inside the software run ends only its lambda, so this stops the test before it
  // compares against an empty reference.
  ASSERT_FALSE(software.empty());
  with_gl_desktop([&](Backend& backend) {
    ShownWindow shown(backend, width, height, add_scene);
    auto* glue = dynamic_cast<GLContextCanvasRenderer*>(&shown.adapter->glue());
    ASSERT_NE(glue, nullptr) << "the renderer name \"glcanvas\" did not choose the GL canvas glue";
    // This waits for the native window and its X id, not for a frame; the canvas must exist by
    // then.
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() && shown.x_window() != 0; }));
    ASSERT_TRUE(glue->gl_canvas().canvas()) << "resume made no canvas";
    EXPECT_EQ(glue->context_api(), "OpenGL ES");
    std::vector<std::uint8_t> screen;
    // The server shows the frame once the window is mapped, exposed and drawn.
    pump_until(backend, [&] {
      screen = XServer::get()->screenshot(shown.x_window(), width, height);
      return differing(screen, software) <= edge_share * width * height;
    });
    // The wait's result is ignored, so a timeout ends up here with the last screenshot. The size
    // comes first because `differing` does not notice missing pixels.
    ASSERT_EQ(screen.size(), software.size());
    EXPECT_LE(differing(screen, software), edge_share * width * height)
        << "the X server shows another picture than the software renderer draws";
    // The software picture was compared above; this sets the window against what the GL renderer
    // reads back itself, so a mistake in presenting can be told from one in drawing.
    EXPECT_LE(differing(screen, snapshot_of(*shown.adapter)), edge_share * width * height)
        << "the window and the GL renderer's own snapshot disagree";
    // A drawn frame never asks for another at once.
    const std::uint64_t frames = glue->presented_frames();
    EXPECT_GT(frames, 0u);
    // Two answers are packed into the result: `again` tells whether rendering succeeded, `*again`
    // whether another frame is wanted. No events are pumped between the two counter readings, so
    // the counter must rise by exactly one.
    auto again = glue->render(shown.adapter->window());
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_FALSE(*again);
    EXPECT_EQ(glue->presented_frames(), frames + 1);
  });
}

TEST_F(GLGlue, TheContextIsTheRequestedOneOrTheLibrarysDefaultWhenTheDriverRefusesIt) {
  struct Case {
    std::optional<core::graphics::RequestedGraphicsAPI> api;
    const char* context_api;
  };
  // Only the API family is compared, not the version: the 9.0 request passes because the fallback
  // context is OpenGL ES as well.
  const Case cases[] = {
      {std::nullopt, "OpenGL ES"},
      {RequestedOpenGLVersion{RequestedOpenGLVersion::Kind::opengles, std::pair<std::uint8_t, std::uint8_t>{3, 0}},
       "OpenGL ES"},
      // No driver has OpenGL ES 9: the second attempt takes what the library chooses.
      {RequestedOpenGLVersion{RequestedOpenGLVersion::Kind::opengles, std::pair<std::uint8_t, std::uint8_t>{9, 0}},
       "OpenGL ES"},
      // Desktop OpenGL: the driver's compatibility profile, and a core profile.
      {RequestedOpenGLVersion{RequestedOpenGLVersion::Kind::opengl, std::nullopt}, "OpenGL"},
      {RequestedOpenGLVersion{RequestedOpenGLVersion::Kind::opengl, std::pair<std::uint8_t, std::uint8_t>{3, 2}},
       "OpenGL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api ? core::graphics::debug_string(*c.api) : "none");
    with_gl_desktop(
        [&](Backend& backend) {
          auto created = backend.create_window_adapter();
          ASSERT_TRUE(created) << created.error().to_string();
          auto adapter = std::static_pointer_cast<DesktopWindowAdapter>(*created);
          // The reference form of the cast throws if another glue was chosen, where the pointer
          // form would give null.
          auto& glue = dynamic_cast<GLContextCanvasRenderer&>(adapter->glue());
          // The glue is driven directly here, without a component or a shown window, so that
          // resume and suspend can be checked on their own.
          auto window = glue.resume(backend.shared()->video, WindowAttributes{}, adapter);
          ASSERT_TRUE(window) << window.error().to_string();
          EXPECT_EQ(glue.context_api(), c.context_api);
          EXPECT_TRUE(glue.gl_canvas().canvas());
          ASSERT_TRUE(glue.suspend());
          EXPECT_FALSE(glue.gl_canvas().canvas()) << "suspend keeps the canvas";
          // `window` holds the one reference that may remain. A count of 2 would mean that
          // something besides this test still keeps the native window alive after suspend.
          EXPECT_EQ(window->use_count(), 1) << "the suspended glue still holds the native window";
        },
        c.api);
  }
}

// The canvas's shaders are built for the desktop OpenGL context the application asks for.
TEST_F(GLGlue, ADesktopOpenGLContextShowsTheSoftwareRenderersPicture) {
  std::vector<std::uint8_t> software;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, width, height, add_scene);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    software = snapshot_of(*shown.adapter);
  });
  ASSERT_FALSE(software.empty());
  // Version 3.2 asks for a core profile, which lacks the old fixed-function features, so shaders
  // written for OpenGL ES or a compatibility context may not compile in it.
  const RequestedOpenGLVersion core_profile{RequestedOpenGLVersion::Kind::opengl,
                                            std::pair<std::uint8_t, std::uint8_t>{3, 2}};
  with_gl_desktop(
      [&](Backend& backend) {
        ShownWindow shown(backend, width, height, add_scene);
        auto& glue = dynamic_cast<GLContextCanvasRenderer&>(shown.adapter->glue());
        ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() && shown.x_window() != 0; }));
        ASSERT_TRUE(glue.gl_canvas().canvas()) << "resume made no canvas";
        EXPECT_EQ(glue.context_api(), "OpenGL");
        std::vector<std::uint8_t> screen;
        pump_until(backend, [&] {
          screen = XServer::get()->screenshot(shown.x_window(), width, height);
          return differing(screen, software) <= edge_share * width * height;
        });
        ASSERT_EQ(screen.size(), software.size());
        EXPECT_LE(differing(screen, software), edge_share * width * height)
            << "the X server shows another picture than the software renderer draws";
      },
      core_profile);
}

// A window resized right after it appears, by the program (as the preview fits its window
// to the design it shows first) before or after its first frame, or by the user through
// the server, shows the new size whole: the background reaches its far corner there.
TEST_F(GLGlue, AWindowResizedAsItAppearsShowsItsNewSizeWhole) {
  // Both dimensions exceed the initial 64 × 48, so the corner examined below lies outside anything
  // drawn at the old size.
  constexpr unsigned wide = 160, high = 120;
  enum class By { program_before_first_frame, program_after_first_frame, server };
  for (const By by : {By::program_before_first_frame, By::program_after_first_frame, By::server}) {
    // Every round builds a new backend and window, which makes twelve separate starts over the
    // three cases.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(::testing::Message() << "case " << static_cast<int>(by) << ", round " << round);
      with_gl_desktop([&](Backend& backend) {
        ShownWindow shown(backend, width, height, add_scene);
        // In the first case no events are pumped between showing the window and resizing it, so
        // the new size is set before the loop has run.
        if (by != By::program_before_first_frame) {
          ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
        }
        if (by == By::server) {
          // The request goes over the test's own X connection, so the backend learns of it only
          // from the server's events. Xlib buffers requests, hence the flush.
          XResizeWindow(XServer::get()->display(), shown.x_window(), wide, high);
          XFlush(XServer::get()->display());
        } else {
          shown.adapter->set_size(core::LogicalSize{float{wide}, float{high}});
        }
        std::vector<std::uint8_t> screen;
        const bool whole = pump_until(backend, [&] {
          if (!shown.on_screen() || shown.x_window() == 0) return false;
          XWindowAttributes attributes{};
          XSync(XServer::get()->display(), False);
          // The server's own idea of the size is checked before a screenshot is taken, so 160 ×
          // 120 pixels are not requested from a window that is still smaller.
          if (!XGetWindowAttributes(XServer::get()->display(), shown.x_window(), &attributes) ||
              attributes.width < int{wide} || attributes.height < int{high})
            return false;
          screen = XServer::get()->screenshot(shown.x_window(), wide, high);
          if (screen.size() < std::size_t{wide} * high * 4) return false;
          // The sample sits two pixels in from the far edges, at column 158 of row 118: (118 × 160
          // + 158) × 4 = byte 76152 of 76800. The values compared next are the background colour
          // that ShownWindow sets.
          const std::uint8_t* corner = &screen[(std::size_t{high - 2} * wide + wide - 2) * 4];
          return std::abs(corner[0] - 20) <= tolerance && std::abs(corner[1] - 40) <= tolerance &&
                 std::abs(corner[2] - 60) <= tolerance;
        }, 3000ms);
        EXPECT_TRUE(whole) << "the far corner of the resized window is not the background";
      });
    }
  }
}

TEST_F(GLGlue, NoMatchingConfigurationIsAnErrorAndLeavesNoWindow) {
  with_gl_desktop([](Backend& backend) {
    auto created = backend.create_window_adapter();
    ASSERT_TRUE(created) << created.error().to_string();
    auto adapter = std::static_pointer_cast<DesktopWindowAdapter>(*created);
    auto& glue = dynamic_cast<GLContextCanvasRenderer&>(adapter->glue());
    Display* display = XServer::get()->display();
    // Counts the direct children of the root window. Xlib allocates the list, so it is freed here,
    // and it stays null when there are none.
    auto windows = [&] {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      XSync(display, False);
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
      if (children) XFree(children);
      return count;
    };
    // Taken after the adapter is created, so only windows left by the failed resume should change
    // the count.
    const unsigned before = windows();
    // No configuration lives on an overlay plane this deep.
    test_hooks::set_gl_config_extra({EGL_LEVEL, 7});
    auto failed = glue.resume(backend.shared()->video, WindowAttributes{}, adapter);
    // The hook is cleared before any assertion, because a failing ASSERT returns at once and would
    // leave the impossible requirement in place for later tests.
    test_hooks::set_gl_config_extra({});
    ASSERT_FALSE(failed);
    // The message is matched in two pieces, which leaves the display details between them open.
    EXPECT_NE(failed.error().to_string().find("Error creating OpenGL display (X11 display"), std::string::npos)
        << failed.error().to_string();
    EXPECT_NE(failed.error().to_string().find(
                  ") with the GL context library: Could not find any matching GL configuration"),
              std::string::npos)
        << failed.error().to_string();
    EXPECT_EQ(windows(), before) << "a failed resume left a native window";
    // The glue stays usable.
    auto window = glue.resume(backend.shared()->video, WindowAttributes{}, adapter);
    // The same glue and adapter are used again with the extra requirement gone, so this fails if
    // the earlier error left the glue in a half-resumed state.
    ASSERT_TRUE(window) << window.error().to_string();
    ASSERT_TRUE(glue.suspend());
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
