// The reflection lists of the 32 native item types: each reflected property and callback
// by the language's kebab-case name, in declaration order, with the accessor the
// interpreter reaches it through. Properties of interpolable types get the animated
// accessor. `Value` is the interpreter's dynamic value type (see rtti.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/items/clip.h"
#include "core/items/component_container/component_container.h"
#include "core/items/flickable/flickable.h"
#include "core/items/image/image_items.h"
#include "core/items/input_items/input_items.h"
#include "core/items/menu_item.h"
#include "core/items/path/path.h"
#include "core/items/simple_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/rtti/rtti.h"

namespace i_tarno_core::rtti {

namespace detail {

template <class Member>
struct MemberTraits;
template <class Item, class T>
struct MemberTraits<T Item::*> {
  using ItemType = Item;
  using Type = T;
};

template <class T>
struct PropertyValueType;
template <class T>
struct PropertyValueType<Property<T>> {
  using Type = T;
};

template <class T>
struct CallbackSignature;
template <class Signature>
struct CallbackSignature<callbacks::Callback<Signature>> {
  using Type = Signature;
};

}  // namespace detail

// The types whose reflected properties accept animations: lengths, floats, 32- and 64-bit
// integers, colours and brushes.
template <class T>
inline constexpr bool animated_reflection =
    std::is_same_v<T, LogicalLength> || std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, graphics::Color> || std::is_same_v<T, graphics::Brush>;

// The accessor of one property member, made once.
template <class Value, auto Field>
const PropertyInfo<typename detail::MemberTraits<decltype(Field)>::ItemType, Value>* property_info() {
  using Item = typename detail::MemberTraits<decltype(Field)>::ItemType;
  using T = typename detail::PropertyValueType<typename detail::MemberTraits<decltype(Field)>::Type>::Type;
  if constexpr (animated_reflection<T>) {
    static const MaybeAnimatedPropertyInfoWrapper<Item, T, Value> info(Field);
    return &info;
  } else {
    static const FieldPropertyInfo<Item, T, Value> info(Field);
    return &info;
  }
}

template <class Value, auto Field>
const CallbackInfo<typename detail::MemberTraits<decltype(Field)>::ItemType, Value>* callback_info() {
  using Item = typename detail::MemberTraits<decltype(Field)>::ItemType;
  using Signature = typename detail::CallbackSignature<typename detail::MemberTraits<decltype(Field)>::Type>::Type;
  static const FieldCallbackInfo<Item, Signature, Value> info(Field);
  return &info;
}

template <class Item, class Value>
struct ItemReflection;

template <class Value>
struct ItemReflection<items::ComponentContainer, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ComponentContainer, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ComponentContainer, Value>>> list{
        {"width", property_info<Value, &items::ComponentContainer::width>()},
        {"height", property_info<Value, &items::ComponentContainer::height>()},
        {"component-factory", property_info<Value, &items::ComponentContainer::component_factory>()},
        {"has-component", property_info<Value, &items::ComponentContainer::has_component>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ComponentContainer, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Empty, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Empty, Value>>> properties() {
    return {};
  }
  static std::span<const NamedInfo<CallbackInfo<items::Empty, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::ImageItem, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ImageItem, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ImageItem, Value>>> list{
        {"source", property_info<Value, &items::ImageItem::source>()},
        {"width", property_info<Value, &items::ImageItem::width>()},
        {"height", property_info<Value, &items::ImageItem::height>()},
        {"image-fit", property_info<Value, &items::ImageItem::image_fit>()},
        {"image-rendering", property_info<Value, &items::ImageItem::image_rendering>()},
        {"colorize", property_info<Value, &items::ImageItem::colorize>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ImageItem, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::ClippedImage, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ClippedImage, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ClippedImage, Value>>> list{
        {"source", property_info<Value, &items::ClippedImage::source>()},
        {"width", property_info<Value, &items::ClippedImage::width>()},
        {"height", property_info<Value, &items::ClippedImage::height>()},
        {"image-fit", property_info<Value, &items::ClippedImage::image_fit>()},
        {"image-rendering", property_info<Value, &items::ClippedImage::image_rendering>()},
        {"colorize", property_info<Value, &items::ClippedImage::colorize>()},
        {"source-clip-x", property_info<Value, &items::ClippedImage::source_clip_x>()},
        {"source-clip-y", property_info<Value, &items::ClippedImage::source_clip_y>()},
        {"source-clip-width", property_info<Value, &items::ClippedImage::source_clip_width>()},
        {"source-clip-height", property_info<Value, &items::ClippedImage::source_clip_height>()},
        {"horizontal-alignment", property_info<Value, &items::ClippedImage::horizontal_alignment>()},
        {"vertical-alignment", property_info<Value, &items::ClippedImage::vertical_alignment>()},
        {"horizontal-tiling", property_info<Value, &items::ClippedImage::horizontal_tiling>()},
        {"vertical-tiling", property_info<Value, &items::ClippedImage::vertical_tiling>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ClippedImage, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::ComplexText, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ComplexText, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ComplexText, Value>>> list{
        {"width", property_info<Value, &items::ComplexText::width>()},
        {"height", property_info<Value, &items::ComplexText::height>()},
        {"text", property_info<Value, &items::ComplexText::text>()},
        {"font-size", property_info<Value, &items::ComplexText::font_size>()},
        {"font-weight", property_info<Value, &items::ComplexText::font_weight>()},
        {"color", property_info<Value, &items::ComplexText::color>()},
        {"horizontal-alignment", property_info<Value, &items::ComplexText::horizontal_alignment>()},
        {"vertical-alignment", property_info<Value, &items::ComplexText::vertical_alignment>()},
        {"max-lines", property_info<Value, &items::ComplexText::max_lines>()},
        {"font-family", property_info<Value, &items::ComplexText::font_family>()},
        {"font-italic", property_info<Value, &items::ComplexText::font_italic>()},
        {"wrap", property_info<Value, &items::ComplexText::wrap>()},
        {"overflow", property_info<Value, &items::ComplexText::overflow>()},
        {"letter-spacing", property_info<Value, &items::ComplexText::letter_spacing>()},
        {"line-height-factor", property_info<Value, &items::ComplexText::line_height_factor>()},
        {"stroke", property_info<Value, &items::ComplexText::stroke>()},
        {"stroke-width", property_info<Value, &items::ComplexText::stroke_width>()},
        {"stroke-style", property_info<Value, &items::ComplexText::stroke_style>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ComplexText, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::StyledTextItem, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::StyledTextItem, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::StyledTextItem, Value>>> list{
        {"width", property_info<Value, &items::StyledTextItem::width>()},
        {"height", property_info<Value, &items::StyledTextItem::height>()},
        {"text", property_info<Value, &items::StyledTextItem::text>()},
        {"default-color", property_info<Value, &items::StyledTextItem::default_color>()},
        {"default-font-size", property_info<Value, &items::StyledTextItem::default_font_size>()},
        {"default-font-family", property_info<Value, &items::StyledTextItem::default_font_family>()},
        {"horizontal-alignment", property_info<Value, &items::StyledTextItem::horizontal_alignment>()},
        {"vertical-alignment", property_info<Value, &items::StyledTextItem::vertical_alignment>()},
        {"max-lines", property_info<Value, &items::StyledTextItem::max_lines>()},
        {"link-color", property_info<Value, &items::StyledTextItem::link_color>()},
        {"selectable", property_info<Value, &items::StyledTextItem::selectable>()},
        {"selection-background-color", property_info<Value, &items::StyledTextItem::selection_background_color>()},
        {"selection-foreground-color", property_info<Value, &items::StyledTextItem::selection_foreground_color>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::StyledTextItem, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::StyledTextItem, Value>>> list{
        {"link-clicked", callback_info<Value, &items::StyledTextItem::link_clicked>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::SimpleText, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::SimpleText, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::SimpleText, Value>>> list{
        {"width", property_info<Value, &items::SimpleText::width>()},
        {"height", property_info<Value, &items::SimpleText::height>()},
        {"text", property_info<Value, &items::SimpleText::text>()},
        {"font-size", property_info<Value, &items::SimpleText::font_size>()},
        {"font-weight", property_info<Value, &items::SimpleText::font_weight>()},
        {"color", property_info<Value, &items::SimpleText::color>()},
        {"horizontal-alignment", property_info<Value, &items::SimpleText::horizontal_alignment>()},
        {"vertical-alignment", property_info<Value, &items::SimpleText::vertical_alignment>()},
        {"max-lines", property_info<Value, &items::SimpleText::max_lines>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::SimpleText, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Rectangle, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Rectangle, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Rectangle, Value>>> list{
        {"background", property_info<Value, &items::Rectangle::background>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Rectangle, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::BasicBorderRectangle, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::BasicBorderRectangle, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::BasicBorderRectangle, Value>>> list{
        {"background", property_info<Value, &items::BasicBorderRectangle::background>()},
        {"border-width", property_info<Value, &items::BasicBorderRectangle::border_width>()},
        {"border-radius", property_info<Value, &items::BasicBorderRectangle::border_radius>()},
        {"border-color", property_info<Value, &items::BasicBorderRectangle::border_color>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::BasicBorderRectangle, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::BorderRectangle, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::BorderRectangle, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::BorderRectangle, Value>>> list{
        {"background", property_info<Value, &items::BorderRectangle::background>()},
        {"border-width", property_info<Value, &items::BorderRectangle::border_width>()},
        {"border-radius", property_info<Value, &items::BorderRectangle::border_radius>()},
        {"border-top-left-radius", property_info<Value, &items::BorderRectangle::border_top_left_radius>()},
        {"border-top-right-radius", property_info<Value, &items::BorderRectangle::border_top_right_radius>()},
        {"border-bottom-left-radius", property_info<Value, &items::BorderRectangle::border_bottom_left_radius>()},
        {"border-bottom-right-radius", property_info<Value, &items::BorderRectangle::border_bottom_right_radius>()},
        {"border-color", property_info<Value, &items::BorderRectangle::border_color>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::BorderRectangle, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::TouchArea, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::TouchArea, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::TouchArea, Value>>> list{
        {"enabled", property_info<Value, &items::TouchArea::enabled>()},
        {"pressed", property_info<Value, &items::TouchArea::pressed>()},
        {"has-hover", property_info<Value, &items::TouchArea::has_hover>()},
        {"pressed-x", property_info<Value, &items::TouchArea::pressed_x>()},
        {"pressed-y", property_info<Value, &items::TouchArea::pressed_y>()},
        {"mouse-x", property_info<Value, &items::TouchArea::mouse_x>()},
        {"mouse-y", property_info<Value, &items::TouchArea::mouse_y>()},
        {"mouse-cursor", property_info<Value, &items::TouchArea::mouse_cursor>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::TouchArea, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::TouchArea, Value>>> list{
        {"clicked", callback_info<Value, &items::TouchArea::clicked>()},
        {"double-clicked", callback_info<Value, &items::TouchArea::double_clicked>()},
        {"moved", callback_info<Value, &items::TouchArea::moved>()},
        {"pointer-event", callback_info<Value, &items::TouchArea::pointer_event>()},
        {"scroll-event", callback_info<Value, &items::TouchArea::scroll_event>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::TooltipArea, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::TooltipArea, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::TooltipArea, Value>>> list{
        {"has-hover", property_info<Value, &items::TooltipArea::has_hover>()},
        {"mouse-x", property_info<Value, &items::TooltipArea::mouse_x>()},
        {"mouse-y", property_info<Value, &items::TooltipArea::mouse_y>()},
        {"text", property_info<Value, &items::TooltipArea::text>()},
        {"delay", property_info<Value, &items::TooltipArea::delay>()},
        {"offset", property_info<Value, &items::TooltipArea::offset>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::TooltipArea, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::TooltipArea, Value>>> list{
        {"show", callback_info<Value, &items::TooltipArea::show>()},
        {"hide", callback_info<Value, &items::TooltipArea::hide>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::FocusScope, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::FocusScope, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::FocusScope, Value>>> list{
        {"enabled", property_info<Value, &items::FocusScope::enabled>()},
        {"has-focus", property_info<Value, &items::FocusScope::has_focus>()},
        {"focus-on-click", property_info<Value, &items::FocusScope::focus_on_click>()},
        {"focus-on-tab-navigation", property_info<Value, &items::FocusScope::focus_on_tab_navigation>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::FocusScope, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::FocusScope, Value>>> list{
        {"key-pressed", callback_info<Value, &items::FocusScope::key_pressed>()},
        {"key-released", callback_info<Value, &items::FocusScope::key_released>()},
        {"capture-key-pressed", callback_info<Value, &items::FocusScope::capture_key_pressed>()},
        {"capture-key-released", callback_info<Value, &items::FocusScope::capture_key_released>()},
        {"focus-changed-event", callback_info<Value, &items::FocusScope::focus_changed_event>()},
        {"focus-gained", callback_info<Value, &items::FocusScope::focus_gained>()},
        {"focus-lost", callback_info<Value, &items::FocusScope::focus_lost>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::KeyBinding, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::KeyBinding, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::KeyBinding, Value>>> list{
        {"keys", property_info<Value, &items::KeyBinding::keys>()},
        {"enabled", property_info<Value, &items::KeyBinding::enabled>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::KeyBinding, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::KeyBinding, Value>>> list{
        {"activated", callback_info<Value, &items::KeyBinding::activated>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::SwipeGestureHandler, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::SwipeGestureHandler, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::SwipeGestureHandler, Value>>> list{
        {"enabled", property_info<Value, &items::SwipeGestureHandler::enabled>()},
        {"handle-swipe-left", property_info<Value, &items::SwipeGestureHandler::handle_swipe_left>()},
        {"handle-swipe-right", property_info<Value, &items::SwipeGestureHandler::handle_swipe_right>()},
        {"handle-swipe-up", property_info<Value, &items::SwipeGestureHandler::handle_swipe_up>()},
        {"handle-swipe-down", property_info<Value, &items::SwipeGestureHandler::handle_swipe_down>()},
        {"pressed-position", property_info<Value, &items::SwipeGestureHandler::pressed_position>()},
        {"current-position", property_info<Value, &items::SwipeGestureHandler::current_position>()},
        {"swiping", property_info<Value, &items::SwipeGestureHandler::swiping>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::SwipeGestureHandler, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::SwipeGestureHandler, Value>>> list{
        {"moved", callback_info<Value, &items::SwipeGestureHandler::moved>()},
        {"swiped", callback_info<Value, &items::SwipeGestureHandler::swiped>()},
        {"cancelled", callback_info<Value, &items::SwipeGestureHandler::cancelled>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::ScaleRotateGestureHandler, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ScaleRotateGestureHandler, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ScaleRotateGestureHandler, Value>>> list{
        {"enabled", property_info<Value, &items::ScaleRotateGestureHandler::enabled>()},
        {"active", property_info<Value, &items::ScaleRotateGestureHandler::active>()},
        {"scale", property_info<Value, &items::ScaleRotateGestureHandler::scale>()},
        {"rotation", property_info<Value, &items::ScaleRotateGestureHandler::rotation>()},
        {"center", property_info<Value, &items::ScaleRotateGestureHandler::center>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ScaleRotateGestureHandler, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::ScaleRotateGestureHandler, Value>>> list{
        {"started", callback_info<Value, &items::ScaleRotateGestureHandler::started>()},
        {"updated", callback_info<Value, &items::ScaleRotateGestureHandler::updated>()},
        {"ended", callback_info<Value, &items::ScaleRotateGestureHandler::ended>()},
        {"cancelled", callback_info<Value, &items::ScaleRotateGestureHandler::cancelled>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::Path, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Path, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Path, Value>>> list{
        {"elements", property_info<Value, &items::Path::elements>()},
        {"fill", property_info<Value, &items::Path::fill>()},
        {"fill-rule", property_info<Value, &items::Path::fill_rule>()},
        {"stroke", property_info<Value, &items::Path::stroke>()},
        {"stroke-width", property_info<Value, &items::Path::stroke_width>()},
        {"stroke-line-cap", property_info<Value, &items::Path::stroke_line_cap>()},
        {"stroke-line-join", property_info<Value, &items::Path::stroke_line_join>()},
        {"stroke-miter-limit", property_info<Value, &items::Path::stroke_miter_limit>()},
        {"stroke-dash-array", property_info<Value, &items::Path::stroke_dash_array>()},
        {"stroke-dash-offset", property_info<Value, &items::Path::stroke_dash_offset>()},
        {"viewbox-x", property_info<Value, &items::Path::viewbox_x>()},
        {"viewbox-y", property_info<Value, &items::Path::viewbox_y>()},
        {"viewbox-width", property_info<Value, &items::Path::viewbox_width>()},
        {"viewbox-height", property_info<Value, &items::Path::viewbox_height>()},
        {"fit", property_info<Value, &items::Path::fit>()},
        {"clip", property_info<Value, &items::Path::clip>()},
        {"anti-alias", property_info<Value, &items::Path::anti_alias>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Path, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Flickable, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Flickable, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Flickable, Value>>> list{
        {"content-x", property_info<Value, &items::Flickable::content_x>()},
        {"content-y", property_info<Value, &items::Flickable::content_y>()},
        {"content-width", property_info<Value, &items::Flickable::content_width>()},
        {"content-height", property_info<Value, &items::Flickable::content_height>()},
        {"interactive", property_info<Value, &items::Flickable::interactive>()},
        {"mouse-drag-pan-enabled", property_info<Value, &items::Flickable::mouse_drag_pan_enabled>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Flickable, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::Flickable, Value>>> list{
        {"flicked", callback_info<Value, &items::Flickable::flicked>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::WindowItem, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::WindowItem, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::WindowItem, Value>>> list{
        {"width", property_info<Value, &items::WindowItem::width>()},
        {"height", property_info<Value, &items::WindowItem::height>()},
        {"safe-area-insets", property_info<Value, &items::WindowItem::safe_area_insets>()},
        {"virtual-keyboard-position", property_info<Value, &items::WindowItem::virtual_keyboard_position>()},
        {"virtual-keyboard-size", property_info<Value, &items::WindowItem::virtual_keyboard_size>()},
        {"background", property_info<Value, &items::WindowItem::background>()},
        {"title", property_info<Value, &items::WindowItem::title>()},
        {"no-frame", property_info<Value, &items::WindowItem::no_frame>()},
        {"resize-border-width", property_info<Value, &items::WindowItem::resize_border_width>()},
        {"always-on-top", property_info<Value, &items::WindowItem::always_on_top>()},
        {"full-screen", property_info<Value, &items::WindowItem::full_screen>()},
        {"minimized", property_info<Value, &items::WindowItem::minimized>()},
        {"maximized", property_info<Value, &items::WindowItem::maximized>()},
        {"icon", property_info<Value, &items::WindowItem::icon>()},
        {"default-font-family", property_info<Value, &items::WindowItem::default_font_family>()},
        {"default-font-size", property_info<Value, &items::WindowItem::default_font_size>()},
        {"default-font-weight", property_info<Value, &items::WindowItem::default_font_weight>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::WindowItem, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::TextInput, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::TextInput, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::TextInput, Value>>> list{
        {"text", property_info<Value, &items::TextInput::text>()},
        {"font-family", property_info<Value, &items::TextInput::font_family>()},
        {"font-size", property_info<Value, &items::TextInput::font_size>()},
        {"font-weight", property_info<Value, &items::TextInput::font_weight>()},
        {"font-italic", property_info<Value, &items::TextInput::font_italic>()},
        {"color", property_info<Value, &items::TextInput::color>()},
        {"selection-foreground-color", property_info<Value, &items::TextInput::selection_foreground_color>()},
        {"selection-background-color", property_info<Value, &items::TextInput::selection_background_color>()},
        {"horizontal-alignment", property_info<Value, &items::TextInput::horizontal_alignment>()},
        {"vertical-alignment", property_info<Value, &items::TextInput::vertical_alignment>()},
        {"wrap", property_info<Value, &items::TextInput::wrap>()},
        {"input-type", property_info<Value, &items::TextInput::input_type>()},
        {"input-method-hints", property_info<Value, &items::TextInput::input_method_hints>()},
        {"letter-spacing", property_info<Value, &items::TextInput::letter_spacing>()},
        {"line-height-factor", property_info<Value, &items::TextInput::line_height_factor>()},
        {"width", property_info<Value, &items::TextInput::width>()},
        {"height", property_info<Value, &items::TextInput::height>()},
        {"cursor-position-byte-offset", property_info<Value, &items::TextInput::cursor_position_byte_offset>()},
        {"anchor-position-byte-offset", property_info<Value, &items::TextInput::anchor_position_byte_offset>()},
        {"text-cursor-width", property_info<Value, &items::TextInput::text_cursor_width>()},
        {"page-height", property_info<Value, &items::TextInput::page_height>()},
        {"cursor-visible", property_info<Value, &items::TextInput::cursor_visible>()},
        {"has-focus", property_info<Value, &items::TextInput::has_focus>()},
        {"enabled", property_info<Value, &items::TextInput::enabled>()},
        {"single-line", property_info<Value, &items::TextInput::single_line>()},
        {"read-only", property_info<Value, &items::TextInput::read_only>()},
        {"preedit-text", property_info<Value, &items::TextInput::preedit_text>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::TextInput, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::TextInput, Value>>> list{
        {"accepted", callback_info<Value, &items::TextInput::accepted>()},
        {"cursor-position-changed", callback_info<Value, &items::TextInput::cursor_position_changed>()},
        {"edited", callback_info<Value, &items::TextInput::edited>()},
        {"key-pressed", callback_info<Value, &items::TextInput::key_pressed>()},
        {"key-released", callback_info<Value, &items::TextInput::key_released>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::Clip, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Clip, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Clip, Value>>> list{
        {"border-top-left-radius", property_info<Value, &items::Clip::border_top_left_radius>()},
        {"border-top-right-radius", property_info<Value, &items::Clip::border_top_right_radius>()},
        {"border-bottom-left-radius", property_info<Value, &items::Clip::border_bottom_left_radius>()},
        {"border-bottom-right-radius", property_info<Value, &items::Clip::border_bottom_right_radius>()},
        {"border-width", property_info<Value, &items::Clip::border_width>()},
        {"clip", property_info<Value, &items::Clip::clip>()},
        {"is-visibility-clip", property_info<Value, &items::Clip::is_visibility_clip>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Clip, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::BoxShadow, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::BoxShadow, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::BoxShadow, Value>>> list{
        {"background", property_info<Value, &items::BoxShadow::background>()},
        {"border-color", property_info<Value, &items::BoxShadow::border_color>()},
        {"border-width", property_info<Value, &items::BoxShadow::border_width>()},
        {"border-top-left-radius", property_info<Value, &items::BoxShadow::border_top_left_radius>()},
        {"border-top-right-radius", property_info<Value, &items::BoxShadow::border_top_right_radius>()},
        {"border-bottom-left-radius", property_info<Value, &items::BoxShadow::border_bottom_left_radius>()},
        {"border-bottom-right-radius", property_info<Value, &items::BoxShadow::border_bottom_right_radius>()},
        {"offset-x", property_info<Value, &items::BoxShadow::offset_x>()},
        {"offset-y", property_info<Value, &items::BoxShadow::offset_y>()},
        {"color", property_info<Value, &items::BoxShadow::color>()},
        {"blur", property_info<Value, &items::BoxShadow::blur>()},
        {"spread", property_info<Value, &items::BoxShadow::spread>()},
        {"inset", property_info<Value, &items::BoxShadow::inset>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::BoxShadow, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::BackdropBlur, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::BackdropBlur, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::BackdropBlur, Value>>> list{
        {"blur", property_info<Value, &items::BackdropBlur::blur>()},
        {"border-top-left-radius", property_info<Value, &items::BackdropBlur::border_top_left_radius>()},
        {"border-top-right-radius", property_info<Value, &items::BackdropBlur::border_top_right_radius>()},
        {"border-bottom-left-radius", property_info<Value, &items::BackdropBlur::border_bottom_left_radius>()},
        {"border-bottom-right-radius", property_info<Value, &items::BackdropBlur::border_bottom_right_radius>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::BackdropBlur, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Transform, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Transform, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Transform, Value>>> list{
        {"transform-rotation", property_info<Value, &items::Transform::transform_rotation>()},
        {"transform-scale-x", property_info<Value, &items::Transform::transform_scale_x>()},
        {"transform-scale-y", property_info<Value, &items::Transform::transform_scale_y>()},
        {"transform-origin", property_info<Value, &items::Transform::transform_origin>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Transform, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Opacity, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Opacity, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Opacity, Value>>> list{
        {"opacity", property_info<Value, &items::Opacity::opacity>()},
        {"wraps-backdrop-blur", property_info<Value, &items::Opacity::wraps_backdrop_blur>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Opacity, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::Layer, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::Layer, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::Layer, Value>>> list{
        {"cache-rendering-hint", property_info<Value, &items::Layer::cache_rendering_hint>()},
        {"wraps-backdrop-blur", property_info<Value, &items::Layer::wraps_backdrop_blur>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::Layer, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::DragArea, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::DragArea, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::DragArea, Value>>> list{
        {"enabled", property_info<Value, &items::DragArea::enabled>()},
        {"data", property_info<Value, &items::DragArea::data>()},
        {"drag-image", property_info<Value, &items::DragArea::drag_image>()},
        {"drag-image-offset-x", property_info<Value, &items::DragArea::drag_image_offset_x>()},
        {"drag-image-offset-y", property_info<Value, &items::DragArea::drag_image_offset_y>()},
        {"allow-copy", property_info<Value, &items::DragArea::allow_copy>()},
        {"allow-move", property_info<Value, &items::DragArea::allow_move>()},
        {"allow-link", property_info<Value, &items::DragArea::allow_link>()},
        {"dragging", property_info<Value, &items::DragArea::dragging>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::DragArea, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::DragArea, Value>>> list{
        {"drag-finished", callback_info<Value, &items::DragArea::drag_finished>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::DropArea, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::DropArea, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::DropArea, Value>>> list{
        {"enabled", property_info<Value, &items::DropArea::enabled>()},
        {"has-drag", property_info<Value, &items::DropArea::has_drag>()},
        {"current-action", property_info<Value, &items::DropArea::current_action>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::DropArea, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::DropArea, Value>>> list{
        {"can-drop", callback_info<Value, &items::DropArea::can_drop>()},
        {"dropped", callback_info<Value, &items::DropArea::dropped>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::WindowMoveArea, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::WindowMoveArea, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::WindowMoveArea, Value>>> list{
        {"enabled", property_info<Value, &items::WindowMoveArea::enabled>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::WindowMoveArea, Value>>> callbacks() {
    return {};
  }
};

template <class Value>
struct ItemReflection<items::ContextMenu, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::ContextMenu, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::ContextMenu, Value>>> list{
        {"enabled", property_info<Value, &items::ContextMenu::enabled>()},
        {"is-menu-bar", property_info<Value, &items::ContextMenu::is_menu_bar>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::ContextMenu, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::ContextMenu, Value>>> list{
        {"sub-menu", callback_info<Value, &items::ContextMenu::sub_menu>()},
        {"activated", callback_info<Value, &items::ContextMenu::activated>()},
        {"show", callback_info<Value, &items::ContextMenu::show>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::MenuItem, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::MenuItem, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::MenuItem, Value>>> list{
        {"title", property_info<Value, &items::MenuItem::title>()},
        {"enabled", property_info<Value, &items::MenuItem::enabled>()},
        {"checkable", property_info<Value, &items::MenuItem::checkable>()},
        {"checked", property_info<Value, &items::MenuItem::checked>()},
        {"icon", property_info<Value, &items::MenuItem::icon>()},
        {"shortcut", property_info<Value, &items::MenuItem::shortcut>()},
        {"role", property_info<Value, &items::MenuItem::role>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::MenuItem, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::MenuItem, Value>>> list{
        {"activated", callback_info<Value, &items::MenuItem::activated>()},
    };
    return list;
  }
};

template <class Value>
struct ItemReflection<items::SystemTrayIcon, Value> {
  static std::span<const NamedInfo<PropertyInfo<items::SystemTrayIcon, Value>>> properties() {
    static const std::vector<NamedInfo<PropertyInfo<items::SystemTrayIcon, Value>>> list{
        {"icon", property_info<Value, &items::SystemTrayIcon::icon>()},
        {"tooltip", property_info<Value, &items::SystemTrayIcon::tooltip>()},
        {"title", property_info<Value, &items::SystemTrayIcon::title>()},
        {"visible", property_info<Value, &items::SystemTrayIcon::visible>()},
        {"color-scheme", property_info<Value, &items::SystemTrayIcon::color_scheme>()},
    };
    return list;
  }
  static std::span<const NamedInfo<CallbackInfo<items::SystemTrayIcon, Value>>> callbacks() {
    static const std::vector<NamedInfo<CallbackInfo<items::SystemTrayIcon, Value>>> list{
        {"clicked", callback_info<Value, &items::SystemTrayIcon::clicked>()},
    };
    return list;
  }
};

}  // namespace i_tarno_core::rtti
