// Typing into a text input: keys through the X server, then a composition of the input
// method (SDL's text-editing and text events for the window, as the input method sends them).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstring>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/input_items/input_items.h"
#include "core/items/text/text_input.h"

#include <fmt/format.h>

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using core::items::TextInput;

using DesktopTextInput = OnXServer;

void push_editing(std::uint32_t window, const char* text, int start, int length) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  event.edit.windowID = window;
  std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
  event.edit.start = start;
  event.edit.length = length;
  SDL_PushEvent(&event);
}

void push_text(std::uint32_t window, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = window;
  std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
  SDL_PushEvent(&event);
}

// Adds an enabled single-line input of 14px text over the whole 160 by 40 window; its
// index in `index`.
std::function<void(core::testing::ItemsTree&)> one_input(std::uint32_t& index) {
  return [&index](core::testing::ItemsTree& t) {
    index = t.add<TextInput>(0, {0, 0, 160, 40});
    TextInput& input = t.item<TextInput>(index);
    input.enabled.set(true);
    input.single_line.set(true);
    input.font_size.set(core::LogicalLength{14});
  };
}

// The input at `index` of a window on the screen, given the focus, with the pointer in
// the window and the X server's keyboard focus on it.
TextInput& focus_the_input(Backend& backend, ShownWindow& shown, std::uint32_t index) {
  TextInput& input = core::testing::ItemsTree::of(shown.tree).item<TextInput>(index);
  shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, index), true,
                                                 core::items::FocusReason::programmatic);
  XServer& x = *XServer::get();
  x.move_pointer(shown.x_window(), 5, 5);
  x.focus(shown.x_window());
  pump_until(backend, [] { return false; }, 50ms);
  return input;
}

TEST_F(DesktopTextInput, TypedKeysAndAComposedWordReachTheInput) {
  with_desktop([](Backend& backend) {
    std::uint32_t index = 0;
    ShownWindow shown(backend, 160, 40, one_input(index));
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    TextInput& input = focus_the_input(backend, shown, index);
    XServer& x = *XServer::get();
    for (KeySym key : {XK_h, XK_i}) {
      x.key(key, true);
      x.key(key, false);
    }
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get() == core::string::SharedString("hi"); }))
        << input.text.get().as_str();
    const std::uint32_t window = shown.adapter->native_window()->id();
    // "かな" with its second character selected: bytes 3 to 6.
    push_editing(window, "\xE3\x81\x8B\xE3\x81\xAA", 1, 1);
    ASSERT_TRUE(pump_until(backend, [&] { return input.preedit_text.get() == core::string::SharedString("\xE3\x81\x8B\xE3\x81\xAA"); }));
    EXPECT_EQ(input.text.get(), core::string::SharedString("hi"));
    push_text(window, "\xE6\xBC\xA2\xE5\xAD\x97");
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get() == core::string::SharedString("hi\xE6\xBC\xA2\xE5\xAD\x97"); }))
        << input.text.get().as_str();
    EXPECT_EQ(input.preedit_text.get(), core::string::SharedString());
  });
}

// A letter typed with either Alt key held (neither is AltGr on the US layout) goes in once:
// the key press carries it, and the window library's text for the same key is not typed again.
TEST_F(DesktopTextInput, ALetterTypedWithAltHeldGoesInOnce) {
  with_desktop([](Backend& backend) {
    std::uint32_t index = 0;
    ShownWindow shown(backend, 160, 40, one_input(index));
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    TextInput& input = focus_the_input(backend, shown, index);
    XServer& x = *XServer::get();
    for (KeySym alt : {XK_Alt_L, XK_Alt_R}) {
      x.key(alt, true);
      x.key(XK_q, true);
      x.key(XK_q, false);
      x.key(alt, false);
    }
    x.key(XK_e, true);
    x.key(XK_e, false);
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get().as_str().find('e') != std::string_view::npos; }))
        << input.text.get().as_str();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(input.text.get().as_str(), "qqe");
  });
}

TEST_F(DesktopTextInput, AltGrTypesTheCharacterOfItsLevelAloneOnAGermanLayout) {
  XServer& x = *XServer::get();
  if (!x.set_layout("de")) GTEST_SKIP() << "setxkbmap cannot set the German layout (package x11-xkb-utils)";
  struct Restore {
    XServer& x;
    ~Restore() { x.set_layout("us"); }
  } restore{x};
  with_desktop([&](Backend& backend) {
    std::uint32_t index = 0;
    ShownWindow shown(backend, 160, 40, one_input(index));
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    TextInput& input = focus_the_input(backend, shown, index);
    // The right Alt key (108) is AltGr here; Q (24) gives @ with it, E (26) €, and Q alone q.
    constexpr unsigned alt_gr = 108, q = 24, e = 26;
    x.key_code(alt_gr, true);
    x.key_code(q, true);
    x.key_code(q, false);
    x.key_code(e, true);
    x.key_code(e, false);
    x.key_code(alt_gr, false);
    x.key_code(q, true);
    x.key_code(q, false);
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get().as_str().size() >= 5; }, 2000ms))
        << input.text.get().as_str();
    pump_until(backend, [] { return false; }, 30ms);
    EXPECT_EQ(input.text.get().as_str(), "@\xE2\x82\xACq");
  });
}

// Other layouts with AltGr and dead keys: each key by its code, AltGr (108) held around
// the keys it shifts, a dead key followed by the letter it accents.
TEST_F(DesktopTextInput, AltGrAndDeadKeysTypeTheirCharactersOnFrenchPolishAndUsInternationalLayouts) {
  XServer& x = *XServer::get();
  struct Case {
    const char* layout;
    // Key codes; 108 toggles AltGr.
    std::vector<unsigned> keys;
    const char* typed;
  };
  const Case cases[] = {
      // AltGr+à0 @, AltGr+E €, the dead circumflex then E ê.
      {"fr", {108, 19, 26, 108, 34, 26}, "@\u20ac\u00ea"},
      // AltGr+A ą, AltGr+L ł, AltGr+E ę.
      {"pl", {108, 38, 46, 26, 108}, "\u0105\u0142\u0119"},
      // AltGr+Q ä, AltGr+S ß, the dead acute (apostrophe) then E é.
      {"us -variant intl", {108, 24, 39, 108, 48, 26}, "\u00e4\u00df\u00e9"},
      // The dead acute twice: the accent itself, as the layout's compose table has it.
      {"us -variant intl", {48, 48, 26}, "\u00b4e"},
      // The dead acute then a letter it does not accent: the accent, then the letter.
      {"us -variant intl", {48, 53, 26}, "\u00b4xe"},
      // The dead circumflex then X, which it does not take either.
      {"fr", {34, 53}, "^x"},
  };
  struct Restore {
    XServer& x;
    ~Restore() { x.set_layout("us"); }
  } restore{x};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    if (!x.set_layout(c.layout)) GTEST_SKIP() << "setxkbmap cannot set the layout " << c.layout << " (package x11-xkb-utils)";
    with_desktop([&](Backend& backend) {
      std::uint32_t index = 0;
      ShownWindow shown(backend, 160, 40, one_input(index));
      ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
      TextInput& input = focus_the_input(backend, shown, index);
      bool alt_gr = false;
      for (const unsigned key : c.keys) {
        if (key == 108) {
          alt_gr = !alt_gr;
          x.key_code(108, alt_gr);
          continue;
        }
        x.key_code(key, true);
        x.key_code(key, false);
      }
      const std::string typed = c.typed;
      pump_until(backend, [&] { return input.text.get().as_str().size() >= typed.size(); }, 2000ms);
      pump_until(backend, [] { return false; }, 30ms);
      EXPECT_EQ(input.text.get().as_str(), typed);
    });
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing

namespace i_tarno_backend_desktop::testing {
namespace {

using DesktopTouch = OnXServer;

void push_finger(std::uint32_t window, std::uint32_t type, SDL_FingerID finger, float x, float y) {
  SDL_Event event{};
  event.type = type;
  event.tfinger.windowID = window;
  event.tfinger.touchId = 7;
  event.tfinger.fingerId = finger;
  event.tfinger.x = x;
  event.tfinger.y = y;
  SDL_PushEvent(&event);
}

TEST_F(DesktopTouch, FingersPressTheAreaUnderThemWithSmallIds) {
  with_desktop([](Backend& backend) {
    std::vector<std::string> events;
    ShownWindow shown(backend, 100, 100, [&](core::testing::ItemsTree& t) {
      core::items::TouchArea& area = t.item<core::items::TouchArea>(t.add<core::items::TouchArea>(0, {0, 0, 100, 100}));
      area.enabled.set(true);
      area.pointer_event.set_handler([&](core::input::PointerEvent event) {
        if (event.kind == core::items::PointerEventKind::down) events.push_back(fmt::format("down {}", event.touch_finger_id));
        if (event.kind == core::items::PointerEventKind::up) events.push_back(fmt::format("up {}", event.touch_finger_id));
      });
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    const std::uint32_t window = shown.adapter->native_window()->id();
    // The run-time library numbers pointers from 1: finger 0 is pointer 1.
    push_finger(window, SDL_FINGERDOWN, 1000, 0.2f, 0.5f);
    push_finger(window, SDL_FINGERUP, 1000, 0.2f, 0.5f);
    // An end for a finger that never touched sends nothing.
    push_finger(window, SDL_FINGERUP, 3000, 0.5f, 0.5f);
    // A new finger takes the freed id.
    push_finger(window, SDL_FINGERDOWN, 4000, 0.6f, 0.5f);
    push_finger(window, SDL_FINGERUP, 4000, 0.6f, 0.5f);
    ASSERT_TRUE(pump_until(backend, [&] { return events.size() >= 4; }));
    pump_until(backend, [] { return false; }, 50ms);
    EXPECT_EQ(events, (std::vector<std::string>{"down 1", "up 1", "down 1", "up 1"}));
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
