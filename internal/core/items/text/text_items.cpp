/*
 * Measures and draws the simple, complex and styled text items and lets a styled text be selected,
 * copied and searched for links under the pointer. Each item type has a table of functions, and a
 * source object wraps the item so that shared layout and drawing code can read any of them.
 * Pointer events on a styled text turn a position into a byte offset, bring it into the text's
 * range and store it as anchor or cursor; press_mode remembers a drag between events. Offsets
 * count the paragraphs as joined by one byte each, and copying relies on the same count.
 */
#include "core/items/text/text_items.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/input/keys.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_tree/item_window.h"
#include "core/items/input_items/input_items.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_item_support.h"
#include "core/items/text/text_segments.h"
#include "core/items/window_item.h"

namespace i_tarno_core::items {

namespace {

using item_tree::ItemRc;
using window::WindowAdapterRc;

// One instance per item type fills the layout_info entry of that type's table. Source wraps the
// item and hands its properties to the shared text_layout_info.
template <class Item, class Source>
layout::LayoutInfo layout_of(item_tree::ItemRef item, Orientation orientation, float cross_axis_constraint,
                             const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const Item& text = item.as<Item>();
  // Only the height follows the width. The width is placed by the layout that asks for the
  // horizontal information, so reading it there would make that layout depend on itself.
  const LogicalLength width = orientation == Orientation::vertical ? text.width.get() : LogicalLength{0};
  return text_layout_info(Source(text), self, adapter, orientation, cross_axis_constraint, width);
}

template <class Item, class Source>
RenderingDecision render_of(item_tree::ItemRef item, item_rendering::ItemRenderer& renderer,
                            const item_tree::ItemRc& self, LogicalSize size) {
  // Taken as non-const because the renderer is given the item's own cached_rendering_data.
  Item& text = item.as<Item>();
  renderer.draw_text(Source(text), self, size, text.cached_rendering_data);
  return RenderingDecision::draw_children;
}

MouseEventResult styled_input_event(item_tree::ItemRef item, const input::MouseEvent& event,
                                    const WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                                    MouseCursorInner& cursor) {
  return item.as<StyledTextItem>().input_event(event, adapter, self, cursor);
}

KeyEventResponse styled_key_event(item_tree::ItemRef item, const input::InternalKeyEvent& event,
                                  const WindowAdapterRc& adapter, const item_tree::ItemRc&) {
  return item.as<StyledTextItem>().key_event(event, adapter);
}

input::FocusEventResponse styled_focus_event(item_tree::ItemRef item, const input::FocusEvent& event,
                                             const WindowAdapterRc&, const item_tree::ItemRc&) {
  return item.as<StyledTextItem>().focus_event(event);
}

// Starts from the standard table and replaces the two entries that depend on the item type. It is
// constexpr so that the tables below can be constant-initialised and are ready before any dynamic
// initialisation runs.
template <class Item, class Source>
constexpr ItemVTable text_vtable(standard::Filter filter) {
  ItemVTable table = standard::vtable(standard::Layout::rigid, filter, standard::Bounds::geometry);
  table.layout_info = &layout_of<Item, Source>;
  table.render = &render_of<Item, Source>;
  return table;
}

}  // namespace

constinit const ItemVTable SimpleTextVTable =
    text_vtable<SimpleText, SimpleTextSource>(standard::Filter::children_only);
constinit const ItemVTable ComplexTextVTable =
    text_vtable<ComplexText, ComplexTextSource>(standard::Filter::children_only);
constinit const ItemVTable StyledTextItemVTable = [] {
  // Unlike the other two, a styled text answers pointer, key and focus events itself, so it uses
  // another filter and replaces those three entries as well.
  ItemVTable table = text_vtable<StyledTextItem, StyledTextSource>(standard::Filter::children_then_self);
  table.input_event = &styled_input_event;
  table.key_event = &styled_key_event;
  table.focus_event = &styled_focus_event;
  return table;
}();

const ItemVTable& SimpleText::static_vtable() { return SimpleTextVTable; }
const ItemVTable& ComplexText::static_vtable() { return ComplexTextVTable; }
const ItemVTable& StyledTextItem::static_vtable() { return StyledTextItemVTable; }

// A simple text has just a weight and a size of its own. The family is left unset, and letter
// spacing and italic are passed as zero and false.
graphics::RequestedFont SimpleTextSource::read_font_request(const item_tree::ItemRc& self) const {
  return WindowItem::resolved_font_request(self, {}, item_.font_weight.get(), item_.font_size.get(), LogicalLength{0},
                                           false);
}

graphics::RequestedFont ComplexTextSource::read_font_request(const item_tree::ItemRc& self) const {
  return WindowItem::resolved_font_request(self, item_.font_family.get(), item_.font_weight.get(),
                                           item_.font_size.get(), item_.letter_spacing.get(), item_.font_italic.get());
}

// No factor is reported for NaN, an infinite or a negative value, nor for exactly 1. So 1.5 and
// even 0 are passed on, while -1 gives nothing.
std::optional<float> ComplexTextSource::line_height_factor() const {
  const float factor = item_.line_height_factor.get();
  if (!std::isfinite(factor) || factor < 0 || factor == 1) return std::nullopt;
  return factor;
}

// Supplies the defaults for the whole text: family and size come from the item, while weight,
// letter spacing and italic are passed as 0, 0 and false.
graphics::RequestedFont StyledTextSource::read_font_request(const item_tree::ItemRc& self) const {
  return WindowItem::resolved_font_request(self, item_.default_font_family.get(), 0, item_.default_font_size.get(),
                                           LogicalLength{0}, false);
}

// The range is already ordered and not empty. The two colours are read only when something is
// selected.
std::optional<item_rendering::TextSelection> StyledTextSource::selection() const {
  const std::optional<std::pair<std::size_t, std::size_t>> range = item_.selection_range();
  if (!range) return std::nullopt;
  return item_rendering::TextSelection{{range->first, range->second},
                                       item_.selection_background_color.get(),
                                       item_.selection_foreground_color.get()};
}

// Answers for one axis at a time. Horizontally the minimum can be smaller than the preferred
// width; vertically both are the same height. Without a window nothing can be measured and the
// default information is returned.
layout::LayoutInfo text_layout_info(const item_rendering::RenderText& text, const item_tree::ItemRc& self,
                                    const WindowAdapterRc& adapter, Orientation orientation,
                                    float cross_axis_constraint, LogicalLength width) {
  layout::LayoutInfo info;
  if (!adapter) return info;
  item_rendering::RendererSealed& renderer = adapter->renderer();
  const TextWrap wrap = text.wrap();
  const TextOverflow overflow = text.overflow();
  if (orientation == Orientation::horizontal) {
    // The renderer may supply both widths at once for this combination. If it has none, the
    // general measurement below is used.
    if (wrap == TextWrap::word_wrap && overflow == TextOverflow::clip)
      if (std::optional<std::pair<float, float>> widths = renderer.text_content_widths(text, self)) {
        info.min = whole_pixels(widths->first);
        info.preferred = whole_pixels(widths->second);
        return info;
      }
    const float natural = renderer.text_size(item_rendering::TextForWidth(text), self, std::nullopt, wrap).width;
    info.preferred = whole_pixels(natural);
    // Text that may wrap can shrink to 0, text that may not needs its natural width. Eliding
    // replaces either value by the width of the ellipsis, unless the text is narrower. With a
    // natural width of 80.2 and an ellipsis of 9.5, unwrapped elided text prefers 81 and needs at
    // least 10.
    float min = wrap == TextWrap::no_wrap ? natural : 0;
    if (overflow == TextOverflow::elide) {
      const float ellipsis = renderer.char_size(text.font_request(self), std::nullopt, U'\u2026').width;
      // An ellipsis width that is not a number must not decide the minimum, so the natural width
      // is used.
      min = std::isnan(ellipsis) ? natural : std::min(natural, ellipsis);
    }
    info.min = whole_pixels(min);
    return info;
  }
  float height = 0;
  if (wrap != TextWrap::no_wrap) {
    // A negative constraint means that none was given: 300 measures the text at 300, while -1
    // measures it at the item's own width.
    const float available = cross_axis_constraint >= 0 ? cross_axis_constraint : width.value;
    height = renderer.text_size(text, self, available, wrap).height;
  } else {
    std::optional<float> line_height;
    // Held in a local variable because the pointer from get_if below points into it.
    const item_rendering::PlainOrStyledText content = text.text();
    // Plain text without a newline has a single line when it does not wrap, so the line height is
    // enough and the text need not be measured. Styled text and text with newlines take the full
    // measurement.
    if (const auto* plain = std::get_if<string::SharedString>(&content))
      if (plain->as_str().find('\n') == std::string_view::npos)
        line_height = renderer.text_line_height(text.font_request(self), text.line_height_factor());
    height = line_height ? *line_height : renderer.text_size(text, self, std::nullopt, TextWrap::no_wrap).height;
  }
  info.min = info.preferred = whole_pixels(height);
  return info;
}

// The item is tried as each type in turn to find its font. Without a window, or for an item of
// none of these types, the default metrics are returned.
item_rendering::FontMetrics text_item_font_metrics(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  if (!adapter) return {};
  std::optional<graphics::RequestedFont> font;
  if (auto simple = self.downcast<SimpleText>()) {
    font = SimpleTextSource(*simple).font_request(self);
  } else if (auto complex = self.downcast<ComplexText>()) {
    font = ComplexTextSource(*complex).font_request(self);
  } else if (auto input = self.downcast<TextInput>()) {
    font = input->font_request(self);
  }
  if (!font) return {};
  return adapter->renderer().font_metrics(*font);
}

// Each paragraph counts its bytes plus one separator, and the separator after the last is taken
// off again: paragraphs of 3 and 4 bytes give 4 + 5 - 1 = 8. The check for 0 keeps a text without
// paragraphs from wrapping below zero.
std::size_t plain_text_length(const styled_text::StyledText& text) {
  std::size_t length = 0;
  for (const i_tarno_common::StyledTextParagraph& paragraph : text.paragraphs) length += paragraph.text.size() + 1;
  return length == 0 ? 0 : length - 1;
}

// Brings a stored offset into the text as it is now. With paragraphs of 3 and 4 bytes, -5 gives 0,
// 4 is the start of the second paragraph, and 100 gives the length, 8.
std::size_t normalised_styled_offset(const styled_text::StyledText& text, std::int32_t offset) {
  if (offset <= 0) return 0;
  const auto wanted = static_cast<std::size_t>(offset);
  std::size_t start = 0;
  for (const i_tarno_common::StyledTextParagraph& paragraph : text.paragraphs) {
    const std::size_t end = start + paragraph.text.size();
    // The subtraction cannot wrap: the loop goes on only if wanted lies beyond end, so the next
    // start, end + 1, is at most wanted. An offset equal to end belongs to this paragraph, before
    // its separator.
    if (end >= wanted) return start + next_character_start(paragraph.text, wanted - start);
    start = end + 1;
  }
  return plain_text_length(text);
}

// Gives the selection in ascending order, whichever way it was made, or nothing when it is empty.
std::optional<std::pair<std::size_t, std::size_t>> StyledTextItem::selection_range() const {
  const std::int32_t anchor = selection_anchor.get(), cursor = selection_cursor.get();
  if (anchor == cursor) return std::nullopt;
  const styled_text::StyledText current = text.get();
  const std::size_t a = normalised_styled_offset(current, anchor), c = normalised_styled_offset(current, cursor);
  // Different stored offsets can meet once normalised: 50 and 100 in a text of 8 bytes both become
  // 8, which selects nothing.
  if (a == c) return std::nullopt;
  return std::pair{std::min(a, c), std::max(a, c)};
}

void StyledTextItem::select_all() {
  selection_anchor.set(0);
  selection_cursor.set(as_offset(plain_text_length(text.get())));
}

// The cursor stays where it is and the anchor joins it, which makes the range empty.
void StyledTextItem::clear_selection() { selection_anchor.set(selection_cursor.get()); }

// Both ends are normalised against one reading of the text before they are stored, so values from
// outside may lie beyond it.
void StyledTextItem::set_selection_offsets(std::int32_t anchor, std::int32_t cursor) {
  const styled_text::StyledText current = text.get();
  selection_anchor.set(as_offset(normalised_styled_offset(current, anchor)));
  selection_cursor.set(as_offset(normalised_styled_offset(current, cursor)));
}

// With nothing selected, or without a context, it returns early and the clipboard keeps its
// content.
void StyledTextItem::copy_clipboard(const WindowAdapterRc& adapter, context::ClipboardKind kind) const {
  const std::optional<std::pair<std::size_t, std::size_t>> range = selection_range();
  if (!range) return;
  const context::TarnoContext* context = context_of(adapter);
  if (context == nullptr) return;
  // The range indexes this string, so it must join paragraphs with one byte each, as
  // plain_text_length counts them. The named variable also keeps the bytes alive for the view
  // below.
  const std::string plain = styled_text::get_raw_text(text.get());
  context->platform().set_clipboard_text(std::string_view(plain).substr(range->first, range->second - range->first),
                                         kind);
}

std::optional<std::string> StyledTextItem::link_at(LogicalPosition position, const WindowAdapterRc& adapter,
                                                   const item_tree::ItemRc& self) const {
  if (!adapter) return std::nullopt;
  return adapter->renderer().styled_text_link_at(*this, self, position, adapter);
}

std::optional<std::size_t> StyledTextItem::offset_at(LogicalPosition position, const WindowAdapterRc& adapter,
                                                     const item_tree::ItemRc& self) const {
  if (!adapter) return std::nullopt;
  return adapter->renderer().styled_text_byte_offset_at(*this, self, position, adapter);
}

// Handles links when no selection takes the event: it shows the pointer cursor over a link and
// calls link_clicked on a left release. Moves, presses and releases count as accepted even away
// from a link, where the cursor shape is left alone.
MouseEventResult StyledTextItem::link_handling(const input::MouseEvent& event, const WindowAdapterRc& adapter,
                                               const item_tree::ItemRc& self, MouseCursorInner& cursor) {
  const bool released_left =
      event.kind == input::MouseEventKind::released && event.button == PointerEventButton::left;
  if (event.kind != input::MouseEventKind::moved && event.kind != input::MouseEventKind::pressed &&
      event.kind != input::MouseEventKind::released)
    return MouseEventResult::ignored;
  const std::optional<std::string> link = link_at(event.position, adapter, self);
  if (link) cursor = MouseCursorInner::of_name(pointer_cursor);
  if (released_left && link) link_clicked.call(string::SharedString(*link));
  return MouseEventResult::accepted;
}

// Handles selection first and leaves the rest to link_handling: each break out of the switch ends
// there. Grabbing the pointer on a press keeps the drag going until the release.
MouseEventResult StyledTextItem::input_event(const input::MouseEvent& event, const WindowAdapterRc& adapter,
                                             const item_tree::ItemRc& self, MouseCursorInner& cursor) {
  // The test of the adapter comes before its use here and also covers the code below, which
  // dereferences it without asking again.
  const bool selecting = selectable.get() && adapter &&
                         adapter->renderer().text_has_rich_text_layout(StyledTextSource(*this), self);
  if (!selecting) {
    // If the text stops being selectable during a drag, the drag is dropped and does not resume
    // later.
    press_mode = 0;
    return link_handling(event, adapter, self, cursor);
  }
  auto cursor_over_link = [&] {
    const bool over_link = link_at(event.position, adapter, self).has_value();
    cursor = MouseCursorInner::of_name(over_link ? pointer_cursor : text_cursor);
  };
  // Read once, so that every offset of this event is normalised against the same text.
  const styled_text::StyledText current = text.get();
  const bool left = event.button == PointerEventButton::left;
  switch (event.kind) {
    case input::MouseEventKind::pressed: {
      if (!left) break;
      const std::optional<std::size_t> hit = offset_at(event.position, adapter, self);
      if (!hit) break;
      const std::size_t offset = normalised_styled_offset(current, as_offset(*hit));
      // A click count of 0 gives unit 1, 1 gives 2, 2 gives 3, and 3 starts again at 1. Adding one
      // leaves 0 free in press_mode to mean that no drag is running.
      const auto unit = static_cast<SelectionUnit>(event.click_count % 3 + 1);
      press_mode = static_cast<std::uint8_t>(unit);
      cursor_over_link();
      item_tree::window_of(*adapter).set_focus_item(self, true, FocusReason::pointer_click);
      // Shift extends from the stored anchor, which is normalised again because the text may have
      // changed since. Otherwise the selection starts at the pressed offset.
      const std::size_t anchor =
          current_modifiers(self).shift ? normalised_styled_offset(current, selection_anchor.get()) : offset;
      const ByteRange selected = selection_by_unit(
          {current.paragraphs.begin(), current.paragraphs.end()}, anchor, offset, unit);
      selection_anchor.set(as_offset(selected.first));
      selection_cursor.set(as_offset(selected.second));
      return MouseEventResult::grab_pointer;
    }
    case input::MouseEventKind::released: {
      if (!left) break;
      cursor_over_link();
      // The drag ends here whichever way the release is handled, yet its unit is still needed for
      // the check below.
      const std::uint8_t mode = std::exchange(press_mode, 0);
      // A click that did not drag still follows a link.
      if (mode == static_cast<std::uint8_t>(SelectionUnit::character) && !selection_range()) break;
      copy_clipboard(adapter, context::ClipboardKind::SelectionClipboard);
      return MouseEventResult::accepted;
    }
    case input::MouseEventKind::moved: {
      // Without a drag the move only updates the cursor shape.
      if (press_mode == 0) {
        cursor_over_link();
        return MouseEventResult::accepted;
      }
      cursor = MouseCursorInner::of_name(text_cursor);
      const std::optional<std::size_t> hit = offset_at(event.position, adapter, self);
      // With no offset for this position the selection stays as it was, but the pointer remains
      // grabbed so that the drag can continue.
      if (!hit) return MouseEventResult::grab_pointer;
      const ByteRange selected = selection_by_unit(
          {current.paragraphs.begin(), current.paragraphs.end()},
          normalised_styled_offset(current, selection_anchor.get()),
          normalised_styled_offset(current, as_offset(*hit)), static_cast<SelectionUnit>(press_mode));
      selection_anchor.set(as_offset(selected.first));
      selection_cursor.set(as_offset(selected.second));
      return MouseEventResult::grab_pointer;
    }
    case input::MouseEventKind::exit:
      press_mode = 0;
      return MouseEventResult::ignored;
    default:
      break;
  }
  return link_handling(event, adapter, self, cursor);
}

// Answers select all and copy, and only on a press. A combination that is no shortcut gives an
// empty optional, which equals neither, so the event is ignored.
KeyEventResponse StyledTextItem::key_event(const input::InternalKeyEvent& event, const WindowAdapterRc& adapter) {
  if (!selectable.get() || event.kind != input::KeyEventKind::press) return KeyEventResponse::ignored;
  const std::optional<input::CommonShortcut> shortcut =
      input::common_shortcut(event.event.text.as_str(), event.event.modifiers);
  if (shortcut == input::CommonShortcut::SelectAll) {
    select_all();
    return KeyEventResponse::accepted;
  }
  if (shortcut == input::CommonShortcut::Copy) {
    copy_clipboard(adapter, context::ClipboardKind::DefaultClipboard);
    return KeyEventResponse::accepted;
  }
  return KeyEventResponse::ignored;
}

input::FocusEventResponse StyledTextItem::focus_event(const input::FocusEvent& event) {
  switch (event.kind) {
    case input::FocusEventKind::focus_out:
      // Follows the same rule as collapses_selection for the text input: a popup or a window
      // change keeps the selection, the other reasons clear it.
      switch (event.reason) {
        case FocusReason::programmatic:
        case FocusReason::tab_navigation:
        case FocusReason::pointer_click:
          clear_selection();
          break;
        case FocusReason::popup_activation:
        case FocusReason::window_activation:
          break;
      }
      return input::FocusEventResponse::accepted;
    case input::FocusEventKind::focus_in:
      // A styled text never takes the focus from the Tab key.
      if (!selectable.get() || event.reason == FocusReason::tab_navigation) return input::FocusEventResponse::ignored;
      return input::FocusEventResponse::accepted;
  }
  return input::FocusEventResponse::ignored;
}

}  // namespace i_tarno_core::items
