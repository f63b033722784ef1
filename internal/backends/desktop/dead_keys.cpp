#include "backends/desktop/dead_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <utility>

#include "common/utf8.h"

namespace i_tarno_backend_desktop {

namespace {

// As X names them: the Shift, Control, Lock, Meta, Alt, Super and Hyper keys, the ISO level
// and group keys, Mode_switch and Num_Lock.
bool is_modifier_keysym(unsigned long keysym) {
  return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) || keysym == 0xff7e ||
         keysym == 0xff7f;
}

}  // namespace

std::optional<char32_t> dead_key_accent(unsigned long keysym) {
  switch (keysym) {
    case 0xfe50:  // dead_grave
      return U'\u0060';
    case 0xfe51:  // dead_acute
      return U'\u00b4';
    case 0xfe52:  // dead_circumflex
      return U'\u005e';
    case 0xfe53:  // dead_tilde
      return U'\u007e';
    case 0xfe54:  // dead_macron
      return U'\u00af';
    case 0xfe55:  // dead_breve
      return U'\u02d8';
    case 0xfe56:  // dead_abovedot
      return U'\u02d9';
    case 0xfe57:  // dead_diaeresis
      return U'\u00a8';
    case 0xfe58:  // dead_abovering
      return U'\u02da';
    case 0xfe59:  // dead_doubleacute
      return U'\u02dd';
    case 0xfe5a:  // dead_caron
      return U'\u02c7';
    case 0xfe5b:  // dead_cedilla
      return U'\u00b8';
    case 0xfe5c:  // dead_ogonek
      return U'\u02db';
    case 0xfe5d:  // dead_iota
      return U'\u037a';
    case 0xfe5e:  // dead_voiced_sound
      return U'\u309b';
    case 0xfe5f:  // dead_semivoiced_sound
      return U'\u309c';
    default:
      return std::nullopt;
  }
}

void DeadKeySequence::raw_press(unsigned long keysym) {
  if (keysym >= 0xfe50 && keysym <= 0xfe93) {
    pending_ = true;
    ending_key_.reset();
    if (const std::optional<char32_t> accent = dead_key_accent(keysym)) i_tarno_common::append_utf8(accents_, *accent);
    return;
  }
  if (!pending_ || is_modifier_keysym(keysym)) return;
  char text[8] = {};
  // Counts the terminating zero; 0 for a keysym of no character.
  const int size = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), text, sizeof text);
  ending_key_ = size > 1 ? std::string(text) : std::string();
}

void DeadKeySequence::clear() {
  pending_ = false;
  accents_.clear();
  ending_key_.reset();
}

std::optional<std::string> DeadKeySequence::take_dropped_text() {
  if (!pending_ || !ending_key_) return std::nullopt;
  std::string text = accents_ + *ending_key_;
  clear();
  return text;
}

}  // namespace i_tarno_backend_desktop
