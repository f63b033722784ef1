// A renderer of fixed text metrics for tests of text items: every byte is 10 pixels wide,
// every line 20 pixels high, lines end at newlines, and a wrapping text breaks after as
// many bytes as fit. A text input's offsets and cursor rectangles follow the same grid
// (cursor rectangles are 1 pixel wide); the ellipsis and the content widths of a wrapping
// text are what the test sets, font metrics follow the font size. Given a cache, it says
// it lays styled text out with the rich text layout. A window adapter that draws with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/item_rendering/text_source.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/cache.h"

namespace i_tarno_core::testing {

class MonospaceRenderer : public FakeRenderer {
 public:
  static constexpr float char_width = 10, line_height = 20;

  static std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
      const std::size_t newline = text.find('\n');
      lines.push_back(text.substr(0, newline));
      if (newline == std::string_view::npos) return lines;
      text.remove_prefix(newline + 1);
    }
  }

  LogicalSize text_size(const item_rendering::RenderString& text, const item_tree::ItemRc&,
                        std::optional<float> max_width, items::TextWrap wrap) override {
    std::string plain;
    const item_rendering::PlainOrStyledText content = text.text();
    if (const auto* s = std::get_if<string::SharedString>(&content)) plain = std::string(s->as_str());
    float width = 0, rows = 0;
    for (std::string_view line : lines_of(plain)) {
      const float line_width = static_cast<float>(line.size()) * char_width;
      if (wrap != items::TextWrap::no_wrap && max_width && *max_width >= char_width && line_width > *max_width) {
        rows += std::ceil(line_width / *max_width);
        width = std::max(width, *max_width);
      } else {
        rows += 1;
        width = std::max(width, line_width);
      }
    }
    return {width, rows * line_height};
  }
  LogicalSize char_size(const graphics::RequestedFont&, std::optional<float>, char32_t c) override {
    return {c == U'\u2026' ? ellipsis_width : char_width, line_height};
  }
  std::optional<std::pair<float, float>> text_content_widths(const item_rendering::RenderText&,
                                                             const item_tree::ItemRc&) override {
    return content_widths;
  }
  item_rendering::FontMetrics font_metrics(const graphics::RequestedFont& font) override {
    const float size = font.pixel_size.value_or(0);
    return {size, size / 4, size / 2, size * 3 / 4};
  }
  item_rendering::TextLayoutCache* text_layout_cache() override { return rich_cache; }
  bool text_has_rich_text_layout(const item_rendering::RenderText&, const item_tree::ItemRc&) override {
    return rich_cache != nullptr;
  }

  float ellipsis_width = 10;
  std::optional<std::pair<float, float>> content_widths;
  item_rendering::TextLayoutCache* rich_cache = nullptr;
  std::optional<float> text_line_height(const graphics::RequestedFont&, std::optional<float> factor) override {
    return line_height * factor.value_or(1);
  }
  item_rendering::ByteOffsetWithAffinity text_input_byte_offset_for_position(const items::TextInput& input,
                                                                             const item_tree::ItemRc&,
                                                                             LogicalPosition position) override {
    const string::SharedString text = input.text.get();
    const std::vector<std::string_view> lines = lines_of(text.as_str());
    const auto row = static_cast<std::size_t>(
        std::clamp(std::floor(position.y / line_height), 0.f, static_cast<float>(lines.size() - 1)));
    const std::string_view line = lines[row];
    const float column = std::clamp(std::round(position.x / char_width), 0.f, static_cast<float>(line.size()));
    return {static_cast<std::size_t>(line.data() - text.as_str().data()) + static_cast<std::size_t>(column), 0};
  }
  LogicalRect text_input_cursor_rect_for_byte_offset(const items::TextInput& input, const item_tree::ItemRc&,
                                                     std::size_t offset, std::uint8_t) override {
    const string::SharedString text = input.text.get();
    const std::string_view before = text.as_str().substr(0, std::min(offset, text.as_str().size()));
    const std::vector<std::string_view> lines = lines_of(before);
    return {static_cast<float>(lines.back().size()) * char_width, static_cast<float>(lines.size() - 1) * line_height,
            1, line_height};
  }
};

class MonospaceWindowAdapter : public TestWindowAdapter {
 public:
  static std::shared_ptr<MonospaceWindowAdapter> make() {
    std::shared_ptr<MonospaceWindowAdapter> adapter(new MonospaceWindowAdapter);
    adapter->attach_window(adapter);
    return adapter;
  }
  item_rendering::RendererSealed& renderer() override { return monospace; }

  MonospaceRenderer monospace;
};

}  // namespace i_tarno_core::testing
