// On a compositor whose output doubles its pixels: a window drawn by the software renderer
// has the output's scale and draws every physical pixel, which the compositor shows as it
// is; and the clipboard read from another client that never finishes its answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/items/simple_items.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/nested_weston.h"
#include "helpers/testing/wait_limits.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Its output at the scale of 2.
SuiteWeston& suite_scaled_weston() {
  static SuiteWeston compositor("tarno-wayland-scaled", {"--width=400", "--height=300", "--scale=2"});
  return compositor;
}
NestedWeston& scaled_weston() { return *suite_scaled_weston(); }

class OnScaledWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { suite_scaled_weston().start(); }
  static void TearDownTestSuite() { suite_scaled_weston().end(); }
  void SetUp() override {
    if (!scaled_weston().started()) GTEST_SKIP() << "no Wayland compositor: " << scaled_weston().why();
    use_wayland(scaled_weston());
  }
  void TearDown() override { leave_wayland(); }
};

TEST_F(OnScaledWayland, ASoftwareDrawnWindowDrawsEveryPhysicalPixel) {
  XServer& x = *XServer::get();
  const Window compositor = weston_x_window(x.display(), 800, 600);
  ASSERT_NE(compositor, 0u);
  // weston's pointer, away in a corner.
  x.move_pointer(compositor, 795, 595);
  {
    // A fresh weston shows its desktop first: its panel at the top is not black.
    const auto end = std::chrono::steady_clock::now() + tarno_testing::event_limit;
    auto shows_desktop = [&] {
      const std::vector<std::uint8_t> top = x.screenshot(compositor, 800, 4);
      return std::any_of(top.begin(), top.end(), [](std::uint8_t v) { return v > 8 && v != 255; });
    };
    while (!shows_desktop() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  }
  with_wayland_desktop("software", [&](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    // A line half a unit wide: one physical pixel, which a frame drawn at one pixel per unit
    // and enlarged would show two pixels wide and blended.
    std::uint32_t line = 0;
    ShownWindow shown(backend, 120, 80, [&](core::testing::ItemsTree& t) {
      line = t.add<core::items::Rectangle>(0, {10.5f, 10, 0.5f, 20});
      t.item<core::items::Rectangle>(line).background.set(core::graphics::Brush(core::graphics::Color{255, 255, 255, 255}));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    const std::size_t frames = shown.glue().presented_frames();
    pump_until(backend, [] { return false; }, 300ms);
    EXPECT_EQ(shown.adapter->window().inner().scale_factor(), 2.0f);
    // What weston shows, read from its window in the X server.
    std::vector<std::uint8_t> screen;
    // Near the colour: weston shows the window a little darker than it is drawn.
    auto pixel_is = [&](int px, int py, int r, int g, int b) {
      const std::uint8_t* p = screen.data() + (static_cast<std::size_t>(py) * 800 + px) * 4;
      return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
    };
    auto bright = [&](int px, int py) {
      const std::uint8_t* p = screen.data() + (static_cast<std::size_t>(py) * 800 + px) * 4;
      return p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
    };
    int left = 800, top = 600, right = -1, bottom = -1;
    // Until weston has shown the window's frame.
    pump_until(backend, [&] {
      screen = x.screenshot(compositor, 800, 600);
      if (screen.size() != 800u * 600u * 4u) return false;
      left = 800, top = 600, right = -1, bottom = -1;
      for (int py = 0; py < 600; ++py)
        for (int px = 0; px < 800; ++px)
          if (pixel_is(px, py, 20, 40, 60))
            left = std::min(left, px), top = std::min(top, py), right = std::max(right, px), bottom = std::max(bottom, py);
      return right >= 0;
    });
    ASSERT_GE(right, 0) << "the window is on weston's output";
    EXPECT_EQ(right - left + 1, 240) << "the window's physical width";
    EXPECT_EQ(bottom - top + 1, 160);
    std::vector<int> white_columns;
    int white = 0;
    for (int px = left; px <= right; ++px) {
      int in_column = 0;
      for (int py = top; py <= bottom; ++py) in_column += bright(px, py) ? 1 : 0;
      if (in_column > 0) white_columns.push_back(px - left);
      white += in_column;
    }
    // weston draws no frames for its clients: the window library's decoration plugin draws
    // the title bar, a band of one colour right above the content, unlike weston's
    // patterned desktop.
    ASSERT_GE(top, 3);
    const std::uint8_t* bar = screen.data() + (static_cast<std::size_t>(top - 3) * 800 + left) * 4;
    int unlike = 0;
    for (int px = 0; px < 240; ++px)
      for (int channel = 0; channel < 3; ++channel) unlike += std::abs(bar[px * 4 + channel] - bar[channel]) > 2 ? 1 : 0;
    EXPECT_EQ(unlike, 0) << "a title bar over the window";
    EXPECT_TRUE(shown.adapter->native_window()->decorated());
    EXPECT_EQ(white_columns, std::vector<int>{21}) << "one physical pixel wide, where the line is";
    EXPECT_EQ(white, 40);
    EXPECT_TRUE(pixel_is(left + 20, top + 30, 20, 40, 60) && pixel_is(left + 22, top + 30, 20, 40, 60))
        << "nothing blends into its neighbours";
    EXPECT_EQ(shown.adapter->size(), (i_tarno_core::item_rendering::PhysicalSize{240, 160}));
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{240, 160}));
    // A change is drawn: the window goes on drawing (frames with nothing new present nothing).
    const std::size_t shown_frames = shown.glue().presented_frames();
    core::testing::ItemsTree::of(shown.tree)
        .item<core::items::Rectangle>(line)
        .background.set(core::graphics::Brush(core::graphics::Color{200, 0, 0, 255}));
    EXPECT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > std::max(frames, shown_frames); }))
        << "it goes on drawing";
  });
}

// How the other client answers a paste.
enum class Answer : std::uint8_t {
  finishes,
  // Writes the text and keeps its end of the pipe open.
  holds,
};

// Another Wayland client that owns the clipboard and answers a paste with `text` as `answer`
// says.
class SelectionOwner {
 public:
  SelectionOwner(const std::string& socket, std::string text, Answer answer)
      : text_(std::move(text)), answer_(answer) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) return;
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener registry_listener = {
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          auto* self = static_cast<SelectionOwner*>(data);
          if (std::string_view(interface) == wl_seat_interface.name)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
          if (std::string_view(interface) == wl_data_device_manager_interface.name)
            self->manager_ = static_cast<wl_data_device_manager*>(
                wl_registry_bind(registry, name, &wl_data_device_manager_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry_, &registry_listener, this);
    wl_display_roundtrip(display_);
    if (!seat_ || !manager_) return;
    source_ = wl_data_device_manager_create_data_source(manager_);
    static const wl_data_source_listener source_listener = {
        [](void*, wl_data_source*, const char*) {},
        [](void* data, wl_data_source*, const char*, std::int32_t fd) {
          auto* self = static_cast<SelectionOwner*>(data);
          (void)!::write(fd, self->text_.data(), self->text_.size());
          if (self->answer_ == Answer::finishes) {
            ::close(fd);
          } else {
            self->held_fds_.push_back(fd);
          }

        },
        [](void*, wl_data_source*) {}, nullptr, nullptr, nullptr};
    wl_data_source_add_listener(source_, &source_listener, this);
    wl_data_source_offer(source_, "text/plain;charset=utf-8");
    wl_data_source_offer(source_, "text/plain");
    device_ = wl_data_device_manager_get_data_device(manager_, seat_);
    wl_data_device_set_selection(device_, source_, 0);
    wl_display_roundtrip(display_);
    owning_ = true;
    thread_ = std::thread([this] {
      pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
      while (!stop_) {
        wl_display_flush(display_);
        if (::poll(&fd, 1, 20) > 0 && wl_display_dispatch(display_) < 0) break;
      }
    });
  }
  ~SelectionOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : held_fds_) ::close(fd);
    if (device_) wl_data_device_destroy(device_);
    if (source_) wl_data_source_destroy(source_);
    if (display_) wl_display_disconnect(display_);
  }
  bool owning() const { return owning_; }

 private:
  std::string text_;
  Answer answer_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_source* source_ = nullptr;
  wl_data_device* device_ = nullptr;
  std::vector<int> held_fds_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool owning_ = false;
};

TEST_F(OnScaledWayland, AClipboardAnswerThatNeverEndsGivesNoTextAndDoesNotHoldTheWindow) {
  struct Case {
    Answer answer;
    const char* name;
    std::optional<std::string> text;
  };
  // The unfinished answers first: the compositor keeps the clipboard of a client that left,
  // and a later client's selection may not replace it.
  for (const Case& c : {Case{Answer::holds, "an unfinished answer", std::nullopt},
                        Case{Answer::finishes, "a finished answer", "abc"}}) {
    SCOPED_TRACE(c.name);
    with_wayland_desktop("software", [&](Backend& backend) {
      ShownWindow shown(backend, 120, 80);
      ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
      SelectionOwner owner(scaled_weston().socket(), "abc", c.answer);
      ASSERT_TRUE(owner.owning());
      pump_until(backend, [] { return false; }, 300ms);
      const auto start = std::chrono::steady_clock::now();
      const std::optional<std::string> text = backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard);
      // Half a second, and what a loaded machine adds to the last wait.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
      EXPECT_EQ(text, c.text) << c.name;
    });
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
