// The Wayland-only paths on a real compositor: weston, nested in the tests' X server (its
// headless backend offers no seat, and the window library's video start-up needs one).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <X11/keysym.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/desktop/frame_throttle.h"
#include "core/items/text/text_input.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/nested_weston.h"
#include "helpers/testing/wait_limits.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

SuiteWeston& suite_weston() {
  static SuiteWeston compositor("tarno-wayland", {"--width=800", "--height=600"});
  return compositor;
}
NestedWeston& weston() { return *suite_weston(); }

// The window library talks to weston for the length of one test.
class OnWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { suite_weston().start(); }
  static void TearDownTestSuite() { suite_weston().end(); }
  void SetUp() override {
    if (!weston().started()) GTEST_SKIP() << "no Wayland compositor: " << weston().why();
    use_wayland(weston());
  }
  void TearDown() override { leave_wayland(); }
};

TEST_F(OnWayland, TheCompositorPacesRedrawsWhichPassAtOnce) {
  with_wayland_desktop("software", [](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 160, 100);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }, tarno_testing::event_limit));
    ASSERT_TRUE(dynamic_cast<DesktopBasedFrameThrottle*>(shown.adapter->frame_throttle()));
    pump_until(backend, [&] { return !shown.adapter->pending_redraw(); }, 1000ms);
    const std::size_t frames = shown.glue().presented_frames();
    shown.adapter->request_redraw();
    const auto& requests = backend.shared()->video->redraw_requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), shown.adapter->native_window()->id()), requests.end())
        << "no timer stands between the request and the native window";
    core::testing::ItemsTree::of(shown.tree).item<core::items::WindowItem>(shown.root).background.set(
        core::graphics::Color{200, 0, 0, 255});
    EXPECT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; }, tarno_testing::event_limit));
  });
}

TEST_F(OnWayland, AHiddenWindowHasNoNativeWindow) {
  with_wayland_desktop("software", [](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 120, 80);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }, tarno_testing::event_limit));
    ASSERT_TRUE(shown.adapter->window().hide());
    EXPECT_EQ(shown.adapter->native_window(), nullptr) << "hiding drops the native window on Wayland";
    pump_until(backend, [] { return false; }, 100ms);
    EXPECT_EQ(shown.adapter->native_window(), nullptr) << "the registry makes none for a hidden window";
    const std::size_t frames = shown.glue().presented_frames();
    ASSERT_TRUE(shown.adapter->window().show());
    ASSERT_TRUE(pump_until(
        backend, [&] { return shown.adapter->native_window() && shown.glue().presented_frames() > frames; },
        tarno_testing::event_limit));
    EXPECT_EQ(shown.adapter->size().width, 120u);
  });
}

TEST_F(OnWayland, KeysAloneCopyAndCutInAFreshWindow) {
  XServer& x = *XServer::get();
  const Window compositor = weston_x_window(x.display(), 800, 600);
  ASSERT_NE(compositor, 0u) << "weston's window is in the X server";
  x.focus(compositor);
  with_wayland_desktop("software", [&](Backend& backend) {
    std::uint32_t index = 0;
    ShownWindow shown(backend, 160, 40, [&](core::testing::ItemsTree& t) {
      index = t.add<core::items::TextInput>(0, {0, 0, 160, 40});
      core::items::TextInput& input = t.item<core::items::TextInput>(index);
      input.enabled.set(true);
      input.single_line.set(true);
      input.font_size.set(core::LogicalLength{14});
      input.text.set(core::string::SharedString("copied by keys"));
    });
    core::items::TextInput& input = core::testing::ItemsTree::of(shown.tree).item<core::items::TextInput>(index);
    shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, index), true,
                                                   core::items::FocusReason::programmatic);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }, tarno_testing::event_limit));
    SDL_Window* const window = shown.adapter->native_window()->sdl();
    auto focus_window = [&] {
      x.focus(compositor);
      return pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, tarno_testing::event_limit);
    };
    ASSERT_TRUE(focus_window()) << "the keyboard enters";
    auto chord = [&](KeySym key) {
      x.key(XK_Control_L, true);
      x.key(key, true);
      x.key(key, false);
      x.key(XK_Control_L, false);
      pump_until(backend, [] { return false; }, std::chrono::milliseconds(30));
    };
    chord(XK_a);
    chord(XK_c);
    // The keys pass through the X server and the compositor first: another client's paste
    // asks once the window has copied.
    EXPECT_TRUE(pump_until(
        backend,
        [&] { return backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard) == "copied by keys"; },
        tarno_testing::event_limit));
    EXPECT_EQ(other_client_paste(backend, weston().socket()), "copied by keys");
    // wl-paste took the focus for its read (weston has no clipboard for clients without
    // one): the window has it again before the keys that cut.
    ASSERT_TRUE(focus_window());
    chord(XK_a);
    chord(XK_x);
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get().as_str().empty(); }, tarno_testing::event_limit))
        << input.text.get().as_str();
    EXPECT_EQ(other_client_paste(backend, weston().socket()), "copied by keys");
  });
}

// Runs `argv` to its end; its exit status, or -1 when it cannot start.
int run_to_end(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OnWayland, TheClipboardOfAnotherClientIsPasted) {
  with_wayland_desktop("software", [](Backend& backend) {
    ShownWindow shown(backend, 120, 80);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }, tarno_testing::event_limit));
    // wl-copy leaves a process behind that serves the text until another client copies.
    // It writes the text itself: a read given up on a busy machine (the window library
    // waits only milliseconds) would end it with SIGPIPE, and the clipboard with it, so it
    // runs with SIGPIPE ignored and serves the next read.
    if (run_to_end({"sh", "-c", "command -v wl-copy >/dev/null"}) != 0)
      GTEST_SKIP() << "wl-copy is not installed (package wl-clipboard)";
    const int copied = run_to_end({"sh", "-c", "trap '' PIPE; exec wl-copy 'pasted from wl-copy'"});
    ASSERT_EQ(copied, 0);
    std::optional<std::string> text;
    EXPECT_TRUE(pump_until(backend, [&] {
      text = backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard);
      return text == "pasted from wl-copy";
    }, tarno_testing::event_limit)) << (text ? "\"" + *text + "\"" : "no text");
    // Copying out again ends wl-copy's server, and the preview's own text comes back.
    backend.set_clipboard_text("copied out", core::context::ClipboardKind::DefaultClipboard);
    EXPECT_TRUE(pump_until(backend, [&] {
      return backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard) == "copied out";
    }, tarno_testing::event_limit));
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
