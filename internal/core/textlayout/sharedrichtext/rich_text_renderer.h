// RichTextRenderer: the text and font slots of a renderer that always lays text out with
// the rich text layout, as thin adapters over the shared measuring functions, with the
// window adapter the renderer is attached to and its text layout cache. Renderers derive
// from it and add their drawing, resizing and dirty-region handling.
//
// Every slot finds the window through the weak adapter for the length of one call; not
// attached to a live window, measurements answer zeros or nothing, and font registration
// "tarno platform not initialized". UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/item_rendering/renderer_sealed.h"
#include "core/textlayout/sharedrichtext/cache.h"

namespace i_tarno_core::sharedrichtext {

class RichTextRenderer : public item_rendering::RendererSealed {
 public:
  item_rendering::TextLayoutCache* text_layout_cache() override { return &text_layout_cache_; }
  LogicalSize text_size(const item_rendering::RenderString& text, const item_tree::ItemRc& item,
                        std::optional<float> max_width, items::TextWrap wrap) override;
  std::optional<std::pair<float, float>> text_content_widths(const item_rendering::RenderText& text,
                                                             const item_tree::ItemRc& item) override;
  LogicalSize char_size(const graphics::RequestedFont& font, std::optional<float> line_height_factor,
                        char32_t character) override;
  item_rendering::FontMetrics font_metrics(const graphics::RequestedFont& font) override;
  std::optional<float> text_line_height(const graphics::RequestedFont& font,
                                        std::optional<float> line_height_factor) override;
  item_rendering::ByteOffsetWithAffinity text_input_byte_offset_for_position(const items::TextInput& input,
                                                                             const item_tree::ItemRc& item,
                                                                             LogicalPosition position) override;
  LogicalRect text_input_cursor_rect_for_byte_offset(const items::TextInput& input, const item_tree::ItemRc& item,
                                                     std::size_t offset, std::uint8_t affinity) override;
  bool text_input_has_rich_text_layout(const items::TextInput&, const item_tree::ItemRc&) override { return true; }
  bool text_has_rich_text_layout(const item_rendering::RenderText&, const item_tree::ItemRc&) override { return true; }
  tl::expected<void, context::PlatformError> register_font_from_memory(std::span<const std::uint8_t> data) override;
  tl::expected<void, context::PlatformError> register_font_from_path(std::string_view path) override;
  // Pre-rendered fonts are the software renderer's: the debug log says so.
  tl::expected<void, context::PlatformError> register_bitmap_font(const i_tarno_common::BitmapFont& font) override;
  void set_window_adapter(const window::WindowAdapterWeak& adapter) override { window_adapter_ = adapter; }
  window::WindowAdapterRc window_adapter() override { return window_adapter_.lock(); }
  // The window's scale factor, read as a tracked property; 1 without a window.
  float scale_factor() override;
  std::optional<context::TarnoContext> tarno_context() override;

 protected:
  // The scale factor of the attached window, tracked; none without one.
  std::optional<float> window_scale_factor();
  // The context the window holds, else none (the window then takes none either).
  const context::TarnoContext* window_context();

  item_rendering::TextLayoutCache text_layout_cache_;

 private:
  window::WindowAdapterWeak window_adapter_;
};

}  // namespace i_tarno_core::sharedrichtext
