// The mouse cursor a TouchArea asks for: one of the named cursors of the language, or an
// image with a hot spot. The all-zero value is the first named cursor ("default").
#pragma once

#include <cstdint>

#include "core/graphics/image.h"

namespace i_tarno_core::items {

struct MouseCursorInner {
  // Index into the language's BuiltInMouseCursor names; ignored when `custom` is set.
  std::uint32_t named = 0;
  graphics::Image custom;
  std::int32_t hotspot_x = 0, hotspot_y = 0;
  friend bool operator==(const MouseCursorInner&, const MouseCursorInner&) = default;

  static MouseCursorInner of_name(std::uint32_t index) { return {index, {}, 0, 0}; }
};

// Indices of the named cursors the text items set.
inline constexpr std::uint32_t pointer_cursor = 3;
inline constexpr std::uint32_t text_cursor = 7;

}  // namespace i_tarno_core::items
