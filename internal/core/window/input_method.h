// What a window tells the platform's input method about the focused text input: the
// record of the text being edited and where its cursor is, and the three requests that
// carry it.
//
// Positions are in logical pixels of the native window, so that the platform can place its
// candidate window next to the cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/items/enums.h"
#include "core/logical_geometry.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::window {

struct ImeProperties {
  string::SharedString text;
  // Byte offsets into `text`.
  std::int32_t cursor_position = 0;
  // Only when it differs from the cursor.
  std::optional<std::int32_t> anchor_position;
  string::SharedString preedit_text;
  std::int32_t preedit_offset = 0;
  LogicalPosition cursor_rect_origin;
  LogicalSize cursor_rect_size;
  LogicalPosition anchor_point;
  items::InputType input_type = items::InputType::text;
  // The rectangle of the input's parent, beyond which the input is not seen.
  std::optional<LogicalRect> clip_rect;
  items::InputMethodHints input_method_hints;
  bool single_line = false;
  friend bool operator==(const ImeProperties&, const ImeProperties&) = default;
};

// A text input gained the focus or was clicked.
struct ImeEnable {
  ImeProperties properties;
  friend bool operator==(const ImeEnable&, const ImeEnable&) = default;
};
// Text, cursor or position of the focused input changed.
struct ImeUpdate {
  ImeProperties properties;
  friend bool operator==(const ImeUpdate&, const ImeUpdate&) = default;
};
// No text input has the focus any more.
struct ImeDisable {
  friend bool operator==(const ImeDisable&, const ImeDisable&) = default;
};

using ImeRequest = std::variant<ImeEnable, ImeUpdate, ImeDisable>;

}  // namespace i_tarno_core::window
