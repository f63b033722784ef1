// Key combinations of shortcuts (`Keys`) and the modifier flags of key and pointer events.
//
// Keys store their key text lowercased (the full Unicode mapping), so matching a key event
// lowercases only the event. The empty combination has no key text and matches nothing.
// Special keys are single characters, as key events carry them (see common/key_codes.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/string/shared_string.h"

namespace i_tarno_core::input {

struct KeyboardModifiers {
  bool alt = false, control = false, shift = false, meta = false;
  bool any() const { return alt || control || shift || meta; }
  friend bool operator==(const KeyboardModifiers&, const KeyboardModifiers&) = default;
};

struct KeyEvent;

struct Keys {
  // Lowercase; empty means no shortcut.
  string::SharedString key;
  KeyboardModifiers modifiers;
  // The shift (alt) state is neither compared nor displayed.
  bool ignore_shift = false;
  bool ignore_alt = false;

  bool is_empty() const { return key.empty() && !modifiers.any() && !ignore_shift && !ignore_alt; }
  friend bool operator==(const Keys&, const Keys&) = default;

  // Whether `event` is this combination: its text lowercased equals the key exactly,
  // control and meta are equal, alt and shift too unless ignored.
  bool matches(const KeyEvent& event) const;
  // What users see in menus and messages: glyphs without separators on macOS and iOS,
  // "Super+Ctrl+Alt+Shift+" words elsewhere ("Win" on Windows), then the key's name.
  std::string to_string() const;
  // "Alt?+Control+Shift+" and the key with unprintable characters escaped.
  std::string debug_string() const;
};

// Keys with `key` lowercased.
Keys make_keys(std::string_view key, KeyboardModifiers modifiers, bool ignore_shift, bool ignore_alt);

// The full Unicode lowercase mapping of a text (ASCII without a detour).
std::string to_lowercase(std::string_view text);
// The NFC normalisation of a text; invalid UTF-8 comes back unchanged.
std::string to_nfc(std::string_view text);

enum class CommonShortcut { Copy, Cut, Paste, SelectAll, Find, Save, Print, Undo, Redo, Refresh };

// The editing shortcut a key press stands for: Control with a letter, Control+Shift+Z for
// Redo. Alt and meta are not looked at.
std::optional<CommonShortcut> common_shortcut(std::string_view text, const KeyboardModifiers& modifiers);

}  // namespace i_tarno_core::input
