// Text measurement for renderers: the size of a text item's text at a width, its content
// widths, a font's metrics and line height, the size of one character, the mapping of
// password offsets, and font registration. Renderers' measuring slots are thin adapters
// over these.
//
// Interfaces are logical pixels; texts are shaped and laid out at the window's scale
// factor and results divided by it. Without a window (or scale factor, or run-time
// context) measurements degrade to "nothing"; they never fail loudly. Each function
// borrows the font context only for one query, shaping or layout step. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_rendering/text_source.h"
#include "core/items/text/text_input.h"
#include "core/textlayout/sharedrichtext/cache.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"

namespace i_tarno_core::sharedrichtext {

// Zeros when nothing matches the request.
item_rendering::FontMetrics font_metrics(FontContext& fonts, const graphics::RequestedFont& request);

// Advance width and ascent minus descent (times the factor) of `c`; none when no font
// matches or the font does not map the character.
std::optional<LogicalSize> char_size(FontContext& fonts, const graphics::RequestedFont& request,
                                     std::optional<float> line_height_factor, char32_t c);

// Pixel size × the font's line-height ratio (× the factor); none without a font or ratio.
std::optional<float> text_line_height(FontContext& fonts, const graphics::RequestedFont& request,
                                      std::optional<float> line_height_factor);

// The laid-out size of `source` at `max_width`, through the cache; none without a scale
// factor, a window or a run-time context.
std::optional<LogicalSize> text_size_impl(std::optional<float> scale_factor, const window::WindowAdapterRc& adapter,
                                          const item_rendering::RenderString& source, const item_tree::ItemRc& item,
                                          std::optional<float> max_width, items::TextWrap wrap,
                                          item_rendering::TextLayoutCache& cache);

// With a window the widths are kept with the item's shaped paragraphs in the cache (and the
// current binding depends on their tracker); without one the text is shaped every time.
std::optional<sharedrichtext::layout::ContentWidths> text_content_widths_impl(
    std::optional<float> scale_factor, const window::WindowAdapterRc& adapter, const context::TarnoContext* context,
    const item_rendering::RenderString& source, const item_tree::ItemRc& item, item_rendering::TextLayoutCache& cache);

// A text input's displayed text laid out in its own box (its wrap mode and alignments,
// no stroke, no line limit) through `cache`, as it is drawn; none without a context.
std::optional<LaidOutText> lay_out_text_input(float scale_factor, const window::WindowAdapterRc& adapter,
                                              const item_rendering::RenderTextInput& input,
                                              const item_tree::ItemRc& item, item_rendering::TextLayoutCache& cache);

// The byte offset into the text input's text under `position` (logical, item
// coordinates); 0 without a scale factor, window or context, above the text or for an
// input without area. A password input maps the mask's offset back to its real text.
std::size_t text_input_byte_offset_for_position_impl(std::optional<float> scale_factor,
                                                     const window::WindowAdapterRc& adapter,
                                                     const items::TextInput& input, const item_tree::ItemRc& item,
                                                     item_rendering::TextLayoutCache& cache, LogicalPosition position);

// The text cursor before byte `offset` (with the stored affinity) in logical pixels; for an
// input without area a cursor of width 1 and the font's height at the origin, and zeros
// without a scale factor, window or context.
LogicalRect text_input_cursor_rect_for_byte_offset_impl(std::optional<float> scale_factor,
                                                        const window::WindowAdapterRc& adapter,
                                                        const items::TextInput& input, const item_tree::ItemRc& item,
                                                        std::size_t offset, std::uint8_t affinity,
                                                        item_rendering::TextLayoutCache& cache);

// A password input lays out three-byte mask characters: the byte offset into `unmasked`
// of the character under mask offset `visual` (its length when past the end).
std::size_t password_offset_to_text(std::string_view unmasked, std::size_t visual);
// The mask offset of the text offset `offset`, clamped to the text and moved back to the
// start of the character it falls inside.
std::size_t text_offset_to_password(std::string_view unmasked, std::size_t offset);

// Registers every font of the file at `path` (canonicalised when possible) once; a read
// error is returned as the error, and without a context "tarno platform not initialized"
// after the file was read.
tl::expected<void, context::PlatformError> register_font_from_path(const context::TarnoContext* context,
                                                                   std::string_view path);

}  // namespace i_tarno_core::sharedrichtext
