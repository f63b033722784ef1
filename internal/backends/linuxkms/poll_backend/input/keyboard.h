// Keys of the console's keyboards as text: evdev codes through a keymap compiled with
// xkbcommon from the default rule names (so its environment variables apply), keysyms
// turned into the run-time library's key codes or their Unicode character.
//
// The keymap is compiled on the first key. When it cannot be, there is no keyboard: one
// warning, and every key is dropped. Keysyms without a character send nothing. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace i_tarno_backend_linuxkms::poll_backend::input {

struct TranslatedKey {
  // The key event's one-character text, UTF-8; none: nothing is dispatched.
  std::optional<std::string> text;
  // Ctrl+Alt+Backspace or Ctrl+Alt+Delete went down.
  bool quit = false;
};

// The key code text of a keysym; none when it has no character.
std::optional<char32_t> keysym_character(std::uint32_t keysym);

class KeyboardTranslator {
 public:
  KeyboardTranslator() = default;
  KeyboardTranslator(const KeyboardTranslator&) = delete;
  KeyboardTranslator& operator=(const KeyboardTranslator&) = delete;
  ~KeyboardTranslator();

  TranslatedKey key(std::uint32_t evdev_code, bool pressed);

 private:
  bool ensure_state();

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  bool failed_ = false;
};

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
