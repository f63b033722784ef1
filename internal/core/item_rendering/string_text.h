// A bare string as a text source, for what renderers draw of their own (the rendering
// metrics overlay): the default font, left and top aligned, unwrapped, clipped to its box.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/item_rendering/text_source.h"

namespace i_tarno_core::item_rendering {

class StringText final : public RenderText {
 public:
  StringText(std::string_view text, graphics::Color color, LogicalSize size)
      : text_(string::SharedString(text)), color_(color), size_(size) {}
  graphics::RequestedFont font_request(const item_tree::ItemRc&) const override { return {}; }
  PlainOrStyledText text() const override { return text_; }
  std::int32_t max_lines() const override { return 0; }
  LogicalSize target_size() const override { return size_; }
  graphics::Brush color() const override { return color_; }
  std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment() const override {
    return {items::TextHorizontalAlignment::left, items::TextVerticalAlignment::top};
  }
  items::TextWrap wrap() const override { return items::TextWrap::no_wrap; }
  items::TextOverflow overflow() const override { return items::TextOverflow::clip; }

 private:
  string::SharedString text_;
  graphics::Color color_;
  LogicalSize size_;
};

}  // namespace i_tarno_core::item_rendering
