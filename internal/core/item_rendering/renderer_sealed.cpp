/*
 * Supplies the behaviour a renderer has until it overrides it: measurements come back empty, zero
 * or none, notifications are ignored, and requests that would need real support return an error.
 * The two styled text queries differ, being non-virtual and complete here. Both pass through one
 * helper, which gathers the item's text settings and the scaled position and hands them to a rich
 * text function. They start to give answers once a renderer returns a cache from
 * `text_layout_cache()`.
 */
#include "core/item_rendering/renderer_sealed.h"

#include "core/items/text/text_items.h"
#include "core/textlayout/sharedrichtext/hit_test.h"
#include "core/window/window.h"

namespace i_tarno_core::item_rendering {

// The least answers, for renderers that measure no text and keep no resources.

LogicalSize RendererSealed::text_size(const RenderString&, const item_tree::ItemRc&, std::optional<float>,
                                      items::TextWrap) {
  return {};
}

std::optional<std::pair<float, float>> RendererSealed::text_content_widths(const RenderText&,
                                                                           const item_tree::ItemRc&) {
  // None, unlike a pair of zeros, cannot be mistaken for a text that was measured and has no
  // width.
  return std::nullopt;
}

LogicalSize RendererSealed::char_size(const graphics::RequestedFont&, std::optional<float>, char32_t) { return {}; }

FontMetrics RendererSealed::font_metrics(const graphics::RequestedFont&) { return {}; }

std::optional<float> RendererSealed::text_line_height(const graphics::RequestedFont&, std::optional<float>) {
  return std::nullopt;
}

ByteOffsetWithAffinity RendererSealed::text_input_byte_offset_for_position(const items::TextInput&,
                                                                           const item_tree::ItemRc&,
                                                                           LogicalPosition) {
  // Offset 0 with affinity 0: wherever the position lies, it maps to the start of the text.
  return {};
}

LogicalRect RendererSealed::text_input_cursor_rect_for_byte_offset(const items::TextInput&,
                                                                   const item_tree::ItemRc&, std::size_t,
                                                                   std::uint8_t) {
  return {};
}

bool RendererSealed::text_input_has_rich_text_layout(const items::TextInput&, const item_tree::ItemRc&) {
  return false;
}

bool RendererSealed::text_has_rich_text_layout(const RenderText&, const item_tree::ItemRc&) { return false; }

namespace {

// What hit testing reads of the item; the source must outlive the query.
sharedrichtext::HitTestText hit_test_text(const items::StyledTextItem& item, const items::StyledTextSource& source) {
  // The result points to `source` and does not own it, while the other values are read from the
  // item's properties now.
  return {&source,
          item.default_font_family.get(),
          item.default_font_size.get(),
          item.horizontal_alignment.get(),
          item.vertical_alignment.get(),
          item.max_lines.get()};
}

// Only the position is multiplied by the scale; the item's size is passed on as it is, next to the
// scale itself. At scale 2, position (10, 4) in an item 100 wide gives 100 for the width and (20,
// 8) for the point.
sharedrichtext::HitPoint hit_point(const items::StyledTextItem& item, LogicalPosition position, float scale) {
  return {scale, item.width.get().value, item.height.get().value, position.x * scale, position.y * scale};
}

// Runs a hit-testing query on the item as drawn; none without the rich text layout's cache.
template <class Query>
auto hit_test(TextLayoutCache* cache, const items::StyledTextItem& item, LogicalPosition position,
              const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self, Query query)
    -> decltype(query({}, self, adapter->window().inner(), *cache, {})) {
  // Both are dereferenced below, so this test has to come first. The return type is the query's
  // own, which therefore must be constructible from nullopt, as an optional is.
  if (cache == nullptr || !adapter) return std::nullopt;
  window::WindowInner& window = adapter->window().inner();
  // A local of this function, so it lives until the query has returned; a query's result must not
  // refer to it.
  const items::StyledTextSource source(item);
  // The scale comes from the adapter's window, not from this renderer's `scale_factor()`, so the
  // caller must pass the adapter of the window the text is drawn in.
  return query(hit_test_text(item, source), self, window, *cache, hit_point(item, position, window.scale_factor()));
}

}  // namespace

std::optional<std::size_t> RendererSealed::styled_text_byte_offset_at(const items::StyledTextItem& item,
                                                                      const item_tree::ItemRc& self,
                                                                      LogicalPosition position,
                                                                      const window::WindowAdapterRc& adapter) {
  // The cache is fetched through a virtual call, so overriding `text_layout_cache()` is enough to
  // enable this query; the base's null pointer makes it answer none.
  return hit_test(text_layout_cache(), item, position, adapter, self, &sharedrichtext::byte_offset_under_cursor);
}

std::optional<std::string> RendererSealed::styled_text_link_at(const items::StyledTextItem& item,
                                                               const item_tree::ItemRc& self, LogicalPosition position,
                                                               const window::WindowAdapterRc& adapter) {
  return hit_test(text_layout_cache(), item, position, adapter, self, &sharedrichtext::link_under_cursor);
}

tl::expected<void, context::PlatformError> RendererSealed::free_graphics_resources(
    item_tree::ItemTreeRef, std::span<const item_tree::ItemRef>) {
  // An empty `expected<void>` means success: with no resources kept, there is nothing to release
  // and nothing that can fail.
  return {};
}

void RendererSealed::mark_dirty_region(const DirtyRegion&) {}

tl::expected<void, context::PlatformError> RendererSealed::register_font_from_memory(std::span<const std::uint8_t>) {
  // Reported as an error, so that the caller learns the font will not be available instead of
  // finding out from the drawn text.
  return tl::unexpected(context::PlatformError::other("This renderer does not support registering custom fonts."));
}

tl::expected<void, context::PlatformError> RendererSealed::register_font_from_path(std::string_view) {
  return tl::unexpected(context::PlatformError::other("This renderer does not support registering custom fonts."));
}

tl::expected<void, context::PlatformError> RendererSealed::register_bitmap_font(const i_tarno_common::BitmapFont&) {
  return tl::unexpected(context::PlatformError::other("This renderer does not support registering bitmap fonts."));
}

// The notifier is taken by value, so it is destroyed along with the refused call and the caller
// does not get it back.
tl::expected<void, SetRenderingNotifierError> RendererSealed::set_rendering_notifier(
    std::unique_ptr<RenderingNotifier>) {
  return tl::unexpected(SetRenderingNotifierError::unsupported);
}

// The adapter is not stored, and the default `window_adapter()` returns an empty pointer; a
// renderer that needs its window overrides both.
void RendererSealed::set_window_adapter(const window::WindowAdapterWeak&) {}

// Succeeds whatever the size, which is not recorded.
tl::expected<void, context::PlatformError> RendererSealed::resize(PhysicalSize) { return {}; }

tl::expected<SnapshotBuffer, context::PlatformError> RendererSealed::take_snapshot() {
  // An error keeps callers from receiving a buffer whose `pixels` pointer is null.
  return tl::unexpected(context::PlatformError::other("This renderer does not support taking snapshots."));
}

}  // namespace i_tarno_core::item_rendering
