// The text sources of renderers: how renderers and text measurement read what a text item
// shows, never its properties directly. `HasFont` gives the font request, `RenderString`
// adds the text and its text-level styling, `RenderText` what a box of text needs and
// `RenderTextInput` what an editable one shows.
//
// The text items implement these; renderers hold a source only while they draw or measure,
// and an implementation must not move meanwhile. Every query reads the item's properties
// through the property engine, so the evaluation in progress records them. UI thread only;
// the strings and brushes handed out may be dropped anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "common/styled_text.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/graphics/font_request.h"
#include "core/items/enums.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/string/shared_string.h"
#include "core/styled_text/styled_text.h"

namespace i_tarno_core::item_tree {
class ItemRc;
}

namespace i_tarno_core::item_rendering {

// Plain text first, styled text second.
using PlainOrStyledText = std::variant<string::SharedString, styled_text::StyledText>;

struct TextStroke {
  graphics::Brush brush;
  // Logical pixels.
  float width = 0;
  items::TextStrokeStyle style = items::TextStrokeStyle::outside;
  friend bool operator==(const TextStroke&, const TextStroke&) = default;
};

struct TextSelection {
  // Byte range of the text.
  i_tarno_common::TextRange range;
  graphics::Color background;
  graphics::Color foreground;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

class HasFont {
 public:
  virtual graphics::RequestedFont font_request(const item_tree::ItemRc& self) const = 0;

 protected:
  ~HasFont() = default;
};

class RenderString : public HasFont {
 public:
  virtual PlainOrStyledText text() const = 0;
  // 0 or less: no limit.
  virtual std::int32_t max_lines() const = 0;
  // `max_lines` when positive.
  virtual std::optional<std::size_t> line_limit() const {
    std::int32_t lines = max_lines();
    if (lines <= 0) return std::nullopt;
    return static_cast<std::size_t>(lines);
  }
  // No stroke: a transparent brush of width 0.
  virtual TextStroke stroke() const { return {}; }
  virtual graphics::Color link_color() const { return {}; }
  // Multiplies the font's natural line height.
  virtual std::optional<float> line_height_factor() const { return std::nullopt; }
  // True only while an item's natural width is measured (`TextForWidth`); the rich text
  // layout keys its cache with it.
  virtual bool is_width_measurement() const { return false; }

 protected:
  ~RenderString() = default;
};

class RenderText : public RenderString {
 public:
  // The text's box, logical pixels.
  virtual LogicalSize target_size() const = 0;
  virtual graphics::Brush color() const = 0;
  virtual std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment() const = 0;
  virtual items::TextWrap wrap() const = 0;
  virtual items::TextOverflow overflow() const = 0;
  virtual std::optional<TextSelection> selection() const { return std::nullopt; }

 protected:
  ~RenderText() = default;
};

// What a renderer draws of a text input at one moment; offsets index `text`.
struct TextInputVisualRepresentation {
  // The text with the composition inserted at the cursor; masked for a password input.
  string::SharedString text;
  // (0, 0) without a composition.
  std::pair<std::size_t, std::size_t> preedit_range{0, 0};
  std::pair<std::size_t, std::size_t> selection_range{0, 0};
  std::optional<std::size_t> cursor_position;
  std::uint8_t cursor_affinity = 0;
  graphics::Brush text_color;
  graphics::Color cursor_color;
  // A password input's text before masking.
  std::optional<string::SharedString> unmasked_text;
  friend bool operator==(const TextInputVisualRepresentation&, const TextInputVisualRepresentation&) = default;
};

// A text input for `draw_text_input` and the text layout: its shown text as a string
// source (the composition inserted, masked for a password input, no line limit) and what
// drawing it takes besides. Its editing state is not the renderer's business.
class RenderTextInput : public RenderString {
 public:
  virtual TextInputVisualRepresentation visual_representation() const = 0;
  // The input's box, logical pixels.
  virtual LogicalSize target_size() const = 0;
  virtual std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment() const = 0;
  virtual items::TextWrap wrap() const = 0;
  virtual bool single_line() const = 0;
  virtual graphics::Color selection_foreground_color() const = 0;
  virtual graphics::Color selection_background_color() const = 0;
  virtual LogicalLength text_cursor_width() const = 0;

 protected:
  ~RenderTextInput() = default;
};

// Measures another source's natural width: the text and its limits unchanged, without the
// line-height factor.
class TextForWidth final : public RenderString {
 public:
  explicit TextForWidth(const RenderString& source) : source_(source) {}

  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override {
    return source_.font_request(self);
  }
  PlainOrStyledText text() const override { return source_.text(); }
  std::int32_t max_lines() const override { return source_.max_lines(); }
  std::optional<std::size_t> line_limit() const override { return source_.line_limit(); }
  TextStroke stroke() const override { return source_.stroke(); }
  graphics::Color link_color() const override { return source_.link_color(); }
  std::optional<float> line_height_factor() const override { return std::nullopt; }
  bool is_width_measurement() const override { return true; }

 private:
  const RenderString& source_;
};

// A bare string drawn in one brush: the window's default font (letter spacing 0), no
// limits, no stroke, aligned to the start and top, not wrapped, clipped.
class StringWithBrush final : public RenderText {
 public:
  StringWithBrush(string::SharedString text, graphics::Brush brush) : text_(std::move(text)), brush_(std::move(brush)) {}

  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override;
  PlainOrStyledText text() const override { return text_; }
  std::int32_t max_lines() const override { return 0; }
  std::optional<std::size_t> line_limit() const override { return std::nullopt; }
  TextStroke stroke() const override { return {}; }
  graphics::Color link_color() const override { return {}; }
  std::optional<float> line_height_factor() const override { return std::nullopt; }
  bool is_width_measurement() const override { return false; }
  LogicalSize target_size() const override { return {}; }
  graphics::Brush color() const override { return brush_; }
  std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment() const override {
    return {items::TextHorizontalAlignment::start, items::TextVerticalAlignment::top};
  }
  items::TextWrap wrap() const override { return items::TextWrap::no_wrap; }
  items::TextOverflow overflow() const override { return items::TextOverflow::clip; }
  std::optional<TextSelection> selection() const override { return std::nullopt; }

 private:
  string::SharedString text_;
  graphics::Brush brush_;
};

}  // namespace i_tarno_core::item_rendering
