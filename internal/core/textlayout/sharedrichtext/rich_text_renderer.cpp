/*
 * Connects the renderer's text and font slots to the shared measuring functions. Text slots pass
 * the window's scale factor, the adapter and the renderer's own layout cache along, while font
 * slots find the window's context, borrow its font context and ask that. The weak adapter is
 * locked anew for each lookup, so a window that has gone away is noticed at the next call, and
 * missing answers are turned into the empty value each slot's signature allows.
 */
#include "core/textlayout/sharedrichtext/rich_text_renderer.h"

#include "core/debug_log.h"
#include "core/item_tree/item_window.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"
#include "core/textlayout/sharedrichtext/measure.h"

namespace i_tarno_core::sharedrichtext {

// Keeps "no window" apart from a scale factor of 1, so that the measuring functions can answer
// nothing instead of measuring at a made-up scale.
std::optional<float> RichTextRenderer::window_scale_factor() {
  window::WindowAdapterRc adapter = window_adapter_.lock();
  if (!adapter) return std::nullopt;
  return item_tree::window_of(*adapter).scale_factor();
}

// The strong reference ends on return, so the pointer is meant for use within the current call;
// the slots here test it for null and do not store it.
const context::TarnoContext* RichTextRenderer::window_context() {
  window::WindowAdapterRc adapter = window_adapter_.lock();
  if (!adapter) return nullptr;
  return context_of(&item_tree::window_of(*adapter));
}

// Only this public getter falls back to 1; the slots in this file use `window_scale_factor` and so
// still see that there is no window.
float RichTextRenderer::scale_factor() { return window_scale_factor().value_or(1.0f); }

std::optional<context::TarnoContext> RichTextRenderer::tarno_context() {
  window::WindowAdapterRc adapter = window_adapter_.lock();
  if (!adapter) return std::nullopt;
  return item_tree::window_of(*adapter).context();
}

LogicalSize RichTextRenderer::text_size(const item_rendering::RenderString& text, const item_tree::ItemRc& item,
                                        std::optional<float> max_width, items::TextWrap wrap) {
  // A missing scale factor, window or context all end as a size of 0 × 0, which the caller cannot
  // tell from a text that measures zero.
  return text_size_impl(window_scale_factor(), window_adapter_.lock(), text, item, max_width, wrap, text_layout_cache_)
      .value_or(LogicalSize{});
}

std::optional<std::pair<float, float>> RichTextRenderer::text_content_widths(const item_rendering::RenderText& text,
                                                                             const item_tree::ItemRc& item) {
  std::optional<sharedrichtext::layout::ContentWidths> widths = text_content_widths_impl(
      window_scale_factor(), window_adapter_.lock(), window_context(), text, item, text_layout_cache_);
  if (!widths) return std::nullopt;
  // The pair's order is minimum first, then maximum, both in logical pixels.
  return std::pair{widths->min_content_width, widths->max_content_width};
}

LogicalSize RichTextRenderer::char_size(const graphics::RequestedFont& font, std::optional<float> line_height_factor,
                                        char32_t character) {
  const context::TarnoContext* context = window_context();
  if (context == nullptr) return {};
  // The null test must come first, because the borrow dereferences the context; the borrow then
  // lasts until the slot returns.
  FontContextBorrow fonts(*context);
  // The namespace must be spelled out: inside the class the plain name finds this member and hides
  // the free function. The other slots that share a name with a free function do the same.
  return sharedrichtext::char_size(*fonts, font, line_height_factor, character).value_or(LogicalSize{});
}

item_rendering::FontMetrics RichTextRenderer::font_metrics(const graphics::RequestedFont& font) {
  const context::TarnoContext* context = window_context();
  if (context == nullptr) return {};
  FontContextBorrow fonts(*context);
  return sharedrichtext::font_metrics(*fonts, font);
}

std::optional<float> RichTextRenderer::text_line_height(const graphics::RequestedFont& font,
                                                        std::optional<float> line_height_factor) {
  const context::TarnoContext* context = window_context();
  // Stays empty instead of becoming zero, so a caller can tell an unknown line height from a real
  // one.
  if (context == nullptr) return std::nullopt;
  FontContextBorrow fonts(*context);
  return sharedrichtext::text_line_height(*fonts, font, line_height_factor);
}

item_rendering::ByteOffsetWithAffinity RichTextRenderer::text_input_byte_offset_for_position(
    const items::TextInput& input, const item_tree::ItemRc& item, LogicalPosition position) {
  // The affinity is always 0, which the cursor rectangle query reads as downstream, so a cursor
  // placed by a click sits with the text that follows the offset.
  return {text_input_byte_offset_for_position_impl(window_scale_factor(), window_adapter_.lock(), input, item,
                                                   text_layout_cache_, position),
          0};
}

LogicalRect RichTextRenderer::text_input_cursor_rect_for_byte_offset(const items::TextInput& input,
                                                                     const item_tree::ItemRc& item, std::size_t offset,
                                                                     std::uint8_t affinity) {
  return text_input_cursor_rect_for_byte_offset_impl(window_scale_factor(), window_adapter_.lock(), input, item, offset,
                                                     affinity, text_layout_cache_);
}

tl::expected<void, context::PlatformError> RichTextRenderer::register_font_from_memory(
    std::span<const std::uint8_t> data) {
  const context::TarnoContext* context = window_context();
  if (context == nullptr) return tl::unexpected(context::PlatformError::other("tarno platform not initialized"));
  FontContextBorrow fonts(*context);
  fonts->register_static_font(data);
  return {};
}

tl::expected<void, context::PlatformError> RichTextRenderer::register_font_from_path(std::string_view path) {
  // The context may be null here; the shared function tests for it itself, after reading the file,
  // so an unreadable file is reported as such even without a window.
  return sharedrichtext::register_font_from_path(window_context(), path);
}

// The font is ignored and the call still returns success, so the log message is the only sign that
// nothing was registered.
tl::expected<void, context::PlatformError> RichTextRenderer::register_bitmap_font(const i_tarno_common::BitmapFont&) {
  debug_log::log_message(
      "Internal error: The current renderer cannot load fonts build with the `EmbedForSoftwareRenderer` option. "
      "Please use the software Renderer, or disable that option when building your tarno files");
  return {};
}

}  // namespace i_tarno_core::sharedrichtext
