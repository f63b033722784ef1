// The keysym table of the run-time library's key codes and the xkbcommon state.
#include "backends/linuxkms/poll_backend/input/keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

namespace i_tarno_backend_linuxkms::poll_backend::input {

namespace {

// Turns evdev key codes into one-character UTF-8 texts. `KeyboardTranslator::key` builds the
// xkbcommon objects on first use through `ensure_state`, reads the keysym, feeds the key into the
// state, and passes the keysym through `keysym_character` and `append_utf8`. The xkb state carries
// the modifiers from key to key, so presses and releases must arrive in order.
struct KeysymCode {
  std::uint32_t keysym;
  char32_t code;
};

// Searched before the function-key range and xkbcommon's own conversion, so an entry here wins
// over both: 0xff0d gives U+000A. Left and right modifiers have separate codes.
constexpr KeysymCode key_codes[] = {
    {0x0020, U'\u0020'}, {0xff08, U'\u0008'}, {0xff09, U'\u0009'}, {0xff0d, U'\u000a'}, {0xff13, U'\uf730'},
    {0xff14, U'\uf72f'}, {0xff15, U'\uf731'}, {0xff1b, U'\u001b'}, {0xff50, U'\uf729'}, {0xff51, U'\uf702'},
    {0xff52, U'\uf700'}, {0xff53, U'\uf703'}, {0xff54, U'\uf701'}, {0xff55, U'\uf72c'}, {0xff56, U'\uf72d'},
    {0xff57, U'\uf72b'}, {0xff63, U'\uf727'}, {0xff67, U'\uf735'}, {0xff7e, U'\u0013'}, {0xffe1, U'\u0010'},
    {0xffe2, U'\u0015'}, {0xffe3, U'\u0011'}, {0xffe4, U'\u0016'}, {0xffe5, U'\u0014'}, {0xffe7, U'\u0017'},
    {0xffe8, U'\u0018'}, {0xffe9, U'\u0012'}, {0xffff, U'\u007f'}, {0x1000ff74, U'\u0019'}, {0x1008ff28, U'\uf734'},
};

constexpr std::uint32_t keysym_f1 = 0xffbe, keysym_f24 = 0xffd5;
constexpr std::uint32_t keysym_backspace = 0xff08, keysym_delete = 0xffff;

// Expects a valid code point; `keysym_character` has already excluded surrogates and values above
// 0x10ffff. U+00E9 takes the two-byte branch and becomes 0xc3 0xa9.
void append_utf8(std::string& out, char32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xc0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3f));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xe0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (u & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (u & 0x3f));
  }
}

}  // namespace

std::optional<char32_t> keysym_character(std::uint32_t keysym) {
  for (const KeysymCode& entry : key_codes) {
    if (entry.keysym == keysym) return entry.code;
  }
  // The 24 keysyms are consecutive and so are their codes: 0xffbe gives 0xf704, 0xffc2 gives
  // 0xf708 and 0xffd5 gives 0xf71b.
  if (keysym >= keysym_f1 && keysym <= keysym_f24) return static_cast<char32_t>(0xf704 + (keysym - keysym_f1));
  const std::uint32_t unicode = xkb_keysym_to_utf32(keysym);
  // A NUL text would reach the run-time library as a key named by nothing.
  if (unicode == 0) return std::nullopt;
  if ((unicode >= 0xd800 && unicode <= 0xdfff) || unicode > 0x10ffff) return std::nullopt;
  return static_cast<char32_t>(unicode);
}

KeyboardTranslator::~KeyboardTranslator() {
  // Any of the three may be null: no key ever came, or compilation stopped partway.
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

bool KeyboardTranslator::ensure_state() {
  if (state_ != nullptr) return true;
  // A failure is remembered, so later keys neither compile again nor repeat the warning.
  if (failed_) return false;
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ != nullptr) {
    const xkb_rule_names names{"", "", "", "", nullptr};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  if (keymap_ != nullptr) state_ = xkb_state_new(keymap_);
  if (state_ == nullptr) {
    failed_ = true;
    std::fputs("Warning: Error compiling keymap; keyboard input is ignored\n", stderr);
    return false;
  }
  return true;
}

TranslatedKey KeyboardTranslator::key(std::uint32_t evdev_code, bool pressed) {
  if (!ensure_state()) return {};
  // XKB key codes are evdev codes plus 8: evdev 30 is XKB 38.
  const xkb_keycode_t code = evdev_code + 8;
  // Read before the update, so a key's own effect on the modifiers does not change its symbol. The
  // update runs even for keys without text, or modifiers would be lost.
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_, code);
  xkb_state_update_key(state_, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
  TranslatedKey translated;
  // The modifier query returns 1 when active, 0 when not and -1 for an unknown name, so only a
  // positive result counts.
  if (pressed && (keysym == keysym_backspace || keysym == keysym_delete) &&
      xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0 &&
      xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0) {
    translated.quit = true;
  }
  if (const auto character = keysym_character(keysym)) {
    translated.text.emplace();
    append_utf8(*translated.text, *character);
  }
  return translated;
}

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
