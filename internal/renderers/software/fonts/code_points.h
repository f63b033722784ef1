// The UTF-8 decoding both font types shape text with, one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace i_tarno_renderer_software {

// The code point of `text` at `position`, moving past it. A malformed or cut-off sequence
// reads as U+FFFD and moves one byte on, so the bytes after it start characters of their own.
inline char32_t next_code_point(std::string_view text, std::size_t& position) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(position);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || position + length > text.size()) {
    ++position;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(position + i) & 0xC0) != 0x80) {
      ++position;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(position + i) & 0x3F);
  }
  position += length;
  return c;
}

}  // namespace i_tarno_renderer_software
