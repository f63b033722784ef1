// The editing UI compiled by the build and stored in the program in the
// stored form of its low-level program (`compiler/llr/deserialize.h`).
#pragma once

#include <cstdint>
#include <span>

namespace tarno_lsp::preview::ui::stored {

std::span<const std::uint8_t> bytes();

}  // namespace tarno_lsp::preview::ui::stored
