/*
 * Measures text, answers cursor and hit-test queries and runs the frame loop of a renderer that
 * draws on the CPU. Text queries first resolve the font through match(): built-in bitmap and
 * vector fonts are laid out here in whole physical pixels and converted back to logical units,
 * other fonts are left to the RichTextRenderer base. For a frame, begin_frame() fixes the size and
 * scale, and draw_frame() resets the per-frame pools, works out the dirty region and sends the
 * item trees through a SceneBuilder, with a PartialRenderer in front unless the buffer is new. The
 * layout cache and the partial rendering state outlive a frame, so changes of window, buffer kind
 * or item trees must reach them.
 */
#include "renderers/software/api/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/animations/animation_driver.h"
#include "core/item_rendering/item_walks.h"
#include "core/item_rendering/window_trees.h"
#include "core/items/text/text_input.h"
#include "core/items/window_item.h"
#include "core/styled_text/styled_text.h"
#include "core/textlayout/fragments.h"
#include "core/textlayout/textlayout.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/saturating.h"
#include "renderers/software/scene/scene_builder.h"

namespace i_tarno_renderer_software {

namespace core = i_tarno_core;
using core::item_rendering::Box;
using core::item_rendering::DirtyRegion;

// Setting the current kind again keeps the cached state; a real change drops it, because the cache
// describes what a buffer of the old kind already holds. Switching away and back, as
// take_snapshot() does, therefore costs the cache.
void SoftwareRenderer::set_repaint_buffer_kind(RepaintBufferKind kind) {
  if (kind == repaint_buffer_kind_) return;
  repaint_buffer_kind_ = kind;
  partial_rendering_state_.clear_cache();
}

void SoftwareRenderer::mark_dirty_region(const DirtyRegion& region) { partial_rendering_state_.mark_dirty_region(region); }

tl::expected<void, core::context::PlatformError> SoftwareRenderer::register_bitmap_font(
    const i_tarno_common::BitmapFont& font) {
  // The namespace must be spelled out: the bare name would find this method first and call it
  // without end. The free function gets the font alone, so the registration is not tied to this
  // renderer.
  i_tarno_renderer_software::register_bitmap_font(font);
  return {};
}

tl::expected<void, core::context::PlatformError> SoftwareRenderer::free_graphics_resources(
    core::item_tree::ItemTreeRef tree, std::span<const core::item_tree::ItemRef> items) {
  // Both stores have to hear that the tree is going away. The layout cache is told the tree's
  // object alone, the partial rendering state also gets the items.
  text_layout_cache_.component_destroyed(tree.object);
  partial_rendering_state_.free_graphics_resources(tree, items);
  return {};
}

void SoftwareRenderer::set_window_adapter(const core::window::WindowAdapterWeak& adapter) {
  // The base takes the adapter first, then both caches are emptied: their entries came from the
  // previous window's items and scale factor and must not be reused for the new one.
  RichTextRenderer::set_window_adapter(adapter);
  text_layout_cache_.clear_all();
  partial_rendering_state_.clear_cache();
}

// Resolves a font request for the current window. The scale factor travels with the font, so
// callers convert to and from physical pixels with the same factor the font was matched at.
// Without a scale factor or a context there is no match, which the callers answer with an empty
// result.
std::optional<SoftwareRenderer::MatchedFont> SoftwareRenderer::match(const core::graphics::RequestedFont& request) {
  const std::optional<float> scale_factor = window_scale_factor();
  const core::context::TarnoContext* context = window_context();
  if (!scale_factor || !context) return std::nullopt;
  // The borrow is local and ends on return, so callers do not hold the font context while they
  // measure or hand over to RichTextRenderer.
  core::sharedrichtext::FontContextBorrow fonts(*context);
  return MatchedFont{match_font(request, *scale_factor, *fonts), *scale_factor};
}

namespace {

// Returns a view without copying plain text. For styled text the unformatted characters are
// written to `styled_plain` and the view points there, so the caller must declare that string in a
// scope that outlives the view.
std::string_view raw_text(const core::item_rendering::PlainOrStyledText& text, std::string& styled_plain) {
  if (const auto* plain = std::get_if<core::string::SharedString>(&text)) return plain->as_str();
  styled_plain = core::styled_text::get_raw_text(std::get<1>(text));
  return styled_plain;
}

// Goes from physical pixels to logical units: 30 pixels at a scale factor of 1.5 are 20 units.
core::LogicalSize logical(std::pair<std::int32_t, std::int32_t> size, float scale_factor) {
  return {static_cast<float>(size.first) / scale_factor, static_cast<float>(size.second) / scale_factor};
}

// The byte offset of character `index` of `text`, or its length when it has fewer.
std::size_t offset_of_character(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < text.size(); ++offset) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the result
    // falls on a character's first byte.
    if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
    // For "aéb" and index 2, `a` at byte 0 and `é` at byte 1 raise `seen` to 2, byte 2 is skipped
    // as a continuation, and byte 3, the `b`, is returned. Index 3 runs off the end and gives the
    // length, 4.
    if (seen++ == index) return offset;
  }
  return text.size();
}

// The paragraph a text input's hit tests run on, over its shown text.
template <class FontType>
core::textlayout::TextParagraphLayout text_input_query_paragraph(const FontType& font, const core::items::TextInputText& input,
                                                                 const core::item_tree::ItemRc& item, std::string_view text,
                                                                 float scale_factor) {
  // Both text input queries build their paragraph here, so they work with the same size, alignment
  // and wrapping. The layout is made anew for each query and does not go through the frame's
  // layout cache.
  core::textlayout::TextParagraphLayout paragraph;
  paragraph.string = text;
  paragraph.layout = core::textlayout::text_layout_for_font(font, input.font_request(item).letter_spacing,
                                                           input.line_height_factor(), scale_factor);
  const core::LogicalSize size = input.target_size();
  // The layout counts in whole pixels, so the fraction is cut off: a width of 100.7 at scale 2
  // becomes 201. The saturating cast keeps a size beyond 32 bits at the limit instead of
  // overflowing.
  paragraph.max_width = saturating_cast<std::int32_t>(std::trunc(size.width * scale_factor));
  paragraph.max_height = saturating_cast<std::int32_t>(std::trunc(size.height * scale_factor));
  std::tie(paragraph.horizontal_alignment, paragraph.vertical_alignment) = input.alignment();
  paragraph.wrap = input.wrap();
  paragraph.overflow = core::items::TextOverflow::clip;
  return paragraph;
}

}  // namespace

// Measures in physical pixels and divides the result by the scale factor. With no matching window
// or font the size is zero, and fonts that are not built in are measured by the base class with
// the original logical arguments.
core::LogicalSize SoftwareRenderer::text_size(const core::item_rendering::RenderString& text, const core::item_tree::ItemRc& item,
                                              std::optional<float> max_width, core::items::TextWrap wrap) {
  const core::graphics::RequestedFont request = text.font_request(item);
  const std::optional<MatchedFont> matched = match(request);
  if (!matched) return {};
  if (!matched->built_in()) return RichTextRenderer::text_size(text, item, max_width, wrap);
  const float s = matched->scale_factor;
  std::string styled;
  const std::string_view string = raw_text(text.text(), styled);
  std::optional<std::int32_t> physical_width;
  // The width limit is cut down to whole pixels, so a line is never allowed a part of a pixel more
  // than the caller offered. Without a limit the optional stays empty, which differs from a width
  // of zero.
  if (max_width) physical_width = saturating_cast<std::int32_t>(std::trunc(*max_width * s));
  return std::visit(
      [&](const auto& font) {
        const auto layout = core::textlayout::text_layout_for_font(font, request.letter_spacing, text.line_height_factor(), s);
        return logical(layout.text_size(string, physical_width, wrap, text.line_limit()), s);
      },
      matched->font);
}

// Finds the narrowest and the widest the text can sensibly be. The minimum comes from walking the
// fragments, the maximum from laying the text out without wrapping; both respect the line limit.
std::optional<std::pair<float, float>> SoftwareRenderer::text_content_widths(const core::item_rendering::RenderText& text,
                                                                             const core::item_tree::ItemRc& item) {
  const core::graphics::RequestedFont request = text.font_request(item);
  const std::optional<MatchedFont> matched = match(request);
  if (!matched) return std::nullopt;
  if (!matched->built_in()) return RichTextRenderer::text_content_widths(text, item);
  const float s = matched->scale_factor;
  std::string styled;
  const std::string_view string = raw_text(text.text(), styled);
  return std::visit(
      [&](const auto& font) {
        // No line height factor is passed, since only widths are read from this layout.
        const auto layout = core::textlayout::text_layout_for_font(font, request.letter_spacing, std::nullopt, s);
        // The widest fragment between break opportunities is the least width the text can
        // take; past the line limit's mandatory breaks nothing is shown.
        const core::textlayout::ShapeBuffer shaped(layout, string);
        core::textlayout::TextFragmentIterator fragments(string, shaped);
        const std::optional<std::size_t> limit = text.line_limit();
        std::int32_t min = 0;
        std::size_t mandatory_breaks = 0;
        while (const std::optional<core::textlayout::TextFragment> fragment = fragments.next()) {
          // The width is taken before the limit is tested, so the last visible line still counts.
          // With a limit of 1, "ab" followed by a line break and "cdef" stops after the first
          // fragment, and the minimum is the width of "ab".
          min = std::max(min, fragment->width);
          // The counter moves only for a fragment that ends in a mandatory break, and only when
          // there is a limit. Ordinary break opportunities do not use up lines.
          if (fragment->trailing_mandatory_break && limit && ++mandatory_breaks >= *limit) break;
        }
        const std::int32_t max = layout.text_size(string, std::nullopt, core::items::TextWrap::no_wrap, limit).first;
        return std::pair{static_cast<float>(min) / s, static_cast<float>(max) / s};
      },
      matched->font);
}

// Measures one character by encoding it as UTF-8 and laying it out as a one-character text, so
// letter spacing and line height are applied by the same code that measures longer strings.
core::LogicalSize SoftwareRenderer::char_size(const core::graphics::RequestedFont& request, std::optional<float> line_height_factor,
                                              char32_t character) {
  const std::optional<MatchedFont> matched = match(request);
  if (!matched) return {};
  if (!matched->built_in()) return RichTextRenderer::char_size(request, line_height_factor, character);
  const float s = matched->scale_factor;
  std::string utf8;
  const auto c = static_cast<std::uint32_t>(character);
  // The ranges select one to four bytes. U+20AC falls in the three-byte range: the top four bits
  // give 0xE2, the middle six 0x82 and the low six 0xAC.
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    utf8 += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    utf8 += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
             static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return std::visit(
      [&](const auto& font) {
        const auto layout = core::textlayout::text_layout_for_font(font, request.letter_spacing, line_height_factor, s);
        return logical(layout.text_size(utf8, std::nullopt, core::items::TextWrap::no_wrap), s);
      },
      matched->font);
}

core::item_rendering::FontMetrics SoftwareRenderer::font_metrics(const core::graphics::RequestedFont& request) {
  const std::optional<MatchedFont> matched = match(request);
  if (!matched) return {};
  if (!matched->built_in()) return RichTextRenderer::font_metrics(request);
  const float s = matched->scale_factor;
  // A bitmap font stores its metrics at its own size, so they pass through scaled() to become
  // physical pixels first. The vector font further down already reports physical values and needs
  // only the division.
  if (const auto* pixel = std::get_if<PixelFont>(&matched->font)) {
    const i_tarno_common::BitmapFont& font = pixel->font();
    return {static_cast<float>(pixel->scaled(font.ascent)) / s, static_cast<float>(pixel->scaled(font.descent)) / s,
            static_cast<float>(pixel->scaled(font.x_height)) / s, static_cast<float>(pixel->scaled(font.cap_height)) / s};
  }
  const VectorFont& vector = std::get<VectorFont>(matched->font);
  return {static_cast<float>(vector.ascent()) / s, static_cast<float>(vector.descent()) / s,
          static_cast<float>(vector.x_height()) / s, static_cast<float>(vector.cap_height()) / s};
}

std::optional<float> SoftwareRenderer::text_line_height(const core::graphics::RequestedFont& request,
                                                        std::optional<float> line_height_factor) {
  const std::optional<MatchedFont> matched = match(request);
  // A missing match and a built-in font give the same empty answer; a height comes back only for
  // fonts that the base class lays out.
  if (!matched || matched->built_in()) return std::nullopt;
  return RichTextRenderer::text_line_height(request, line_height_factor);
}

// Maps a logical point to a byte offset in the text. The hit test runs on the text as shown, so
// for a masked input the offset found has to be carried over to the real text afterwards.
core::item_rendering::ByteOffsetWithAffinity SoftwareRenderer::text_input_byte_offset_for_position(
    const core::items::TextInput& input, const core::item_tree::ItemRc& item, core::LogicalPosition position) {
  const core::items::TextInputText source(input);
  const std::optional<MatchedFont> matched = match(source.font_request(item));
  if (!matched) return {};
  if (!matched->built_in()) return RichTextRenderer::text_input_byte_offset_for_position(input, item, position);
  const float s = matched->scale_factor;
  const core::item_rendering::TextInputVisualRepresentation visual = source.visual_representation();
  const std::size_t offset = std::visit(
      [&](const auto& font) {
        const auto paragraph = text_input_query_paragraph(font, source, item, visual.text.as_str(), s);
        // Points left of or above the text are pulled to the edge, so a drag outside the input
        // acts like one along its border.
        return paragraph.byte_offset_for_position(saturating_cast<std::int32_t>(std::max(position.x * s, 0.0f)),
                                                  saturating_cast<std::int32_t>(std::max(position.y * s, 0.0f)));
      },
      matched->font);
  // A mask character is 3 bytes: the offset counts characters of the real text.
  if (visual.unmasked_text) return {offset_of_character(visual.unmasked_text->as_str(), offset / 3), 0};
  return {offset, 0};
}

// Gives the cursor as a logical rectangle: the position comes from the paragraph, the vertical
// extent from the layout's cursor band. `affinity` matters only to the base class; the built-in
// path does not read it.
core::LogicalRect SoftwareRenderer::text_input_cursor_rect_for_byte_offset(const core::items::TextInput& input,
                                                                           const core::item_tree::ItemRc& item, std::size_t offset,
                                                                           std::uint8_t affinity) {
  const core::items::TextInputText source(input);
  const std::optional<MatchedFont> matched = match(source.font_request(item));
  if (!matched) return {};
  if (!matched->built_in()) return RichTextRenderer::text_input_cursor_rect_for_byte_offset(input, item, offset, affinity);
  const float s = matched->scale_factor;
  const core::item_rendering::TextInputVisualRepresentation visual = source.visual_representation();
  return std::visit(
      [&](const auto& font) {
        const auto paragraph = text_input_query_paragraph(font, source, item, visual.text.as_str(), s);
        const auto [x, y] = paragraph.cursor_pos_for_byte_offset(offset);
        const auto [band_offset, band_height] = paragraph.layout.cursor_band();
        // The cursor is a whole number of pixels wide: 1 unit at scale 1.5 is cut to 1 pixel and
        // reported as about 0.67 units.
        const std::int32_t width = saturating_cast<std::int32_t>(std::trunc(source.text_cursor_width().value * s));
        // The sum is formed in 64 bits, because a y near the 32-bit limit plus the band offset
        // could overflow.
        return core::LogicalRect{static_cast<float>(x) / s, static_cast<float>(std::int64_t{y} + band_offset) / s,
                                 static_cast<float>(width) / s, static_cast<float>(band_height) / s};
      },
      matched->font);
}

// Uses the same match as the measuring methods, so the answer tells which of their two paths a
// request takes. Without a window it is false.
bool SoftwareRenderer::has_rich_text_layout(const core::graphics::RequestedFont& request) {
  const std::optional<MatchedFont> matched = match(request);
  return matched && !matched->built_in();
}

bool SoftwareRenderer::text_input_has_rich_text_layout(const core::items::TextInput& input, const core::item_tree::ItemRc& item) {
  return has_rich_text_layout(core::items::TextInputText(input).font_request(item));
}

bool SoftwareRenderer::text_has_rich_text_layout(const core::item_rendering::RenderText& text, const core::item_tree::ItemRc& item) {
  return has_rich_text_layout(text.font_request(item));
}

// Collects what a frame needs and returns nothing when there is no adapter, no window item or less
// than one whole pixel to draw in either direction.
std::optional<SoftwareRenderer::Frame> SoftwareRenderer::begin_frame() {
  Frame frame;
  frame.adapter = window_adapter();
  if (!frame.adapter) return std::nullopt;
  // This is a plain pointer into the adapter's window, so it must not be used beyond the life of
  // the adapter kept beside it in the frame.
  frame.window = &frame.adapter->window().inner();
  const core::items::WindowItem* item = frame.window->window_item();
  if (!item) return std::nullopt;
  frame.scale_factor = frame.window->scale_factor();
  const float width = std::trunc(item->width.get().value * frame.scale_factor);
  const float height = std::trunc(item->height.get().value * frame.scale_factor);
  // Scene coordinates are 16 bits wide. A window 50000 pixels wide gets `width` 32767, while
  // `full_width` keeps 50000 and `clipped` is set, so the real row size is not lost.
  frame.width = saturating_cast<std::int16_t>(width);
  frame.height = saturating_cast<std::int16_t>(height);
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  // Past 32 bits no buffer holds the frame; the render paths then find the buffer too small.
  frame.full_width = static_cast<std::size_t>(saturating_cast<std::int32_t>(width));
  frame.full_height = static_cast<std::size_t>(saturating_cast<std::int32_t>(height));
  frame.clipped = width > 32767 || height > 32767;
  return frame;
}

// Must run before the trees are collected and drawn: it makes sure the window's tree exists, moves
// the layout cache on a generation and resets the dash and blend pools. draw_frame() later asks
// the blend pool whether this frame ran out.
void SoftwareRenderer::start_frame(core::window::WindowInner& window) {
  window.ensure_tree_instantiated();
  text_layout_cache_.next_generation();
  pools_.dashes.start_frame();
  pools_.blends.start_frame();
  start_glyph_frame();
  if (const core::context::TarnoContext* context = core::sharedrichtext::context_of(&window)) {
    core::sharedrichtext::FontContextBorrow fonts(*context);
    fonts->begin_frame();
  }
}

std::vector<core::item_rendering::WindowItemTree> SoftwareRenderer::item_trees(core::window::WindowInner& window) {
  std::vector<core::item_rendering::WindowItemTree> trees;
  core::item_rendering::window_item_trees(window, trees);
  return trees;
}

void SoftwareRenderer::draw_tracked(core::window::WindowInner& window, const std::function<void()>& draw) {
  // The frame learns whether it ran animations from the driver's flag, cleared for it;
  // the flag keeps its earlier value unless the clock moved meanwhile.
  core::animations::AnimationDriver& animations = core::animations::current_animation_driver();
  const bool had_active_animations = animations.has_active_animations();
  // Read untracked, so that looking at the clock does not itself become a reason to redraw.
  const core::animations::Instant tick = animations.global_instant().get_untracked();
  animations.set_has_active_animations(false);
  // What the frame reads becomes what the next redraw waits for.
  window.redraw_tracker().evaluate_as_dependency_root(draw);
  window.set_had_active_animations(animations.has_active_animations());
  // The frame's own finding is kept in the window, not in the driver. If the clock moved during
  // drawing, the driver's flag is left false, even when it was true before.
  animations.set_has_active_animations(animations.global_instant().get_untracked() == tick && had_active_animations);
}

void SoftwareRenderer::draw_trees(core::item_rendering::ItemRenderer& renderer, const Frame& frame,
                                  std::span<const core::item_rendering::WindowItemTree> trees) {
  for (const core::item_rendering::WindowItemTree& tree : trees) {
    // The list holds weak references; a tree destroyed since it was collected is skipped, and a
    // live one is held for as long as it is being drawn.
    const core::item_tree::ItemTreeRc alive = tree.tree.upgrade();
    if (alive) core::item_rendering::render_window_item_tree(renderer, alive, tree, frame.adapter);
  }
  // Overlays come after the trees, so they are drawn over them.
  frame.window->render_image_overlays(renderer);
}

// Draws one frame into `processor` and returns the physical region it covered. `region_ready` runs
// before any drawing and may be called again when occlusion is used, so it has to tolerate
// repeated calls.
PhysicalRegion SoftwareRenderer::draw_frame(const Frame& frame, ProcessScene& processor,
                                            const std::function<void(const PhysicalRegion&)>& region_ready, bool occlude) {
  core::window::WindowInner& window = *frame.window;
  start_frame(window);
  const float s = frame.scale_factor;
  SceneBuilder builder(processor, window, s, frame.width, frame.height, rotation_, {}, &text_layout_cache_);
  core::item_rendering::PartialRenderer partial(partial_rendering_state_, builder, frame.adapter);
  // Derived from the truncated pixel size and not from the window item: a width of 100.5 at scale
  // 1.5 is 150 pixels, hence 100 units here, which matches what is really drawn.
  const core::LogicalSize logical_size{static_cast<float>(frame.width) / s, static_cast<float>(frame.height) / s};
  const std::vector<core::item_rendering::WindowItemTree> trees = item_trees(window);

  // A new buffer holds nothing worth keeping, so its items go straight to the builder. Otherwise
  // the partial renderer stands in between and works with the dirty region.
  core::item_rendering::ItemRenderer& renderer =
      repaint_buffer_kind_ == RepaintBufferKind::new_buffer ? static_cast<core::item_rendering::ItemRenderer&>(builder) : partial;
  const auto draw = [&] {
    draw_trees(renderer, frame, trees);
    // Flushing is part of the lambda so that it belongs to every walk, whether run directly or by
    // draw_unoccluded().
    builder.flush_paths();
  };
  PhysicalRegion region;
  // The walk that finds the dirty region reads every item's geometry: tracked with the
  // drawing, an item that only moves brings the next frame. Through the partial renderer
  // the hidden items still read what they draw with: their trackers must hear of changes
  // to the parts outside this frame's region. A frame with nothing to draw walks once.
  draw_tracked(window, [&] {
    DirtyRegion logical;
    switch (repaint_buffer_kind_) {
      case RepaintBufferKind::new_buffer:
        logical.add_box(Box{0, 0, logical_size.width, logical_size.height});
        partial_rendering_state_.clear_cache();
        break;
      case RepaintBufferKind::reused_buffer:
        partial_rendering_state_.apply_dirty_region(partial, trees, logical_size);
        logical = partial.dirty_region;
        break;
      case RepaintBufferKind::swapped_buffers: {
        // The buffer about to be filled missed the previous frame, which went to the other one, so
        // that frame's region is passed in as well. The member is emptied by the exchange and then
        // takes the region returned for the next frame.
        const DirtyRegion previous = std::exchange(previous_frame_dirty_region_, DirtyRegion{});
        previous_frame_dirty_region_ = partial_rendering_state_.apply_dirty_region(partial, trees, logical_size, previous);
        logical = partial.dirty_region;
        break;
      }
    }
    region = to_physical_region(logical, s, rotation_, frame.width, frame.height, alignment_);
    // Alignment can make the physical region larger than the logical one. The partial renderer
    // must be given the larger area too, or items lying only in the added margin would be left out
    // while their pixels are repainted. A new buffer does not draw through it.
    if (alignment_ != DirtyRegionAlignment{} && repaint_buffer_kind_ != RepaintBufferKind::new_buffer) {
      partial.dirty_region = expand_dirty_region_for_alignment(logical, s, rotation_, alignment_);
    }
    builder.set_region(region);
    region_ready(region);
    if (occlude && !region.bounding_rect().is_empty()) {
      builder.draw_unoccluded(draw, [&] { region_ready(region); }, repaint_buffer_kind_ != RepaintBufferKind::new_buffer);
    } else {
      draw();
    }
  });
  // A frame past the blend budget is drawn whole until it no longer reaches it: a partial
  // frame counts only what its region shows, and would draw more layers there than the
  // frame around it. One that was partial is drawn again at once.
  if (pools_.blends.ran_out()) {
    partial_rendering_state_.force_full_redraw = true;
    const PhysicalRect drawn = region.bounding_rect();
    const bool swapped = swaps_axes(rotation_);
    // The region is in buffer coordinates, after rotation. A frame of 320 by 240 under a quarter
    // turn is compared with 240 by 320; without the swap a complete frame could pass for a partial
    // one.
    const std::int16_t width = swapped ? frame.height : frame.width, height = swapped ? frame.width : frame.height;
    if (repaint_buffer_kind_ != RepaintBufferKind::new_buffer &&
        (drawn.x > 0 || drawn.y > 0 || drawn.right() < width || drawn.bottom() < height))
      frame.adapter->request_redraw();
  }
  // Runs after the tracked drawing, so what the metrics read does not become a dependency of the
  // next redraw.
  measure_frame_rendered(builder);
  return region;
}

void SoftwareRenderer::measure_frame_rendered(core::item_rendering::ItemRenderer& renderer) {
  if (!rendering_metrics_collector_) return;
  rendering_metrics_collector_->measure_frame_rendered(renderer, {std::nullopt, previous_frame_dirty_region_});
  // At full speed the next frame has to repaint everything, so the request is left in the partial
  // rendering state for it to find.
  if (rendering_metrics_collector_->refresh_mode() == core::graphics::RefreshMode::full_speed) {
    partial_rendering_state_.force_full_redraw = true;
  }
}

// Renders the window into a buffer of its own and converts it to straight alpha. It fails without
// an adapter or when either side is zero.
tl::expected<core::item_rendering::SnapshotBuffer, core::context::PlatformError> SoftwareRenderer::take_snapshot() {
  const core::window::WindowAdapterRc adapter = window_adapter();
  if (!adapter) return tl::unexpected(core::context::PlatformError("SoftwareRenderer's screenshot called without a window adapter present"));
  const core::item_rendering::PhysicalSize size = adapter->size();
  if (size.width == 0 || size.height == 0) {
    return tl::unexpected(core::context::PlatformError("take_snapshot() called on window with invalid size"));
  }
  // A quarter turn makes the buffer as wide as the window is high.
  const bool swapped = swaps_axes(rotation_);
  const std::uint32_t width = swapped ? size.height : size.width, height = swapped ? size.width : size.height;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  const RepaintBufferKind kind = repaint_buffer_kind_;
  // The fresh buffer holds no earlier frame, so a partial redraw would leave holes in it. The old
  // kind is put back right after rendering, and if it differed, the caches go with it and the next
  // frame starts without them.
  set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
  render<PremultipliedRgbaColor>(pixels, width);
  set_repaint_buffer_kind(kind);
  // The trailing parentheses zero the array, which the loop relies on: fully transparent pixels
  // are skipped and stay all zero.
  auto straight = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[pixels.size() * 4]());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const PremultipliedRgbaColor p = pixels[i];
    // Also keeps the division in the lambda from dividing by zero.
    if (p.alpha == 0) continue;
    const auto unpremultiply = [&](std::uint8_t c) {
      // Adding half the alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha, such as 130 at 128, would come to 259 and is held at 255.
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255u + p.alpha / 2u) / p.alpha));
    };
    straight[i * 4] = unpremultiply(p.red);
    straight[i * 4 + 1] = unpremultiply(p.green);
    straight[i * 4 + 2] = unpremultiply(p.blue);
    straight[i * 4 + 3] = p.alpha;
  }
  return core::item_rendering::SnapshotBuffer{{width, height}, std::move(straight)};
}

}  // namespace i_tarno_renderer_software
