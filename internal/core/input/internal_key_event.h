// InternalKeyEvent: a key event as the window hands it to the key entries of a native item:
// the language's `KeyEvent` plus its kind and the input method's composition state.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/input/events.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::input {

enum class KeyEventKind : std::uint8_t { press, release, update_composition, commit_composition };

struct InternalKeyEvent {
  KeyEvent event;
  KeyEventKind kind = KeyEventKind::press;
  string::SharedString preedit_text;
  // Byte offsets into the pre-edit text.
  std::optional<std::pair<std::int32_t, std::int32_t>> preedit_selection;
  // Relative to the cursor, in bytes.
  std::optional<std::pair<std::int32_t, std::int32_t>> replacement_range;
  // Byte offsets to apply after a composition.
  std::optional<std::int32_t> cursor_position;
  std::optional<std::int32_t> anchor_position;
};

}  // namespace i_tarno_core::input
