// Key combinations of shortcuts (`Keys`) and the modifier flags of key and pointer events.
// The empty combination has no key text, no modifier and no flag. Compared by value.
#pragma once

#include "core/string/shared_string.h"

namespace i_tarno_core::input {

struct KeyboardModifiers {
  bool alt = false, control = false, shift = false, meta = false;
  bool any() const { return alt || control || shift || meta; }
  friend bool operator==(const KeyboardModifiers&, const KeyboardModifiers&) = default;
};

struct Keys {
  // The key's text as key events carry it (a character, or a special key's code point).
  string::SharedString key;
  KeyboardModifiers modifiers;
  // Flags of the combination: match whatever the state of shift (alt) is.
  bool ignore_shift = false;
  bool ignore_alt = false;

  bool is_empty() const { return key.empty() && !modifiers.any() && !ignore_shift && !ignore_alt; }
  friend bool operator==(const Keys&, const Keys&) = default;
};

}  // namespace i_tarno_core::input
