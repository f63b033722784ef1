// Font selection of the software renderer: a registered bitmap font when one fits the
// request (family, italic, closest weight), else the rich text layout's best system or
// registered font as a vector font; never fails (the embedded fallback font is last).
#pragma once

#include <variant>

#include "core/graphics/font_request.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/fonts/vector_font.h"

namespace i_tarno_renderer_software {

using Font = std::variant<PixelFont, VectorFont>;

// The pixel size is the request's (12 when absent) times the scale factor, truncated and
// kept within 16 bits.
Font match_font(const i_tarno_core::graphics::RequestedFont& request, float scale_factor,
                i_tarno_core::sharedrichtext::FontContext& fonts);

// Whether TARNO_SOFTWARE_RENDERER_RICH_TEXT_DISABLED is present (any value, the empty one
// included), read once per process: then vector fonts, too, are measured and drawn by the
// built-in layout.
bool rich_text_disabled();

// The rich text layout serves a vector font unless it is switched off; bitmap fonts are
// always the built-in layout's.
inline bool uses_rich_text_layout(const Font& font) { return std::holds_alternative<VectorFont>(font) && !rich_text_disabled(); }

std::int16_t requested_pixel_size(const i_tarno_core::graphics::RequestedFont& request, float scale_factor);

}  // namespace i_tarno_renderer_software
