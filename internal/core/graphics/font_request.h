// RequestedFont: the font a text asks to be drawn with, as its item and the enclosing
// windows' defaults give it. Every part is optional so that each consumer fills the gaps
// with its own defaults (the renderers and the rich text layout use 12 logical pixels and
// weight 400); nothing here resolves a font.
#pragma once

#include <cstdint>
#include <optional>

#include "core/string/shared_string.h"

namespace i_tarno_core::graphics {

struct RequestedFont {
  std::optional<string::SharedString> family;
  // 400 normal, 700 bold.
  std::optional<std::int32_t> weight;
  // Logical pixels.
  std::optional<float> pixel_size;
  // Extra space after each character, logical pixels.
  std::optional<float> letter_spacing;
  bool italic = false;

  friend bool operator==(const RequestedFont&, const RequestedFont&) = default;
};

}  // namespace i_tarno_core::graphics
