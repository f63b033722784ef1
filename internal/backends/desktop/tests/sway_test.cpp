// On sway's headless backend: the launcher's activation token reaches the compositor through
// xdg-activation on the window's surface, a press on a move area lets the compositor move
// the window, the backend's own reader takes the clipboard of another client, keys copy and
// cut, AltGr types the characters of its level, and on an output at the scale of 2 the
// software renderer draws the window at its physical size.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/gl_glue.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/headless_sway.h"
#include "backends/desktop/tests/nested_weston.h"
#include "core/items/input_items/input_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

HeadlessSway& sway() {
  static HeadlessSway compositor("tarno-sway",
                                 // Windows shown after the first do not take the focus, so
                                 // that an activation shows as the urgency it gives.
                                 "no_focus [title=\"^(refused|activated)$\"]\n"
                                 "for_window [title=\"^moved$\"] floating enable\n");
  return compositor;
}

class OnSway : public ::testing::Test {
 public:
  static void SetUpTestSuite() { sway(); }
  void SetUp() override {
    if (!sway().started()) GTEST_SKIP() << "no headless sway: " << sway().why();
    use_wayland(sway().socket());
  }
  void TearDown() override { leave_wayland(); }
};

// The protocols the test client speaks beyond the core ones, declared as they define them.
extern const wl_interface token_interface;
extern const wl_interface virtual_pointer_interface;
const wl_interface* protocol_types[] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, &token_interface, &wl_seat_interface, &virtual_pointer_interface,
};
const wl_message activation_requests[] = {{"destroy", "", protocol_types},
                                          {"get_activation_token", "n", protocol_types + 5},
                                          {"activate", "so", protocol_types}};
const wl_message token_requests[] = {{"set_serial", "uo", protocol_types},
                                     {"set_app_id", "s", protocol_types},
                                     {"set_surface", "o", protocol_types},
                                     {"commit", "", protocol_types},
                                     {"destroy", "", protocol_types}};
const wl_message token_events[] = {{"done", "s", protocol_types}};
const wl_interface activation_interface = {"xdg_activation_v1", 1, 3, activation_requests, 0, nullptr};
const wl_interface token_interface = {"xdg_activation_token_v1", 1, 5, token_requests, 1, token_events};
const wl_message pointer_manager_requests[] = {{"create_virtual_pointer", "?on", protocol_types + 6},
                                               {"destroy", "", protocol_types}};
const wl_interface pointer_manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2,
                                                pointer_manager_requests,          0, nullptr};
const wl_message virtual_pointer_requests[] = {
    {"motion", "uff", protocol_types},   {"motion_absolute", "uuuuu", protocol_types},
    {"button", "uuu", protocol_types},   {"axis", "uuf", protocol_types},
    {"frame", "", protocol_types},       {"axis_source", "u", protocol_types},
    {"axis_stop", "uu", protocol_types}, {"axis_discrete", "uufi", protocol_types},
    {"destroy", "", protocol_types}};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, virtual_pointer_requests, 0, nullptr};
extern const wl_interface virtual_keyboard_interface;
const wl_interface* keyboard_types[] = {nullptr, nullptr, nullptr, nullptr, &wl_seat_interface, &virtual_keyboard_interface};
const wl_message keyboard_manager_requests[] = {{"create_virtual_keyboard", "on", keyboard_types + 4}};
const wl_interface keyboard_manager_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1, keyboard_manager_requests,
                                                 0, nullptr};
const wl_message virtual_keyboard_requests[] = {{"keymap", "uhu", keyboard_types},
                                                {"key", "uuu", keyboard_types},
                                                {"modifiers", "uuuu", keyboard_types},
                                                {"destroy", "", keyboard_types}};
const wl_interface virtual_keyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4, virtual_keyboard_requests, 0, nullptr};

// Binds the seat at version 1 and, at `version`, each of `wanted`'s globals the compositor
// offers on `display`; none where it offers none.
wl_seat* bind_globals(wl_display* display, std::vector<std::pair<const wl_interface*, wl_proxy**>> wanted,
                      std::uint32_t version = 1) {
  struct Binding {
    wl_seat* seat = nullptr;
    std::vector<std::pair<const wl_interface*, wl_proxy**>> wanted;
    std::uint32_t version;
  } binding{nullptr, std::move(wanted), version};
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {
      [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& b = *static_cast<Binding*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0)
          b.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        for (auto& [type, proxy] : b.wanted)
          if (std::strcmp(interface, type->name) == 0)
            *proxy = static_cast<wl_proxy*>(wl_registry_bind(registry, name, type, b.version));
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &binding);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  return binding.seat;
}

extern const wl_interface control_source_interface;
extern const wl_interface control_device_interface;
extern const wl_interface control_offer_interface;
const wl_interface* control_types[] = {nullptr,
                                       nullptr,
                                       &control_source_interface,
                                       &control_device_interface,
                                       &wl_seat_interface,
                                       &control_source_interface,
                                       &control_offer_interface,
                                       &control_offer_interface};
const wl_message control_manager_requests[] = {{"create_data_source", "n", control_types + 2},
                                               {"get_data_device", "no", control_types + 3},
                                               {"destroy", "", control_types}};
const wl_interface control_manager_interface = {"zwlr_data_control_manager_v1", 2, 3,
                                                control_manager_requests,       0, nullptr};
const wl_message control_source_requests[] = {{"offer", "s", control_types}, {"destroy", "", control_types}};
const wl_message control_source_events[] = {{"send", "sh", control_types}, {"cancelled", "", control_types}};
const wl_interface control_source_interface = {"zwlr_data_control_source_v1", 1, 2,
                                               control_source_requests,       2, control_source_events};
const wl_message control_device_requests[] = {{"set_selection", "?o", control_types + 5},
                                              {"destroy", "", control_types},
                                              {"set_primary_selection", "2?o", control_types + 5}};
const wl_message control_device_events[] = {{"data_offer", "n", control_types + 6},
                                            {"selection", "?o", control_types + 7},
                                            {"finished", "", control_types},
                                            {"primary_selection", "2?o", control_types + 7}};
const wl_interface control_device_interface = {"zwlr_data_control_device_v1", 2, 3,
                                               control_device_requests,       4, control_device_events};
const wl_message control_offer_requests[] = {{"receive", "sh", control_types}, {"destroy", "", control_types}};
const wl_message control_offer_events[] = {{"offer", "s", control_types}};
const wl_interface control_offer_interface = {"zwlr_data_control_offer_v1", 1, 2,
                                              control_offer_requests,       1, control_offer_events};

// Another client that puts `text` on the clipboard or the primary selection, as clipboard
// tools do without a window, and answers each paste by writing it `chunk` bytes at a time,
// `pause` apart.
class TricklingOwner {
 public:
  TricklingOwner(std::string text, std::size_t chunk, std::chrono::milliseconds pause, bool primary = false)
      : text_(std::move(text)), chunk_(chunk), pause_(pause), display_(wl_display_connect(sway().socket().c_str())) {
    if (!display_) return;
    // A reader that gave up closes its end: the writes that follow fail instead of ending
    // the test.
    ::signal(SIGPIPE, SIG_IGN);
    seat_ = bind_globals(display_, {{&control_manager_interface, &manager_}}, primary ? 2 : 1);
    if (!seat_ || !manager_ || wl_proxy_get_version(manager_) < (primary ? 2u : 1u)) return;
    const std::uint32_t version = wl_proxy_get_version(manager_);
    source_ = wl_proxy_marshal_flags(manager_, 0, &control_source_interface, version, 0, nullptr);
    static struct {
      void (*send)(void*, wl_proxy*, const char*, std::int32_t);
      void (*cancelled)(void*, wl_proxy*);
    } source_listener = {
        [](void* data, wl_proxy*, const char*, std::int32_t fd) { static_cast<TricklingOwner*>(data)->answer(fd); },
        [](void*, wl_proxy*) {}};
    wl_proxy_add_listener(source_, reinterpret_cast<void (**)(void)>(&source_listener), this);
    for (const char* type : {"text/plain;charset=utf-8", "text/plain"})
      wl_proxy_marshal_flags(source_, 0, nullptr, 1, 0, type);
    device_ = wl_proxy_marshal_flags(manager_, 1, &control_device_interface, version, 0, nullptr, seat_);
    // The device is offered every selection, its own among them: those offers are not read,
    // only kept until the end, as events may still name them.
    static struct {
      void (*data_offer)(void*, wl_proxy*, wl_proxy*);
      void (*selection)(void*, wl_proxy*, wl_proxy*);
      void (*finished)(void*, wl_proxy*);
      void (*primary_selection)(void*, wl_proxy*, wl_proxy*);
    } device_listener = {[](void* data, wl_proxy*, wl_proxy* offer) {
                           static_cast<TricklingOwner*>(data)->offers_.push_back(offer);
                         },
                         [](void*, wl_proxy*, wl_proxy*) {}, [](void*, wl_proxy*) {},
                         [](void*, wl_proxy*, wl_proxy*) {}};
    wl_proxy_add_listener(device_, reinterpret_cast<void (**)(void)>(&device_listener), this);
    wl_proxy_marshal_flags(device_, primary ? 2 : 0, nullptr, version, 0, source_);
    wl_display_roundtrip(display_);
    thread_ = std::thread([this] {
      pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
      while (!stop_) {
        wl_display_flush(display_);
        if (::poll(&fd, 1, 20) > 0 && wl_display_dispatch(display_) < 0) break;
      }
    });
    owning_ = true;
  }
  ~TricklingOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& writer : writers_) writer.join();
    for (wl_proxy* offer : offers_) wl_proxy_marshal_flags(offer, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (device_) wl_proxy_marshal_flags(device_, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (source_) wl_proxy_marshal_flags(source_, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (manager_) wl_proxy_marshal_flags(manager_, 2, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (seat_) wl_seat_destroy(seat_);
    if (display_) wl_display_disconnect(display_);
  }
  bool owning() const { return owning_; }

 private:
  void answer(int fd) {
    writers_.emplace_back([this, fd] {
      for (std::size_t at = 0; at < text_.size() && !stop_; at += chunk_) {
        if (at > 0) std::this_thread::sleep_for(pause_);
        if (::write(fd, text_.data() + at, std::min(chunk_, text_.size() - at)) < 0) break;
      }
      ::close(fd);
    });
  }
  std::string text_;
  std::size_t chunk_;
  std::chrono::milliseconds pause_;
  wl_display* display_;
  wl_seat* seat_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* source_ = nullptr;
  wl_proxy* device_ = nullptr;
  std::thread thread_;
  std::vector<std::thread> writers_;
  std::vector<wl_proxy*> offers_;
  std::atomic<bool> stop_{false};
  bool owning_ = false;
};

// A client of the test's own: a launcher's activation token, a virtual pointer and a
// virtual keyboard.
class SwayClient {
 public:
  SwayClient() : display_(wl_display_connect(sway().socket().c_str())) {
    if (!display_) return;
    seat_ = bind_globals(display_, {{&activation_interface, &activation_},
                                    {&pointer_manager_interface, &pointer_manager_},
                                    {&keyboard_manager_interface, &keyboard_manager_}});
  }
  ~SwayClient() {
    if (state_) xkb_state_unref(state_);
    if (keyboard_) wl_proxy_marshal_flags(keyboard_, 3, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (keyboard_manager_) wl_proxy_destroy(keyboard_manager_);
    if (pointer_) wl_proxy_marshal_flags(pointer_, 8, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (pointer_manager_) wl_proxy_marshal_flags(pointer_manager_, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (activation_) wl_proxy_marshal_flags(activation_, 0, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (seat_) wl_seat_destroy(seat_);
    if (display_) wl_display_disconnect(display_);
  }

  // A token as a launcher gets it for the program it starts.
  std::optional<std::string> token() {
    if (!activation_) return std::nullopt;
    auto* token = wl_proxy_marshal_flags(activation_, 1, &token_interface, 1, 0, nullptr);
    std::optional<std::string> done;
    static struct {
      void (*done)(void*, wl_proxy*, const char*);
    } listener = {
        [](void* data, wl_proxy*, const char* text) { *static_cast<std::optional<std::string>*>(data) = text; }};
    wl_proxy_add_listener(token, reinterpret_cast<void (**)(void)>(&listener), &done);
    wl_proxy_marshal_flags(token, 3, nullptr, 1, 0);
    for (int i = 0; i < 100 && !done; ++i) wl_display_roundtrip(display_);
    wl_proxy_marshal_flags(token, 4, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    return done;
  }

  // The pointer to (x, y) of the 640 × 480 output.
  bool move_pointer(int x, int y) {
    if (!ensure_pointer()) return false;
    wl_proxy_marshal_flags(pointer_, 1, nullptr, 1, 0, next_time(), std::uint32_t(x), std::uint32_t(y), 640u, 480u);
    wl_proxy_marshal_flags(pointer_, 4, nullptr, 1, 0);
    return wl_display_flush(display_) >= 0;
  }
  // A keyboard of the layout `layout`, its `variant` and the `options` (as xkb names them)
  // joins the seat.
  bool add_keyboard(const char* layout, const char* variant = "", const char* options = "") {
    if (!keyboard_manager_ || keyboard_) return false;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", layout, variant, options};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (keymap) state_ = xkb_state_new(keymap);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    if (!text) return false;
    const std::size_t size = std::strlen(text) + 1;
    const int fd = ::memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    keyboard_ = wl_proxy_marshal_flags(keyboard_manager_, 0, &virtual_keyboard_interface, 1, 0, seat_, nullptr);
    wl_proxy_marshal_flags(keyboard_, 0, nullptr, 1, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
    ::close(fd);
    return wl_display_roundtrip(display_) >= 0;
  }
  // A key by its evdev number, pressed or released.
  bool key(std::uint32_t code, bool press) {
    if (!keyboard_) return false;
    wl_proxy_marshal_flags(keyboard_, 1, nullptr, 1, 0, next_time(), code, press ? 1u : 0u);
    // A virtual keyboard tells of its modifiers itself, as its layout has them, unless the
    // test gives them alone.
    if (state_ && !given_modifiers_) {
      xkb_state_update_key(state_, code + 8, press ? XKB_KEY_DOWN : XKB_KEY_UP);
      wl_proxy_marshal_flags(keyboard_, 2, nullptr, 1, 0, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                             xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                             xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                             xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }
    return wl_display_roundtrip(display_) >= 0;
  }
  // The modifiers told alone, as xkb's mask of depressed ones, without a key of theirs, as
  // typing tools do; keys then leave them as they are until `modifiers(0)`.
  bool modifiers(std::uint32_t depressed) {
    if (!keyboard_) return false;
    given_modifiers_ = depressed != 0;
    wl_proxy_marshal_flags(keyboard_, 2, nullptr, 1, 0, depressed, 0u, 0u, 0u);
    return wl_display_roundtrip(display_) >= 0;
  }
  // Keys pressed in order, then released in the opposite order.
  bool chord(std::initializer_list<std::uint32_t> codes) {
    for (std::uint32_t code : codes)
      if (!key(code, true)) return false;
    for (auto code = std::rbegin(codes); code != std::rend(codes); ++code)
      if (!key(*code, false)) return false;
    return true;
  }

  bool left_button(bool press) {
    if (!ensure_pointer()) return false;
    wl_proxy_marshal_flags(pointer_, 2, nullptr, 1, 0, next_time(), 0x110u, press ? 1u : 0u);
    wl_proxy_marshal_flags(pointer_, 4, nullptr, 1, 0);
    return wl_display_flush(display_) >= 0;
  }

  // One frame of vertical scrolling by `value` (surface units, positive down): from a wheel
  // when `wheel_steps` is not 0, the steps it turned; else from fingers on a touchpad.
  bool scroll(double value, std::int32_t wheel_steps) {
    if (!ensure_pointer()) return false;
    constexpr std::uint32_t vertical = 0, wheel = 0, finger = 1;
    wl_proxy_marshal_flags(pointer_, 5, nullptr, 1, 0, wheel_steps != 0 ? wheel : finger);
    if (wheel_steps != 0) {
      wl_proxy_marshal_flags(pointer_, 7, nullptr, 1, 0, next_time(), vertical, wl_fixed_from_double(value), wheel_steps);
    } else {
      wl_proxy_marshal_flags(pointer_, 3, nullptr, 1, 0, next_time(), vertical, wl_fixed_from_double(value));
    }
    wl_proxy_marshal_flags(pointer_, 4, nullptr, 1, 0);
    return wl_display_flush(display_) >= 0;
  }

 private:
  bool ensure_pointer() {
    if (!pointer_ && pointer_manager_)
      pointer_ = wl_proxy_marshal_flags(pointer_manager_, 0, &virtual_pointer_interface, 1, 0, seat_, nullptr);
    return pointer_ != nullptr;
  }
  std::uint32_t next_time() { return time_ += 10; }
  wl_display* display_;
  wl_seat* seat_ = nullptr;
  wl_proxy* activation_ = nullptr;
  wl_proxy* pointer_manager_ = nullptr;
  wl_proxy* pointer_ = nullptr;
  wl_proxy* keyboard_manager_ = nullptr;
  wl_proxy* keyboard_ = nullptr;
  xkb_state* state_ = nullptr;
  bool given_modifiers_ = false;
  std::uint32_t time_ = 1000;
};

// A window titled `title`, with the launcher's `token` when there is one.
ShownWindow titled(Backend& backend, const char* title, std::optional<std::string> token = std::nullopt,
                   const std::function<void(core::testing::ItemsTree&)>& add = {}) {
  DesktopEnvironment environment = desktop_environment();
  environment.xdg_activation_token = std::move(token);
  test_hooks::set_desktop_environment(environment);
  return ShownWindow(backend, 160, 120, [&](core::testing::ItemsTree& t) {
    t.item<core::items::WindowItem>(0).title.set(core::string::SharedString(title));
    if (add) add(t);
  });
}

TEST_F(OnSway, AWindowOpenedWithTheLaunchersTokenIsActivatedAndOneWithAnUnknownTokenIsNot) {
  SwayClient launcher;
  const std::optional<std::string> token = launcher.token();
  ASSERT_TRUE(token) << "sway handed out no activation token";
  const DesktopEnvironment saved = desktop_environment();
  with_wayland_desktop("software", [&](Backend& backend) {
    ShownWindow first = titled(backend, "first");
    ASSERT_TRUE(pump_until(
        backend, [&] { return first.on_screen() && sway().view("first"); }, 10s));
    ShownWindow refused = titled(backend, "refused", "not-a-token");
    ShownWindow activated = titled(backend, "activated", token);
    ASSERT_TRUE(pump_until(
        backend, [&] { return refused.on_screen() && activated.on_screen(); }, 10s));
    std::optional<HeadlessSway::View> view;
    EXPECT_TRUE(pump_until(
        backend,
        [&] {
          view = sway().view("activated");
          return view && view->urgent;
        },
        10s))
        << "the launcher's token activates the window it was handed to";
    const auto other = sway().view("refused");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->urgent) << "the compositor knows no such token; its request came before the other's";
    EXPECT_FALSE(other->focused);
  });
  test_hooks::set_desktop_environment(saved);
}

TEST_F(OnSway, APressOnTheMoveAreaLetsTheCompositorMoveTheWindow) {
  SwayClient pointer;
  with_wayland_desktop("software", [&](Backend& backend) {
    ShownWindow shown = titled(backend, "moved", std::nullopt, [](core::testing::ItemsTree& t) {
      t.item<core::items::WindowMoveArea>(t.add<core::items::WindowMoveArea>(0, {0, 0, 160, 60})).enabled.set(true);
    });
    // Placed for good once sway has given it its title bar.
    std::optional<HeadlessSway::View> before;
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          before = sway().view("moved");
          return shown.on_screen() && before && before->titled && before->width == 160 && before->height == 120;
        },
        10s))
        << "the window floats at its own size";
    SDL_Window* const window = shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pointer.move_pointer(before->x + 40, before->y + 20));
    ASSERT_TRUE(pump_until(
        backend, [&] { return SDL_GetMouseFocus() == window; }, 10s))
        << "the pointer enters";
    // The compositor takes the pointer from the window when it begins the move.
    ASSERT_TRUE(pointer.left_button(true));
    ASSERT_TRUE(pump_until(
        backend, [&] { return SDL_GetMouseFocus() != window; }, 10s))
        << "the move begins";
    ASSERT_TRUE(pointer.move_pointer(before->x + 90, before->y + 60));
    std::optional<HeadlessSway::View> after;
    EXPECT_TRUE(pump_until(
        backend,
        [&] {
          after = sway().view("moved");
          return after && after->x != before->x;
        },
        10s));
    ASSERT_TRUE(pointer.left_button(false));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x - before->x, 50);
    EXPECT_EQ(after->y - before->y, 40);
    EXPECT_EQ(after->width, before->width) << "a move keeps the size";
  });
}

// A wheel's step scrolls by a line of 60 logical pixels; fingers on a touchpad scroll by as
// far as they moved, which the compositor tells in the window's own units, not in lines.
TEST_F(OnSway, AWheelScrollsByLinesAndATouchpadByTheDistanceItsFingersMoved) {
  SwayClient pointer;
  with_wayland_desktop("software", [&](Backend& backend) {
    std::vector<std::pair<float, float>> scrolls;
    ShownWindow shown = titled(backend, "scrolled", std::nullopt, [&](core::testing::ItemsTree& t) {
      core::items::TouchArea& area = t.item<core::items::TouchArea>(t.add<core::items::TouchArea>(0, {0, 0, 160, 120}));
      area.enabled.set(true);
      area.scroll_event.set_handler([&](core::input::PointerScrollEvent event) {
        scrolls.emplace_back(event.delta_x, event.delta_y);
        return core::items::EventResult::accept;
      });
    });
    std::optional<HeadlessSway::View> view;
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          view = sway().view("scrolled");
          return shown.on_screen() && view && view->titled;
        },
        10s));
    SDL_Window* const window = shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pointer.move_pointer(view->x + 40, view->y + 40));
    ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetMouseFocus() == window; }, 10s)) << "the pointer enters";
    ASSERT_TRUE(pointer.scroll(15, 1));
    ASSERT_TRUE(pointer.scroll(24, 0));
    ASSERT_TRUE(pointer.scroll(-7.5, 0));
    ASSERT_TRUE(pointer.scroll(-30, -2));
    ASSERT_TRUE(pump_until(backend, [&] { return scrolls.size() >= 4; }, 5s)) << scrolls.size();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(scrolls, (std::vector<std::pair<float, float>>{{0, -60}, {0, -24}, {0, 7.5f}, {0, 120}}));
  });
}

TEST_F(OnSway, AnotherClientsClipboardIsPastedWhenItsAnswerEndsWithinHalfASecondAndNotOtherwise) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t chunk;
    std::chrono::milliseconds pause;
    bool pasted;
    bool primary = false;
  };
  const std::string text = "pasted from another client";
  // 200 bytes a few milliseconds apart: the window library's read, which gives up only after
  // a longer silence, would wait for all of them.
  const std::string long_text(200, 'p');
  for (const Case& c : {Case{"at once", text, text.size(), 0ms, true},
                        // Longer silences than the window library's own read waits out.
                        Case{"in pieces with pauses", text, 8, 40ms, true},
                        Case{"a byte at a time, for longer than half a second", text, 1, 30ms, false},
                        Case{"the primary selection in pieces with pauses", text, 8, 40ms, true, true},
                        Case{"the primary selection a byte at a time, for a second", long_text, 1, 5ms, false, true}}) {
    SCOPED_TRACE(c.name);
    with_wayland_desktop("software", [&](Backend& backend) {
      ShownWindow shown = titled(backend, "pasting");
      ASSERT_TRUE(pump_until(
          backend,
          [&] {
            const auto view = sway().view("pasting");
            return shown.on_screen() && view && view->focused;
          },
          10s));
      TricklingOwner owner(c.text, c.chunk, c.pause, c.primary);
      ASSERT_TRUE(owner.owning());
      // The selection reaches the focused client as events the loop handles.
      std::optional<std::string> pasted;
      const auto start = std::chrono::steady_clock::now();
      pump_until(
          backend,
          [&] {
            const auto read_start = std::chrono::steady_clock::now();
            pasted = backend.clipboard_text(c.primary ? core::context::ClipboardKind::SelectionClipboard
                                                      : core::context::ClipboardKind::DefaultClipboard);
            EXPECT_LT(std::chrono::steady_clock::now() - read_start, 800ms)
                << "half a second, and what a loaded machine adds";
            return pasted != std::optional<std::string>("") || std::chrono::steady_clock::now() - start > 3s;
          },
          10s);
      EXPECT_EQ(pasted, c.pasted ? std::optional<std::string>(c.text) : std::nullopt);
    });
  }
}

// evdev's numbers of the keys the tests press.
constexpr std::uint32_t key_q = 16, key_e = 18, key_a = 30, key_c = 46, key_x = 45, key_left_control = 29,
                        key_right_alt = 100, key_left_alt = 56, key_space = 57;

// A window with a focused text field holding `text`.
struct FieldWindow {
  std::uint32_t index = 0;
  ShownWindow shown;
  FieldWindow(Backend& backend, const char* title, const char* text,
              const std::function<void(core::testing::ItemsTree&)>& more = {})
      : shown(titled(backend, title, std::nullopt, [&](core::testing::ItemsTree& t) {
          index = t.add<core::items::TextInput>(0, {0, 0, 160, 40});
          core::items::TextInput& input = t.item<core::items::TextInput>(index);
          input.enabled.set(true);
          input.single_line.set(true);
          input.font_size.set(core::LogicalLength{14});
          input.text.set(core::string::SharedString(text));
          if (more) more(t);
        })) {
    shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, index), true,
                                                   core::items::FocusReason::programmatic);
  }
  std::string text() { return std::string(core::testing::ItemsTree::of(shown.tree).item<core::items::TextInput>(index).text.get().as_str()); }
};

// A key typed for a widget that takes no text (a check box's Space), once a text field
// had the focus and gave it up, still carries its text.
TEST_F(OnSway, KeysForAWidgetAfterATextFieldLostTheFocusKeepTheirText) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    std::uint32_t box = 0;
    std::vector<std::string> pressed;
    FieldWindow field(backend, "leaving", "", [&](core::testing::ItemsTree& t) {
      box = t.add<core::items::FocusScope>(0, {0, 60, 160, 40});
      core::items::FocusScope& scope = t.item<core::items::FocusScope>(box);
      scope.enabled.set(true);
      scope.key_pressed.set_handler([&](core::input::KeyEvent event) {
        pressed.emplace_back(event.text.as_str());
        return core::items::EventResult::accept;
      });
    });
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("leaving");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("us"));
    SDL_Window* const window = field.shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
    ASSERT_TRUE(keys.chord({key_a}));
    ASSERT_TRUE(pump_until(backend, [&] { return field.text() == "a"; }, 5s)) << field.text();
    field.shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(field.shown.tree, box), true,
                                                         core::items::FocusReason::programmatic);
    ASSERT_TRUE(keys.chord({key_space}));
    ASSERT_TRUE(keys.chord({key_a}));
    ASSERT_TRUE(pump_until(backend, [&] { return pressed.size() >= 2; }, 5s)) << ::testing::PrintToString(pressed);
    EXPECT_EQ(pressed, (std::vector<std::string>{" ", "a"}));
    EXPECT_EQ(field.text(), "a");
  });
}

TEST_F(OnSway, KeysAloneCopyAndCutInAFreshWindowAndACutTheClipboardRefusesKeepsTheText) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "copying", "copied by keys");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("copying");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("us"));
    SDL_Window* const window = field.shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
    ASSERT_TRUE(keys.chord({key_left_control, key_a}));
    ASSERT_TRUE(keys.chord({key_left_control, key_c}));
    EXPECT_EQ(other_client_paste(backend, sway().socket()), "copied by keys");
    {
      // Another client copies: a write with no input since carries an older serial.
      TricklingOwner owner("another client's", 100, 0ms);
      ASSERT_TRUE(owner.owning());
      pump_until(backend, [] { return false; }, 50ms);
      EXPECT_FALSE(backend.set_clipboard_text("stale", core::context::ClipboardKind::DefaultClipboard));
      EXPECT_EQ(other_client_paste(backend, sway().socket()), "another client's");
      // ... and a cut made then keeps its text.
      field.shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(field.shown.tree, field.index), true,
                                                           core::items::FocusReason::programmatic);
      core::testing::ItemsTree::of(field.shown.tree)
          .item<core::items::TextInput>(field.index)
          .cut(field.shown.adapter, core::item_tree::ItemRc(field.shown.tree, field.index));
      EXPECT_EQ(field.text(), "copied by keys");
      // Keys bring a newer serial: the cut goes to the clipboard and leaves the field.
      ASSERT_TRUE(keys.chord({key_left_control, key_a}));
      ASSERT_TRUE(keys.chord({key_left_control, key_x}));
      ASSERT_TRUE(pump_until(backend, [&] { return field.text().empty(); }, 5s)) << field.text();
    }
    EXPECT_EQ(other_client_paste(backend, sway().socket()), "copied by keys");
  });
}

// Control told alone and then A, as typing tools and on-screen keyboards send it: the
// field's text is selected, and the next key replaces it.
TEST_F(OnSway, AModifierToldWithoutItsKeyHoldsForTheKeysThatFollow) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "modified", "all of it");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("modified");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("us"));
    SDL_Window* const window = field.shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
    constexpr std::uint32_t control_mask = 4;
    ASSERT_TRUE(keys.modifiers(control_mask));
    ASSERT_TRUE(keys.chord({key_a}));
    ASSERT_TRUE(keys.modifiers(0));
    ASSERT_TRUE(keys.chord({key_q}));
    ASSERT_TRUE(pump_until(backend, [&] { return field.text() != "all of it"; }, 5s)) << field.text();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(field.text(), "q");
  });
}

// A letter typed with either Alt key held on the US layout, where neither is AltGr, goes in
// once: the key press carries it, and the window library's text for it is not typed again.
TEST_F(OnSway, ALetterTypedWithAltHeldGoesInOnce) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "alt-typing", "");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("alt-typing");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("us"));
    SDL_Window* const window = field.shown.adapter->native_window()->sdl();
    ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
    for (std::uint32_t alt : {key_left_alt, key_right_alt}) {
      ASSERT_TRUE(keys.key(alt, true));
      ASSERT_TRUE(keys.chord({key_q}));
      ASSERT_TRUE(keys.key(alt, false));
    }
    ASSERT_TRUE(keys.chord({key_e}));
    ASSERT_TRUE(pump_until(backend, [&] { return field.text().find('e') != std::string::npos; }, 5s)) << field.text();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(field.text(), "qqe");
  });
}

TEST_F(OnSway, AltGrTypesTheCharacterOfItsLevelAloneOnAGermanLayout) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "typing", "");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("typing");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("de"));
    ASSERT_TRUE(pump_until(backend, [&] { return backend.shared()->video->right_alt_is_alt_graph(); }, 10s))
        << "the German layout reaches the backend";
    ASSERT_TRUE(keys.key(key_right_alt, true));
    ASSERT_TRUE(keys.chord({key_q}));
    ASSERT_TRUE(keys.chord({key_e}));
    ASSERT_TRUE(keys.key(key_right_alt, false));
    ASSERT_TRUE(keys.chord({key_q}));
    ASSERT_TRUE(pump_until(backend, [&] { return field.text().size() >= 5; }, 5s)) << field.text();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(field.text(), "@\xE2\x82\xACq");
  });
}

// Other layouts with AltGr and dead keys: evdev key numbers, AltGr (100) held around the
// keys it shifts, a dead key followed by the letter it accents.
TEST_F(OnSway, AltGrAndDeadKeysTypeTheirCharactersOnFrenchPolishAndUsInternationalLayouts) {
  struct Case {
    const char* layout;
    const char* variant;
    std::vector<std::uint32_t> keys;
    const char* typed;
  };
  const Case cases[] = {
      // AltGr+à0 @, AltGr+E €, the dead circumflex then E ê.
      {"fr", "", {key_right_alt, 11, 18, key_right_alt, 26, 18}, "@\u20ac\u00ea"},
      // AltGr+A ą, AltGr+L ł, AltGr+E ę.
      {"pl", "", {key_right_alt, 30, 38, 18, key_right_alt}, "\u0105\u0142\u0119"},
      // AltGr+Q ä, AltGr+S ß, the dead acute (apostrophe) then E é.
      {"us", "intl", {key_right_alt, 16, 31, key_right_alt, 40, 18}, "\u00e4\u00df\u00e9"},
      // The dead acute twice: the accent itself, as the layout's compose table has it.
      {"us", "intl", {40, 40, 18}, "\u00b4e"},
      // The dead acute then a letter it does not accent: the accent, then the letter.
      {"us", "intl", {40, 45, 18}, "\u00b4xe"},
      // The dead circumflex then X, which it does not take either.
      {"fr", "", {26, 45}, "^x"},
      // The German layout's dead circumflex then X, and then 1, which it raises.
      {"de", "", {41, 45, 41, 2}, "^x\u00b9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SwayClient keys;
    with_wayland_desktop("software", [&](Backend& backend) {
      const std::string title = std::string("typing ") + c.layout;
      FieldWindow field(backend, title.c_str(), "");
      ASSERT_TRUE(pump_until(
          backend,
          [&] {
            const auto view = sway().view(title);
            return field.shown.on_screen() && view && view->focused;
          },
          10s));
      ASSERT_TRUE(keys.add_keyboard(c.layout, c.variant));
      ASSERT_TRUE(pump_until(backend, [&] { return backend.shared()->video->right_alt_is_alt_graph(); }, 10s))
          << "the layout reaches the backend";
      bool alt_gr = false;
      for (const std::uint32_t key : c.keys) {
        if (key == key_right_alt) {
          alt_gr = !alt_gr;
          ASSERT_TRUE(keys.key(key_right_alt, alt_gr));
          continue;
        }
        ASSERT_TRUE(keys.chord({key}));
      }
      const std::string typed = c.typed;
      pump_until(backend, [&] { return field.text().size() >= typed.size(); }, 5s);
      pump_until(backend, [] { return false; }, 30ms);
      EXPECT_EQ(field.text(), typed);
    });
  }
}

// Keys after a dead key's or the compose key's sequence keep their own modifiers: the
// presses the compose table takes give no key event, and a Control held for a later
// shortcut does not pass on to the plain key after it (which would cut the text it should
// replace).
TEST_F(OnSway, AKeyAfterASequenceAndAShortcutIsTypedWithoutTheShortcutsModifier) {
  struct Case {
    const char* layout;
    const char* variant;
    const char* options;
    std::vector<std::uint32_t> sequence;
  };
  constexpr std::uint32_t apostrophe = 40, compose = 97;
  const Case cases[] = {
      // The dead acute then E.
      {"us", "intl", "", {apostrophe, key_e}},
      // Compose ' E.
      {"us", "", "compose:rctrl", {compose, apostrophe, key_e}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant[0] ? c.variant : c.options);
    SwayClient keys;
    with_wayland_desktop("software", [&](Backend& backend) {
      FieldWindow field(backend, "shortcut after sequence", "");
      ASSERT_TRUE(pump_until(
          backend,
          [&] {
            const auto view = sway().view("shortcut after sequence");
            return field.shown.on_screen() && view && view->focused;
          },
          10s));
      ASSERT_TRUE(keys.add_keyboard(c.layout, c.variant, c.options));
      SDL_Window* const window = field.shown.adapter->native_window()->sdl();
      ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
      for (const std::uint32_t key : c.sequence) ASSERT_TRUE(keys.chord({key}));
      ASSERT_TRUE(pump_until(backend, [&] { return field.text() == "\u00e9"; }, 5s)) << field.text();
      // Control+A selects it; X then replaces it.
      ASSERT_TRUE(keys.chord({key_left_control, key_a}));
      ASSERT_TRUE(keys.chord({key_x}));
      ASSERT_TRUE(keys.chord({key_e}));
      pump_until(backend, [&] { return field.text().size() >= 2; }, 5s);
      pump_until(backend, [] { return false; }, 30ms);
      EXPECT_EQ(field.text(), "xe");
    });
  }
}

// A key the window library has no code for (a macro key, a radio switch), pressed with
// Control, gives no key event: its Control does not pass on to the key typed after it.
TEST_F(OnSway, AKeyTypedAfterAControlChordTheWindowLibraryDropsHasNoControl) {
  constexpr std::uint32_t macro = 112, radio_switch = 247;
  for (std::uint32_t dropped : {macro, radio_switch}) {
    SwayClient keys;
    with_wayland_desktop("software", [&](Backend& backend) {
      FieldWindow field(backend, "dropped chord", "");
      ASSERT_TRUE(pump_until(
          backend,
          [&] {
            const auto view = sway().view("dropped chord");
            return field.shown.on_screen() && view && view->focused;
          },
          10s));
      ASSERT_TRUE(keys.add_keyboard("us"));
      SDL_Window* const window = field.shown.adapter->native_window()->sdl();
      ASSERT_TRUE(pump_until(backend, [&] { return SDL_GetKeyboardFocus() == window; }, 10s)) << "the keyboard enters";
      // Typed as a person types, each chord read before the next.
      for (const std::initializer_list<std::uint32_t> chord : {std::initializer_list<std::uint32_t>{key_left_control, dropped},
                                                                {key_q}, {key_e}}) {
        ASSERT_TRUE(keys.chord(chord));
        pump_until(backend, [] { return false; }, 50ms);
      }
      pump_until(backend, [&] { return field.text().size() >= 2; }, 2s);
      EXPECT_EQ(field.text(), "qe") << "after the key " << dropped;
    });
  }
}

// A key held after a dead key it forms nothing with: the accent and the key, and then the
// key repeated alone, as the compositor's repeat has it.
TEST_F(OnSway, AKeyHeldAfterADeadKeyItFormsNothingWithRepeatsAlone) {
  SwayClient keys;
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "repeat", "");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("repeat");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    ASSERT_TRUE(keys.add_keyboard("us", "intl"));
    ASSERT_TRUE(pump_until(backend, [&] { return backend.shared()->video->right_alt_is_alt_graph(); }, 10s))
        << "the layout reaches the backend";
    constexpr std::uint32_t dead_acute = 40;
    ASSERT_TRUE(keys.chord({dead_acute}));
    ASSERT_TRUE(keys.key(key_x, true));
    const bool repeated = pump_until(backend, [&] { return field.text().size() >= 4; }, 5s);
    ASSERT_TRUE(keys.key(key_x, false));
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_TRUE(repeated) << field.text();
    EXPECT_EQ(field.text().rfind("\u00b4xx", 0), 0u) << field.text();
    EXPECT_EQ(field.text().find_first_not_of("x", 3), std::string::npos) << field.text();
  });
}

// A keyboard stays in the seat, as a desktop's own does; keyboards of other layouts come and
// go, each typing with the layout it brought.
TEST_F(OnSway, KeysOfEachNewKeyboardAreTypedWithTheLayoutItBrought) {
  struct Case {
    const char* layout;
    std::uint32_t key;
    const char* typed;
  };
  // The Y key of a US layout types z on a German one; its Q and W keys type a and z on a
  // French one.
  const Case cases[] = {{"de", 21, "z"}, {"fr", 16, "a"}, {"us", 16, "q"}, {"de", 21, "z"}, {"fr", 17, "z"}};
  SwayClient staying;
  ASSERT_TRUE(staying.add_keyboard("us"));
  with_wayland_desktop("software", [&](Backend& backend) {
    FieldWindow field(backend, "layouts", "");
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = sway().view("layouts");
          return field.shown.on_screen() && view && view->focused;
        },
        10s));
    std::string typed;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.layout);
      SwayClient keys;
      ASSERT_TRUE(keys.add_keyboard(c.layout));
      ASSERT_TRUE(keys.chord({c.key}));
      typed += c.typed;
      ASSERT_TRUE(pump_until(backend, [&] { return field.text().size() >= typed.size(); }, 5s)) << field.text();
    }
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(field.text(), typed);
  });
}

TEST_F(OnSway, AWindowTheCompositorClosesGoesWithoutAWarning) {
  with_wayland_desktop("software", [&](Backend& backend) {
    ShownWindow shown = titled(backend, "closing");
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen() && sway().view("closing"); }, 10s));
    ::testing::internal::CaptureStderr();
    // The close request hides the window, which on Wayland lets its native window go.
    ASSERT_TRUE(sway().command("[title=\"^closing$\"] kill"));
    const bool gone = pump_until(backend, [&] { return shown.adapter->native_window() == nullptr; }, 10s);
    pump_until(backend, [] { return false; }, 50ms);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(gone) << "the close request hides the window";
    EXPECT_EQ(written.find("references to it still exist"), std::string::npos) << written;
  });
}

HeadlessSway& scaled_sway() {
  static HeadlessSway compositor("tarno-sway-scaled", "output HEADLESS-1 scale 2\n");
  return compositor;
}

class OnScaledSway : public ::testing::Test {
 public:
  static void SetUpTestSuite() { scaled_sway(); }
  void SetUp() override {
    if (!scaled_sway().started()) GTEST_SKIP() << "no headless sway: " << scaled_sway().why();
    use_wayland(scaled_sway().socket());
  }
  void TearDown() override { leave_wayland(); }
};

TEST_F(OnScaledSway, ASoftwareDrawnWindowHasTheOutputsScaleAndItsPhysicalSize) {
  with_wayland_desktop("software", [&](Backend& backend) {
    ShownWindow shown = titled(backend, "scaled");
    // Until sway has tiled it, and the window has taken the size sway gave it.
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          const auto view = scaled_sway().view("scaled");
          const auto size = shown.adapter->size();
          return shown.on_screen() && view && shown.adapter->window().inner().scale_factor() == 2.0f &&
                 std::uint32_t(view->width) * 2 == size.width && std::uint32_t(view->height) * 2 == size.height;
        },
        10s))
        << shown.adapter->window().inner().scale_factor();
    pump_until(backend, [] { return false; }, 100ms);
    const std::size_t frames = shown.glue().presented_frames();
    // sway may give the window a size of its own; in pixels it is twice that in units.
    int units_width = 0, units_height = 0;
    SDL_GetWindowSize(shown.adapter->native_window()->sdl(), &units_width, &units_height);
    const i_tarno_core::item_rendering::PhysicalSize physical{std::uint32_t(2 * units_width), std::uint32_t(2 * units_height)};
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), physical);
    EXPECT_EQ(shown.adapter->size(), physical);
    core::testing::ItemsTree::of(shown.tree).item<core::items::WindowItem>(shown.root).background.set(
        core::graphics::Color{200, 0, 0, 255});
    ASSERT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; }));
    ASSERT_FALSE(shown.glue().last_damage().empty());
    // The window item, 160 × 120 units, drawn in full.
    EXPECT_EQ(shown.glue().last_damage().front(), (DamageRect{0, 0, 320, 240})) << "every physical pixel is drawn";
  });
}

HeadlessSway& fractional_sway() {
  static HeadlessSway compositor("tarno-sway-fractional", "output HEADLESS-1 scale 1.5\n");
  return compositor;
}

// A window on an output at scale 2, or at 1.5, drawn by the software renderer and by the
// GL canvas: the window's scale is the output's, steady at every size the window library
// rounds its pixels to, and every frame is drawn at the window's physical size.
TEST(OnScaledSways, EachRendererDrawsAtThePhysicalSizeOfTheOutputsSteadyScale) {
  struct Case {
    HeadlessSway& (*sway)();
    float scale;
    const char* renderer;
  };
  const Case cases[] = {{scaled_sway, 2, "software"}, {scaled_sway, 2, "glcanvas"}, {fractional_sway, 1.5f, "software"},
                        {fractional_sway, 1.5f, "glcanvas"}};
  for (const Case& c : cases) {
    HeadlessSway& sway = c.sway();
    SCOPED_TRACE(std::string(c.renderer) + " at " + std::to_string(c.scale));
    if (!sway.started()) GTEST_SKIP() << "no headless sway: " << sway.why();
    use_wayland(sway.socket());
    // The compositor offers no GPU buffers: Mesa draws into shared memory.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    with_wayland_desktop(c.renderer, [&](Backend& backend) {
      const std::string title = std::string("scaled ") + c.renderer;
      ShownWindow shown = titled(backend, title.c_str());
      float scale = 0;
      int units_width = 0, units_height = 0;
      ASSERT_TRUE(pump_until(
          backend,
          [&] {
            const auto view = sway.view(title);
            if (!shown.on_screen() || !view || !shown.adapter->native_window()) return false;
            scale = shown.adapter->native_window()->scale_factor();
            SDL_GetWindowSize(shown.adapter->native_window()->sdl(), &units_width, &units_height);
            const auto size = shown.adapter->size();
            return scale == c.scale && shown.adapter->window().inner().scale_factor() == scale &&
                   size == shown.adapter->native_window()->inner_size() &&
                   std::abs(float(units_width) * scale - float(size.width)) <= 1 &&
                   std::abs(float(units_height) * scale - float(size.height)) <= 1;
          },
          10s))
          << "scale " << scale << " of the window library, " << shown.adapter->window().inner().scale_factor()
          << " of the window; " << units_width << "x" << units_height << " units, "
          << shown.adapter->size().width << "x" << shown.adapter->size().height << " pixels";
      auto* gl = dynamic_cast<GLContextCanvasRenderer*>(&shown.adapter->glue());
      if (gl && !gl->gl_canvas().canvas()) {
        std::cerr << "EGL's Wayland platform did not start on headless sway: the GL canvas is not tried\n";
        return;
      }
      pump_until(backend, [] { return false; }, 100ms);
      auto snapshot = shown.adapter->renderer().take_snapshot();
      ASSERT_TRUE(snapshot) << snapshot.error().to_string();
      EXPECT_EQ(snapshot->size, shown.adapter->size()) << "the frame is drawn at the window's physical size";
      EXPECT_EQ(shown.adapter->native_window()->inner_size(), shown.adapter->size());
    });
    leave_wayland();
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
