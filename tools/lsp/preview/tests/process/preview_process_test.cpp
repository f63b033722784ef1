// The preview process as the server runs it: `tarno-lsp live-preview --remote-controlled`
// on a private X server with the software renderer, the server's messages written to its
// standard input, its messages read from its standard output, and the design it shows
// read back from the screen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/golden_picture.h"
#include "helpers/testing/wait_limits.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/preview_to_lsp.h"
// Last: the X headers define macros that the JSON headers' names would meet.
#include "backends/desktop/tests/x_server.h"

extern char** environ;

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_backend_desktop::testing::XServer;
using std::chrono::milliseconds;

const std::filesystem::path kGoldens = TARNO_PREVIEW_GOLDENS;

// The child with pipes on both standard streams; killed if the test leaves it running.
class PreviewChild {
 public:
  PreviewChild() {
    int input[2], output[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> texts{TARNO_LSP_EXECUTABLE, "live-preview", "--remote-controlled"};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    ::setenv("TARNO_BACKEND", "software", 1);
    EXPECT_EQ(::posix_spawn(&pid_, TARNO_LSP_EXECUTABLE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~PreviewChild() {
    close_input();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  void send(const protocol::LspToPreviewMessage& message) {
    auto text = protocol::to_json_text(message);
    ASSERT_TRUE(text);
    *text += "\n";
    ASSERT_EQ(::write(input_, text->data(), text->size()), static_cast<ssize_t>(text->size()));
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The next message on the child's output; none when none came within `limit`.
  std::optional<protocol::PreviewToLspMessage> next(milliseconds limit = tarno_testing::event_limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto at = pending_.find('\n'); at != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        auto message = protocol::preview_to_lsp_from_json_text(line);
        EXPECT_TRUE(message) << line;
        if (message) return std::move(*message);
        continue;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The messages until one of `name`, which is returned.
  std::optional<protocol::PreviewToLspMessage> until(std::string_view name,
                                                     milliseconds limit = tarno_testing::event_limit) {
    while (auto message = next(limit)) {
      if (protocol::message_name(*message) == name) return message;
    }
    return std::nullopt;
  }

  // The exit status; none when the child did not end within `limit`.
  std::optional<int> wait(milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool waited_ = false;
  std::string pending_;
};

// The top-level window whose name is `title`, searched below the root.
::Window find_window(Display* display, const std::string& title) {
  std::vector<::Window> pending{DefaultRootWindow(display)};
  while (!pending.empty()) {
    ::Window window = pending.back();
    pending.pop_back();
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      const bool named = title == name;
      XFree(name);
      XWindowAttributes attributes;
      if (named && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        return window;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) continue;
    for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
    if (children) XFree(children);
  }
  return 0;
}

class PreviewProcess : public ::testing::Test {
 public:
  static void SetUpTestSuite() { XServer::get(); }
  void SetUp() override {
    if (!XServer::get()) GTEST_SKIP() << "no X server for the preview window: " << XServer::why();
  }
};

const std::string kUrl = "file:///preview-process-test/main.tarno";
const char* kDesign = R"tarno(export component Main inherits Window {
    width: 64px;
    height: 48px;
    background: #204060;
    Rectangle { x: 8px; y: 6px; width: 24px; height: 16px; background: #e0a000; }
    Rectangle { x: 40px; y: 26px; width: 16px; height: 16px; border-radius: 8px; background: #40c080; }
}
)tarno";

TEST_F(PreviewProcess, StartsAsksForTheStateAndEndsWithItsInput) {
  PreviewChild child;
  auto telemetry = child.next();
  ASSERT_TRUE(telemetry);
  EXPECT_EQ(protocol::debug_text(*telemetry), "TelemetryEvent({\"type\":\"preview_opened\"})");
  auto request = child.next();
  ASSERT_TRUE(request);
  auto* state = std::get_if<protocol::preview_to_lsp::RequestState>(&*request);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->files.empty());
  EXPECT_EQ(state->settings, std::vector<std::string>{"preview-settings.json"});
  child.close_input();
  EXPECT_EQ(child.wait(tarno_testing::event_limit), 0);
}

TEST_F(PreviewProcess, ShowsTheDesignItIsSentAndItsDiagnostics) {
  PreviewChild child;
  // Sent before the child's window exists: handled once its loop runs.
  protocol::PreviewConfig config;
  config.hide_ui = true;
  child.send(protocol::lsp_to_preview::SetConfiguration{config});
  child.send(protocol::lsp_to_preview::SetContents{protocol::VersionedUrl{kUrl, 1}, kDesign});
  child.send(protocol::lsp_to_preview::ShowPreview{{kUrl, std::nullopt}});
  // The child compiles its editing UI before the design.
  auto diagnostics = child.until("Diagnostics", tarno_testing::first_picture_limit);
  ASSERT_TRUE(diagnostics);
  const auto& sent = std::get<protocol::preview_to_lsp::Diagnostics>(*diagnostics);
  EXPECT_EQ(sent.uri, kUrl);
  EXPECT_EQ(sent.version, 1);

  Display* display = XServer::get()->display();
  // The window may change between finding it and reading it (it shrinks to the design
  // once the editing UI hides): a failed read is tried again instead of ending the test's connection.
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ::Window window = 0;
  std::vector<std::uint8_t> rgba;
  const unsigned width = 64, height = 48;
  // The frame comes after the build; the picture is read until it holds the design.
  const auto end = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (std::chrono::steady_clock::now() < end) {
    window = find_window(display, "Tarno Live-Preview");
    XWindowAttributes attributes;
    if (window && XGetWindowAttributes(display, window, &attributes) && attributes.width >= int(width) &&
        attributes.height >= int(height)) {
      // The platform centres the window at the editing UI's full width, wider than this
      // screen, and it keeps that corner when it shrinks to the design: moved onto the screen.
      if (attributes.x < 0 || attributes.y < 0) {
        XMoveWindow(display, window, 0, 0);
        XSync(display, False);
        std::this_thread::sleep_for(milliseconds(50));
        continue;
      }
      rgba = XServer::get()->screenshot(window, width, height);
      if (rgba.size() == width * height * 4 && rgba[0] == 0x20 && rgba[1] == 0x40 && rgba[2] == 0x60) break;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  ASSERT_NE(window, 0u) << "no preview window";
  EXPECT_TRUE(i_tarno_core::testing::matches_golden_png(kGoldens / "design.png", width, height, rgba));

  child.send(protocol::lsp_to_preview::Quit{});
  EXPECT_EQ(child.wait(tarno_testing::event_limit), 0);
}

// A design shown anew sizes the window to what it prefers, here the design alone.
TEST_F(PreviewProcess, AShownDesignGivesTheWindowItsPreferredSize) {
  PreviewChild child;
  protocol::PreviewConfig config;
  config.hide_ui = true;
  child.send(protocol::lsp_to_preview::SetConfiguration{config});
  child.send(protocol::lsp_to_preview::SetContents{
      protocol::VersionedUrl{kUrl, 1},
      "export component Main inherits Window { preferred-width: 300px; preferred-height: 200px; }"});
  child.send(protocol::lsp_to_preview::ShowPreview{{kUrl, std::nullopt}});
  ASSERT_TRUE(child.until("Diagnostics", tarno_testing::first_picture_limit));

  Display* display = XServer::get()->display();
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int width = 0, height = 0;
  const auto end = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (std::chrono::steady_clock::now() < end && !(width == 300 && height == 200)) {
    XSync(display, False);
    ::Window window = find_window(display, "Tarno Live-Preview");
    XWindowAttributes attributes;
    if (window && XGetWindowAttributes(display, window, &attributes)) {
      width = attributes.width;
      height = attributes.height;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  XSetErrorHandler(previous);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);

  child.send(protocol::lsp_to_preview::Quit{});
  EXPECT_EQ(child.wait(tarno_testing::event_limit), 0);
}

}  // namespace
}  // namespace tarno_lsp::preview
