// A text source for tests: every property of a text item as a plain field, black text,
// aligned to the top left.
#pragma once

#include "core/item_rendering/text_source.h"

namespace i_tarno_core::testing {

// Stands in for a text item wherever a RenderText is read: a test writes the public fields and the
// const overrides hand them back at the next call, so one object can be changed between reads. The
// item given to font_request is ignored. Colour, alignment and target size have no field behind
// them and stay fixed.
class TestText final : public item_rendering::RenderText {
 public:
  // Holds a SharedString, empty at first, so a reader meets the plain form unless a test assigns
  // something else.
  item_rendering::PlainOrStyledText content = string::SharedString("");
  item_rendering::TextStroke text_stroke;
  items::TextOverflow text_overflow = items::TextOverflow::clip;
  items::TextWrap text_wrap = items::TextWrap::no_wrap;
  std::optional<item_rendering::TextSelection> selected;
  graphics::Color link = graphics::Color::from_packed_argb(0xff0000ff);
  graphics::RequestedFont font;
  std::int32_t lines = 0;

  graphics::RequestedFont font_request(const item_tree::ItemRc&) const override { return font; }
  item_rendering::PlainOrStyledText text() const override { return content; }
  std::int32_t max_lines() const override { return lines; }
  item_rendering::TextStroke stroke() const override { return text_stroke; }
  graphics::Color link_color() const override { return link; }
  // A default-constructed size, so a caller that needs a box has to get it elsewhere.
  LogicalSize target_size() const override { return {}; }
  graphics::Brush color() const override { return graphics::Brush(graphics::Color::from_packed_argb(0xff000000)); }
  std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment() const override {
    return {items::TextHorizontalAlignment::left, items::TextVerticalAlignment::top};
  }
  items::TextWrap wrap() const override { return text_wrap; }
  items::TextOverflow overflow() const override { return text_overflow; }
  std::optional<item_rendering::TextSelection> selection() const override { return selected; }
};

}  // namespace i_tarno_core::testing
