// The text items that only show text: simple text, complex text with wrapping, overflow and
// stroke, and styled text with links and selection. UI thread only.
#pragma once

#include <cstdint>

#include "core/styled_text/styled_text.h"
#include "core/callbacks/callback.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

using properties::Property;

class SimpleText : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<LogicalLength> width;
  Property<LogicalLength> height;
  Property<string::SharedString> text;
  Property<LogicalLength> font_size;
  Property<std::int32_t> font_weight;
  Property<graphics::Brush> color;
  Property<TextHorizontalAlignment> horizontal_alignment;
  Property<TextVerticalAlignment> vertical_alignment;
  Property<std::int32_t> max_lines;
};

class ComplexText : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<LogicalLength> width;
  Property<LogicalLength> height;
  Property<string::SharedString> text;
  Property<LogicalLength> font_size;
  Property<std::int32_t> font_weight;
  Property<graphics::Brush> color;
  Property<TextHorizontalAlignment> horizontal_alignment;
  Property<TextVerticalAlignment> vertical_alignment;
  Property<std::int32_t> max_lines;
  Property<string::SharedString> font_family;
  Property<bool> font_italic;
  Property<TextWrap> wrap;
  Property<TextOverflow> overflow;
  Property<LogicalLength> letter_spacing;
  Property<float> line_height_factor;
  Property<graphics::Brush> stroke;
  Property<LogicalLength> stroke_width;
  Property<TextStrokeStyle> stroke_style;
};

class StyledTextItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<LogicalLength> width;
  Property<LogicalLength> height;
  Property<styled_text::StyledText> text;
  Property<graphics::Brush> default_color;
  Property<LogicalLength> default_font_size;
  Property<string::SharedString> default_font_family;
  Property<TextHorizontalAlignment> horizontal_alignment;
  Property<TextVerticalAlignment> vertical_alignment;
  Property<std::int32_t> max_lines;
  Property<graphics::Color> link_color;
  Property<bool> selectable;
  Property<graphics::Color> selection_background_color;
  Property<graphics::Color> selection_foreground_color;
  callbacks::Callback<void(string::SharedString)> link_clicked;
};

extern const ItemVTable SimpleTextVTable;
extern const ItemVTable ComplexTextVTable;
extern const ItemVTable StyledTextItemVTable;

}  // namespace i_tarno_core::items
