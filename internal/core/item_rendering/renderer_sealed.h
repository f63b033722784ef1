// RendererSealed: what the run-time library asks of the renderer of a window, in the
// contract's slot order. Text measuring and font registration default to the least
// answers here until the shared text layout provides them; renderers override the rest.
//
// Items and layouts call it for measurements; the window for resizing and snapshots; item
// trees when they are destroyed. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "common/bitmapfont.h"
#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/item_tree/item_tree.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::graphics {
struct RequestedFont;
}
namespace i_tarno_core::items {
class StyledTextItem;
class TextInput;
}  // namespace i_tarno_core::items
namespace i_tarno_core::window {
using WindowAdapterWeak = std::weak_ptr<WindowAdapter>;
}

namespace i_tarno_core::item_rendering {

class RenderString;
class RenderText;
// The renderer's cache of laid-out paragraphs; the rich text layout defines it.
class TextLayoutCache;
// The region of a window that must be drawn again.
struct DirtyRegion;
// A pre-rendered font of the software renderer, compiled into the program.

struct FontMetrics {
  float ascent = 0, descent = 0, x_height = 0, cap_height = 0;
  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A byte offset into a text input's text, with the rich text layout's affinity byte.
struct ByteOffsetWithAffinity {
  std::size_t offset = 0;
  std::uint8_t affinity = 0;
  friend bool operator==(const ByteOffsetWithAffinity&, const ByteOffsetWithAffinity&) = default;
};

enum class SetRenderingNotifierError : std::uint8_t { unsupported, already_set };

enum class RenderingPhase : std::uint8_t { setup, before_draw, after_draw, teardown };

// The application's rendering callback, owned by the renderer; called on the window's thread.
class RenderingNotifier {
 public:
  virtual ~RenderingNotifier() = default;
  virtual void notify(RenderingPhase phase) = 0;
};

// A snapshot of the window: RGBA8 pixels, row by row.
struct SnapshotBuffer {
  PhysicalSize size;
  std::shared_ptr<const std::uint8_t[]> pixels;
};

class RendererSealed {
 public:
  virtual ~RendererSealed() = default;

  virtual TextLayoutCache* text_layout_cache() { return nullptr; }
  virtual LogicalSize text_size(const RenderString& text, const item_tree::ItemRc& item,
                                std::optional<float> max_width, items::TextWrap wrap);
  // (minimum width, preferred width) of a wrapping text; none when the renderer cannot tell.
  virtual std::optional<std::pair<float, float>> text_content_widths(const RenderText& text,
                                                                     const item_tree::ItemRc& item);
  virtual LogicalSize char_size(const graphics::RequestedFont& font, std::optional<float> line_height_factor,
                                char32_t character);
  virtual FontMetrics font_metrics(const graphics::RequestedFont& font);
  virtual std::optional<float> text_line_height(const graphics::RequestedFont& font,
                                                std::optional<float> line_height_factor);
  virtual ByteOffsetWithAffinity text_input_byte_offset_for_position(const items::TextInput& input,
                                                                     const item_tree::ItemRc& item,
                                                                     LogicalPosition position);
  virtual LogicalRect text_input_cursor_rect_for_byte_offset(const items::TextInput& input,
                                                             const item_tree::ItemRc& item, std::size_t offset,
                                                             std::uint8_t affinity);
  virtual bool text_input_has_rich_text_layout(const items::TextInput& input, const item_tree::ItemRc& item);
  virtual bool text_has_rich_text_layout(const RenderText& text, const item_tree::ItemRc& item);
  // Hit testing of a styled text item on its text as laid out in this renderer's cache, in
  // the window of `adapter` (whose renderer this is): the byte under `position` (logical,
  // relative to the item) and the target of the link there. None without the rich text
  // layout's cache or a run-time context.
  std::optional<std::size_t> styled_text_byte_offset_at(const items::StyledTextItem& item,
                                                        const item_tree::ItemRc& self, LogicalPosition position,
                                                        const window::WindowAdapterRc& adapter);
  std::optional<std::string> styled_text_link_at(const items::StyledTextItem& item, const item_tree::ItemRc& self,
                                                 LogicalPosition position, const window::WindowAdapterRc& adapter);
  // Releases the renderer's cached resources of those items.
  virtual tl::expected<void, context::PlatformError> free_graphics_resources(item_tree::ItemTreeRef tree,
                                                                            std::span<const item_tree::ItemRef> items);
  virtual void mark_dirty_region(const DirtyRegion& region);
  virtual tl::expected<void, context::PlatformError> register_font_from_memory(std::span<const std::uint8_t> data);
  virtual tl::expected<void, context::PlatformError> register_font_from_path(std::string_view path);
  virtual tl::expected<void, context::PlatformError> register_bitmap_font(const i_tarno_common::BitmapFont& font);
  virtual tl::expected<void, SetRenderingNotifierError> set_rendering_notifier(
      std::unique_ptr<RenderingNotifier> notifier);
  virtual void set_window_adapter(const window::WindowAdapterWeak& adapter);
  virtual window::WindowAdapterRc window_adapter() { return {}; }
  virtual float scale_factor() { return 1; }
  virtual std::optional<context::TarnoContext> tarno_context() { return std::nullopt; }
  virtual tl::expected<void, context::PlatformError> resize(PhysicalSize size);
  virtual tl::expected<SnapshotBuffer, context::PlatformError> take_snapshot();
  // Whether the renderer draws rotated and scaled children of Transform items itself.
  virtual bool supports_transformations() { return false; }
};

}  // namespace i_tarno_core::item_rendering
