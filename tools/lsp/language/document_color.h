// Colour swatches for the hexadecimal colour literals of a document, and the
// literal that writes a colour picked in the editor.
#pragma once

#include <cstdint>
#include <string>

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// Every valid colour literal with its range, in document order; [] for a
// document that is not loaded.
RequestResult document_color(const TextDocumentParams& params, Context& context);

// One presentation: "#rrggbb", or "#rrggbbaa" when the colour is not opaque.
RequestResult color_presentation(const ColorPresentationParams& params, Context& context);

// A channel in 0..1 as a byte, truncated; NaN counts as 0.
std::uint8_t channel_byte(double channel);
// The label of `color`; a NaN alpha counts as opaque.
std::string color_label(const Color& color);

}  // namespace tarno_lsp::language
