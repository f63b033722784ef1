// On a compositor whose output doubles its pixels: a window drawn through the window
// surface, which has one pixel per window unit, so the window keeps the scale of 1 and
// draws and the compositor enlarges its frames; and the clipboard read from another client
// that never finishes its answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/nested_weston.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Its output at the scale of 2.
NestedWeston& scaled_weston() {
  static NestedWeston compositor("tarno-wayland-scaled", {"--width=400", "--height=300", "--scale=2"});
  return compositor;
}

class OnScaledWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { scaled_weston(); }
  void SetUp() override {
    if (!scaled_weston().started()) GTEST_SKIP() << "no Wayland compositor: " << scaled_weston().why();
    use_wayland(scaled_weston());
  }
  void TearDown() override { leave_wayland(); }
};

TEST_F(OnScaledWayland, ASoftwareDrawnWindowKeepsOnePixelPerUnitAndDraws) {
  with_wayland_desktop("software", [](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 120, 80);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    const std::size_t frames = shown.glue().presented_frames();
    pump_until(backend, [] { return false; }, 300ms);
    EXPECT_EQ(shown.adapter->window().inner().scale_factor(), 1.0f);
    EXPECT_EQ(shown.adapter->size(), (i_tarno_core::item_rendering::PhysicalSize{120, 80}));
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{120, 80}));
    shown.adapter->request_redraw();
    EXPECT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; })) << "it goes on drawing";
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
