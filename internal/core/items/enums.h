// The enumerations of the native items and run-time values, each with the language's name
// of the enumeration and the kebab-case names of its variants, in declaration order.
//
// The names are what the interpreter's enumeration values carry ("ColorScheme",
// "tab-navigation"); the first variant is every enumeration's default.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace i_tarno_core::items {

// Specialised for each enumeration below: `name` and `variants`.
template <class E>
struct EnumTraits;

// Satisfied only by enumerations with an `EnumTraits` specialisation. The primary template is
// declared but not defined, so for other types the functions below are rejected at the call, not
// inside their bodies.
template <class E>
concept NamedEnum = requires {
  EnumTraits<E>::name;
  EnumTraits<E>::variants;
};

// The view points at a string literal, so it stays valid for the whole program.
template <NamedEnum E>
std::string_view enum_variant_name(E value) {
  // Works by position: no enumeration here sets explicit values, so an enumerator's number is its
  // index in `variants`. `MenuItemRole::hide_others` is 6, and entry 6 is "hide-others".
  const auto& variants = EnumTraits<E>::variants;
  auto index = static_cast<std::size_t>(value);
  // A value cast from an out-of-range number gives an empty view. A negative one becomes a huge
  // index and fails the same test.
  return index < variants.size() ? variants[index] : std::string_view();
}

// The reverse lookup, an exact and case-sensitive match: "hide-others" gives index 6 and so
// `hide_others`, while "hide_others" gives nothing.
template <NamedEnum E>
std::optional<E> enum_from_variant_name(std::string_view name) {
  const auto& variants = EnumTraits<E>::variants;
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

// `#Name` turns the enumeration's identifier into its language name, so renaming the type changes
// the name too. The array size is deduced from the strings and is not compared with the
// enumerators. A string left out in the middle would shift every later name by one, so edit both
// lists together and in the same order.
#define TARNO_NAMED_ENUM(Name, ...)                                                            \
  template <>                                                                                  \
  struct EnumTraits<Name> {                                                                    \
    static constexpr std::string_view name = #Name;                                            \
    static constexpr auto variants = std::to_array<std::string_view>({__VA_ARGS__});           \
  }

// `ColorScheme{}` is `unknown`, because value-initialising gives 0, the first enumerator.
// Reordering an enumeration therefore changes its default as well as its numbers.
enum class ColorScheme { unknown, dark, light };
TARNO_NAMED_ENUM(ColorScheme, "unknown", "dark", "light");
enum class MenuItemRole { none, about, preferences, quit, services, hide, hide_others, show_all };
TARNO_NAMED_ENUM(MenuItemRole, "none", "about", "preferences", "quit", "services", "hide", "hide-others",
                 "show-all");
enum class DragAction { none, copy, move, link };
TARNO_NAMED_ENUM(DragAction, "none", "copy", "move", "link");
// With `reject` first, a value-initialised result counts as not accepted.
enum class EventResult { reject, accept };
TARNO_NAMED_ENUM(EventResult, "reject", "accept");
enum class FocusReason { programmatic, tab_navigation, pointer_click, popup_activation, window_activation };
TARNO_NAMED_ENUM(FocusReason, "programmatic", "tab-navigation", "pointer-click", "popup-activation",
                 "window-activation");
enum class PointerEventButton { other, left, right, middle, back, forward };
TARNO_NAMED_ENUM(PointerEventButton, "other", "left", "right", "middle", "back", "forward");
enum class PointerEventKind { cancel, down, up, move };
TARNO_NAMED_ENUM(PointerEventKind, "cancel", "down", "up", "move");
enum class InputType { text, password, number, decimal, search };
TARNO_NAMED_ENUM(InputType, "text", "password", "number", "decimal", "search");
enum class CapitalizationMode { none, sentences, words, characters };
TARNO_NAMED_ENUM(CapitalizationMode, "none", "sentences", "words", "characters");
enum class TextWrap { no_wrap, word_wrap, char_wrap };
TARNO_NAMED_ENUM(TextWrap, "no-wrap", "word-wrap", "char-wrap");
// `start` and `left` are separate variants, 0 and 2, and the default is `start`.
enum class TextHorizontalAlignment { start, end, left, center, right };
TARNO_NAMED_ENUM(TextHorizontalAlignment, "start", "end", "left", "center", "right");
enum class TextVerticalAlignment { top, center, bottom };
TARNO_NAMED_ENUM(TextVerticalAlignment, "top", "center", "bottom");
enum class TextOverflow { clip, elide };
TARNO_NAMED_ENUM(TextOverflow, "clip", "elide");
enum class TextStrokeStyle { outside, center };
TARNO_NAMED_ENUM(TextStrokeStyle, "outside", "center");
enum class ImageFit { fill, contain, cover, preserve };
TARNO_NAMED_ENUM(ImageFit, "fill", "contain", "cover", "preserve");
enum class ImageTiling { none, repeat, round };
TARNO_NAMED_ENUM(ImageTiling, "none", "repeat", "round");
// `center` is 0 here but 3 in `TextHorizontalAlignment` and 1 in `TextVerticalAlignment`, so
// convert between alignments by enumerator, never by number.
enum class ImageHorizontalAlignment { center, left, right };
TARNO_NAMED_ENUM(ImageHorizontalAlignment, "center", "left", "right");
enum class ImageVerticalAlignment { center, top, bottom };
TARNO_NAMED_ENUM(ImageVerticalAlignment, "center", "top", "bottom");
enum class ImageRendering { smooth, pixelated };
TARNO_NAMED_ENUM(ImageRendering, "smooth", "pixelated");
enum class LineCap { butt, round, square };
TARNO_NAMED_ENUM(LineCap, "butt", "round", "square");
enum class LineJoin { miter, round, bevel };
TARNO_NAMED_ENUM(LineJoin, "miter", "round", "bevel");
enum class FillRule { nonzero, evenodd };
TARNO_NAMED_ENUM(FillRule, "nonzero", "evenodd");

enum class Orientation { horizontal, vertical };
TARNO_NAMED_ENUM(Orientation, "horizontal", "vertical");
// `switch_` has a trailing underscore because `switch` is a C++ keyword; its language name below
// is plain "switch".
enum class AccessibleRole {
  none, button, checkbox, combobox, groupbox, image, list, slider, spinbox, tab, tab_list, tab_panel, text,
  table, tree, progress_indicator, text_input, switch_, list_item, radio_button, radio_group, window_title_bar,
  banner, complementary, content_info, form, main, navigation, region, search
};
// The strings break across lines at other places than the enumerators, so compare the two lists by
// position: `switch_` and "switch" are both number 17.
TARNO_NAMED_ENUM(AccessibleRole, "none", "button", "checkbox", "combobox", "groupbox", "image", "list", "slider",
                 "spinbox", "tab", "tab-list", "tab-panel", "text", "table", "tree", "progress-indicator",
                 "text-input", "switch", "list-item", "radio-button", "radio-group", "window-title-bar", "banner",
                 "complementary", "content-info", "form", "main", "navigation", "region", "search");
// There is no `none` here: a value-initialised property is `checkable`, so absence has to be
// expressed outside the enumeration.
enum class AccessibleTextProperty {
  checkable, checked, delegate_focus, description, enabled, expandable, expanded, id, item_count, item_index,
  item_selectable, item_selected, label, live_region, orientation, placeholder_text, read_only, value,
  value_maximum, value_minimum, value_step
};
TARNO_NAMED_ENUM(AccessibleTextProperty, "checkable", "checked", "delegate-focus", "description", "enabled",
                 "expandable", "expanded", "id", "item-count", "item-index", "item-selectable", "item-selected",
                 "label", "live-region", "orientation", "placeholder-text", "read-only", "value", "value-maximum",
                 "value-minimum", "value-step");

#undef TARNO_NAMED_ENUM

// The text-input hints of the language's structure of that name.
struct InputMethodHints {
  // Differs from the enumeration's own default: `CapitalizationMode{}` is `none`, while fresh
  // hints start with `sentences`.
  CapitalizationMode capitalization = CapitalizationMode::sentences;
  bool auto_correct = true;
  bool auto_complete = true;
  // Compares all members, so a field added later takes part without a change here; C++20 derives
  // `!=` from it.
  friend bool operator==(const InputMethodHints&, const InputMethodHints&) = default;
};

}  // namespace i_tarno_core::items
