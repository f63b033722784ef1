// Paragraph building and shaping: the text of one text item, plain or styled, becomes a
// list of shaped paragraphs (one per line feed, or per styled paragraph), each with its
// styled runs, links, code ranges and control-character offsets, not yet broken into lines.
//
// Shaped paragraphs are the expensive product of text handling; the text layout cache
// keeps them between frames and `layout::layout` breaks them for a size. UI thread only:
// the thread's engine context is taken exclusively for one paragraph at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/styled_text.h"
#include "core/graphics/font_request.h"
#include "core/item_rendering/text_source.h"
#include "core/items/enums.h"
#include "core/textlayout/sharedrichtext/engine.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::sharedrichtext::shaping {

// The shaping parameters of one text item.
struct LayoutWithoutLineBreaksBuilder {
  std::optional<float> line_height_factor;
  std::optional<graphics::RequestedFont> font_request;
  items::TextWrap text_wrap = items::TextWrap::no_wrap;
  // Only for a visible stroke.
  std::optional<items::TextStrokeStyle> stroke;
  float scale_factor = 1;
  // Logical pixels.
  float pixel_size = 12;
  // When wrapping, a word too long for a line may break anywhere (not when measuring
  // content widths).
  bool break_overflowing_words = true;

  // The engine's builder for a text of `length` bytes with the default style pushed.
  engine::Builder ranged_builder(FontContext& fonts, std::size_t length) const;
};

struct TextParagraph {
  // In the item's whole text; a dropped carriage return is outside.
  i_tarno_common::TextRange range;
  // Top relative to the whole text, physical pixels; set by `layout::layout`.
  float y = 0;
  engine::Layout layout;
  // Paragraph-relative.
  std::vector<i_tarno_common::StyledTextLink> links;
  std::vector<i_tarno_common::TextRange> code_ranges;
  // Ascending, paragraph-relative: every character of category Cc.
  std::vector<std::size_t> control_character_offsets;

  // One flag per glyph of `line` (runs, clusters, glyphs in visual order): whether its
  // cluster starts at a control character. Empty for a line without any.
  std::vector<bool> control_glyphs(const engine::Line& line) const;
};

// The shaping parameters of `source`: stroke (only a visible one), font request and
// line-height factor, 12 logical pixels when the request has no size, overflowing words
// broken.
LayoutWithoutLineBreaksBuilder builder_for_source(const item_rendering::RenderString& source,
                                                  const item_tree::ItemRc* item, items::TextWrap wrap,
                                                  float scale_factor);

// The item's text shaped with the parameters of `builder_for_source`.
std::vector<TextParagraph> shape_paragraphs(const item_rendering::RenderString& source, const item_tree::ItemRc* item,
                                            items::TextWrap wrap, float scale_factor, FontContext& fonts);

std::vector<TextParagraph> create_text_paragraphs(const LayoutWithoutLineBreaksBuilder& builder, FontContext& fonts,
                                                  const item_rendering::PlainOrStyledText& text,
                                                  graphics::Color link_color);

}  // namespace i_tarno_core::sharedrichtext::shaping
