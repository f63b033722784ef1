// The editing UI's fonts, compiled into the program by the build: every text of the
// editing UI is set in one of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarno_lsp::preview::ui::embedded {

struct EmbeddedFont {
  std::string_view family;
  std::span<const std::uint8_t> bytes;
};

// "Inter", then "Source Code Pro".
std::span<const EmbeddedFont> fonts();

}  // namespace tarno_lsp::preview::ui::embedded
