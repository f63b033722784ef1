// The text items that only show text: simple text, complex text with wrapping, overflow and
// stroke, and styled text with links and selection. They draw nothing themselves:
// renderers read them through the text sources below and measure them with the shared
// text layout.
//
// A styled text's selection offsets are byte offsets into its plain text (the paragraphs
// joined by one newline each); they are kept as stored when the text changes and are
// normalised onto the current text at each use. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/styled_text/styled_text.h"
#include "core/callbacks/callback.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"
#include "core/input/focus_event.h"
#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_rendering/text_source.h"
#include "core/context/platform.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

class SimpleText : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<string::SharedString> text;
  properties::Property<LogicalLength> font_size;
  properties::Property<std::int32_t> font_weight;
  properties::Property<graphics::Brush> color;
  properties::Property<TextHorizontalAlignment> horizontal_alignment;
  properties::Property<TextVerticalAlignment> vertical_alignment;
  properties::Property<std::int32_t> max_lines;
};

class ComplexText : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<string::SharedString> text;
  properties::Property<LogicalLength> font_size;
  properties::Property<std::int32_t> font_weight;
  properties::Property<graphics::Brush> color;
  properties::Property<TextHorizontalAlignment> horizontal_alignment;
  properties::Property<TextVerticalAlignment> vertical_alignment;
  properties::Property<std::int32_t> max_lines;
  properties::Property<string::SharedString> font_family;
  properties::Property<bool> font_italic;
  properties::Property<TextWrap> wrap;
  properties::Property<TextOverflow> overflow;
  properties::Property<LogicalLength> letter_spacing;
  // The language's default: the font's own line height.
  properties::Property<float> line_height_factor{1};
  properties::Property<graphics::Brush> stroke;
  properties::Property<LogicalLength> stroke_width;
  properties::Property<TextStrokeStyle> stroke_style;
};

class StyledTextItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<styled_text::StyledText> text;
  properties::Property<graphics::Brush> default_color;
  properties::Property<LogicalLength> default_font_size;
  properties::Property<string::SharedString> default_font_family;
  properties::Property<TextHorizontalAlignment> horizontal_alignment;
  properties::Property<TextVerticalAlignment> vertical_alignment;
  properties::Property<std::int32_t> max_lines;
  properties::Property<graphics::Color> link_color;
  properties::Property<bool> selectable;
  properties::Property<graphics::Color> selection_background_color;
  properties::Property<graphics::Color> selection_foreground_color;
  callbacks::Callback<void(string::SharedString)> link_clicked;
  // Plain-text byte offsets; the cursor is the moving end.
  properties::Property<std::int32_t> selection_anchor;
  properties::Property<std::int32_t> selection_cursor;
  // 0 without a left press; else the unit (1 character, 2 word, 3 paragraph) of the press.
  std::uint8_t press_mode = 0;

  // The selected plain-text bytes, start before end; none when nothing is selected.
  std::optional<std::pair<std::size_t, std::size_t>> selection_range() const;
  void select_all();
  void clear_selection();
  void set_selection_offsets(std::int32_t anchor, std::int32_t cursor);
  // Nothing without a selection.
  void copy_clipboard(const window::WindowAdapterRc& adapter, context::ClipboardKind kind) const;

  MouseEventResult input_event(const input::MouseEvent& event, const window::WindowAdapterRc& adapter,
                               const item_tree::ItemRc& self, MouseCursorInner& cursor);
  KeyEventResponse key_event(const input::InternalKeyEvent& event, const window::WindowAdapterRc& adapter);
  input::FocusEventResponse focus_event(const input::FocusEvent& event);

 private:
  MouseEventResult link_handling(const input::MouseEvent& event, const window::WindowAdapterRc& adapter,
                                 const item_tree::ItemRc& self, MouseCursorInner& cursor);
  std::optional<std::string> link_at(LogicalPosition position, const window::WindowAdapterRc& adapter,
                                     const item_tree::ItemRc& self) const;
  std::optional<std::size_t> offset_at(LogicalPosition position, const window::WindowAdapterRc& adapter,
                                       const item_tree::ItemRc& self) const;
};

// The text sources through which renderers read the three items; each holds its item by
// reference while it is used. A source reads its font request once: one measurement or
// drawing asks for it several times, and each read walks up to the window for its
// defaults (a frame of 30,000 texts read it 150,000 times). Its properties cannot change
// while the source lives, and every read is in the same evaluation, so what that
// evaluation depends on is the same.
class SimpleTextSource final : public item_rendering::RenderText {
 public:
  explicit SimpleTextSource(const SimpleText& item) : item_(item) {}
  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override {
    if (!font_request_) font_request_ = read_font_request(self);
    return *font_request_;
  }
  item_rendering::PlainOrStyledText text() const override { return item_.text.get(); }
  std::int32_t max_lines() const override { return item_.max_lines.get(); }
  LogicalSize target_size() const override { return {item_.width.get().value, item_.height.get().value}; }
  graphics::Brush color() const override { return item_.color.get(); }
  std::pair<TextHorizontalAlignment, TextVerticalAlignment> alignment() const override {
    return {item_.horizontal_alignment.get(), item_.vertical_alignment.get()};
  }
  TextWrap wrap() const override { return TextWrap::no_wrap; }
  TextOverflow overflow() const override { return TextOverflow::clip; }

 private:
  graphics::RequestedFont read_font_request(const item_tree::ItemRc& self) const;
  const SimpleText& item_;
  mutable std::optional<graphics::RequestedFont> font_request_;
};

class ComplexTextSource final : public item_rendering::RenderText {
 public:
  explicit ComplexTextSource(const ComplexText& item) : item_(item) {}
  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override {
    if (!font_request_) font_request_ = read_font_request(self);
    return *font_request_;
  }
  item_rendering::PlainOrStyledText text() const override { return item_.text.get(); }
  std::int32_t max_lines() const override { return item_.max_lines.get(); }
  item_rendering::TextStroke stroke() const override {
    return {item_.stroke.get(), item_.stroke_width.get().value, item_.stroke_style.get()};
  }
  // None for a factor that is not finite, negative or exactly 1.
  std::optional<float> line_height_factor() const override;
  LogicalSize target_size() const override { return {item_.width.get().value, item_.height.get().value}; }
  graphics::Brush color() const override { return item_.color.get(); }
  std::pair<TextHorizontalAlignment, TextVerticalAlignment> alignment() const override {
    return {item_.horizontal_alignment.get(), item_.vertical_alignment.get()};
  }
  TextWrap wrap() const override { return item_.wrap.get(); }
  TextOverflow overflow() const override { return item_.overflow.get(); }

 private:
  graphics::RequestedFont read_font_request(const item_tree::ItemRc& self) const;
  const ComplexText& item_;
  mutable std::optional<graphics::RequestedFont> font_request_;
};

class StyledTextSource final : public item_rendering::RenderText {
 public:
  explicit StyledTextSource(const StyledTextItem& item) : item_(item) {}
  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override {
    if (!font_request_) font_request_ = read_font_request(self);
    return *font_request_;
  }
  item_rendering::PlainOrStyledText text() const override { return item_.text.get(); }
  std::int32_t max_lines() const override { return item_.max_lines.get(); }
  graphics::Color link_color() const override { return item_.link_color.get(); }
  LogicalSize target_size() const override { return {item_.width.get().value, item_.height.get().value}; }
  graphics::Brush color() const override { return item_.default_color.get(); }
  std::pair<TextHorizontalAlignment, TextVerticalAlignment> alignment() const override {
    return {item_.horizontal_alignment.get(), item_.vertical_alignment.get()};
  }
  TextWrap wrap() const override { return TextWrap::word_wrap; }
  TextOverflow overflow() const override { return TextOverflow::clip; }
  std::optional<item_rendering::TextSelection> selection() const override;

 private:
  graphics::RequestedFont read_font_request(const item_tree::ItemRc& self) const;
  const StyledTextItem& item_;
  mutable std::optional<graphics::RequestedFont> font_request_;
};

// The layout constraints of a text along one axis, whole pixels up; a negative cross-axis
// constraint means none, and then a wrapping text wraps at `width`.
layout::LayoutInfo text_layout_info(const item_rendering::RenderText& text, const item_tree::ItemRc& self,
                                    const window::WindowAdapterRc& adapter, Orientation orientation,
                                    float cross_axis_constraint, LogicalLength width);

// The metrics of the resolved font of a simple text, complex text or text input; zero for
// any other item.
item_rendering::FontMetrics text_item_font_metrics(const window::WindowAdapterRc& adapter,
                                                   const item_tree::ItemRc& self);

// Normalises a plain-text offset of styled text onto its current paragraphs.
std::size_t normalised_styled_offset(const styled_text::StyledText& text, std::int32_t offset);
std::size_t plain_text_length(const styled_text::StyledText& text);

extern const ItemVTable SimpleTextVTable;
extern const ItemVTable ComplexTextVTable;
extern const ItemVTable StyledTextItemVTable;

}  // namespace i_tarno_core::items
