/*
 * Edits, navigates and measures a text field whose text, cursor and selection anchor are
 * properties that outside code may also set. Cursor and anchor are raw byte offsets, brought to
 * valid positions when read. The field's own edits go through `set_text_internal`, which notes the
 * text so that the deferred tracker can tell them from foreign changes; a foreign change drops the
 * undo history and realigns both offsets. Moves compute a target first, then set the anchor and
 * last the cursor, whose setter notifies, scrolls and updates the input method. Layout and the
 * input method get a mask in place of a password.
 */
#include "core/items/text/text_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/utf8.h"
#include "core/builtins/string_functions.h"
#include "core/context/operating_system.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_tree/item_window.h"
#include "core/items/text/text_item_support.h"
#include "core/items/text/text_segments.h"
#include "core/items/window_item.h"

namespace i_tarno_core::items {

namespace {

using item_tree::ItemRc;
using window::WindowAdapterRc;

// `text` with each line end a space: a CR LF pair, CR, LF, NEL, the vertical tab, the form
// feed and the line and paragraph separators all break a line where the text is laid out,
// and a single-line input shows one line.
std::string on_one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The CR of a pair is dropped and its LF adds the space, so "a\r\nb" becomes "a b" with one
    // space, not two.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // `substr` cuts off at the end of the text, so a sequence truncated there just fails to
      // match.
      line += ' ';
    } else if (text.substr(i, 2) == "\xC2\x85") {
      line += ' ';
      // Skips the second byte of the sequence; the loop steps over the first. The three-byte
      // separators below skip two.
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      line += ' ';
      i += 2;
    } else {
      line += c;
    }
  }
  return line;
}

void init_text_input(item_tree::ItemRef item, const item_tree::ItemRc& self) { item.as<TextInput>().init(self); }

void deinit_text_input(item_tree::ItemRef item, const WindowAdapterRc& adapter) {
  item.as<TextInput>().deinit(adapter);
}

input::FocusEventResponse text_input_focus_event(item_tree::ItemRef item, const input::FocusEvent& event,
                                                 const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  return item.as<TextInput>().focus_event(event, adapter, self);
}

KeyEventResponse text_input_key_event(item_tree::ItemRef item, const input::InternalKeyEvent& event,
                                      const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  return item.as<TextInput>().key_event(event, adapter, self);
}

MouseEventResult text_input_input_event(item_tree::ItemRef item, const input::MouseEvent& event,
                                        const WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                                        MouseCursorInner& cursor) {
  return item.as<TextInput>().input_event(event, adapter, self, cursor);
}

layout::LayoutInfo text_input_layout_info(item_tree::ItemRef item, Orientation orientation, float cross_axis_constraint,
                                          const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const TextInput& input = item.as<TextInput>();
  layout::LayoutInfo info;
  // Without an adapter there is no renderer to measure with, and the default info is returned.
  if (!adapter) return info;
  item_rendering::RendererSealed& renderer = adapter->renderer();
  const TextInputText source(input);
  const TextWrap wrap = input.wrap.get();
  if (orientation == Orientation::horizontal) {
    const float width = renderer.text_size(source, self, std::nullopt, wrap).width;
    info.preferred = whole_pixels(width);
    // Unwrapped text cannot get narrower than its line; wrapped text may shrink to nothing.
    info.min = wrap == TextWrap::no_wrap ? info.preferred : 0;
    return info;
  }
  float height = 0;
  if (wrap != TextWrap::no_wrap) {
    // A negative constraint means that no width was given; the input's current width then decides
    // where lines wrap.
    const float max_width = cross_axis_constraint >= 0 ? cross_axis_constraint : input.width.get().value;
    height = renderer.text_size(source, self, max_width, wrap).height;
  } else {
    // `TextInputText::text` returns a plain string in both of its branches, so this `get` cannot
    // throw; a styled result there would break it.
    const string::SharedString shown = std::get<string::SharedString>(source.text());
    std::optional<float> line_height;
    // Text without '\n' takes the height of one line, which needs no measuring of the text. Text
    // with '\n', or a renderer that gives no line height, is measured in full.
    if (shown.as_str().find('\n') == std::string_view::npos)
      line_height = renderer.text_line_height(input.font_request(self), input.effective_line_height_factor());
    height = line_height ? *line_height : renderer.text_size(source, self, std::nullopt, wrap).height;
  }
  // The height is what the text needs, so the input does not shrink below it.
  info.min = info.preferred = whole_pixels(height);
  return info;
}

// The text the input method is given: never a password input's secret.
string::SharedString text_for_input_method(const TextInput& input, const string::SharedString& text) {
  // Read untracked, so a caller such as the rendering does not come to depend on the input type
  // through this helper.
  return input.input_type.get_untracked() == InputType::password ? masked_text(text.as_str()) : text;
}

RenderingDecision render_text_input(item_tree::ItemRef item, item_rendering::ItemRenderer& renderer,
                                    const item_tree::ItemRc& self, LogicalSize size) {
  TextInput& input = item.as<TextInput>();
  // Typing changes the text without moving the input; the input method hears of it here.
  if (input.has_focus.get_untracked()) {
    item_tree::ItemWindow& window = renderer.window();
    if (WindowAdapterRc adapter = window.window_adapter()) {
      // `ime_properties` stores the text it reports in the window, so this comparison sends one
      // request for each change and not one for each frame.
      const string::SharedString shown = text_for_input_method(input, input.text.get_untracked());
      if (shown != window.input_method_text())
        if (window::WindowAdapterInternal* internal = adapter->internal())
          internal->input_method_request(window::ImeUpdate{input.ime_properties(adapter, self)});
    }
  }
  renderer.draw_text_input(TextInputText(input), self, size);
  return RenderingDecision::draw_children;
}

std::size_t normalised_offset(std::int32_t raw, std::string_view text) {
  // The property may hold any number. Zero and negatives mean the start; the test also keeps a
  // negative from turning into a huge unsigned offset.
  if (raw <= 0) return 0;
  return next_character_start(text, static_cast<std::size_t>(raw));
}

// Replaces `removed` bytes at `at`: "hello" with at 1, removed 3 and inserted "ey" gives "heyo".
// The range must lie within `text`, as both the size computation and the last `substr` rely on it.
std::string spliced(std::string_view text, std::size_t at, std::size_t removed, std::string_view inserted) {
  std::string result;
  result.reserve(text.size() - removed + inserted.size());
  result.append(text.substr(0, at));
  result.append(inserted);
  result.append(text.substr(at + removed));
  return result;
}

}  // namespace

// The blinker runs on the platform's timers: without a platform the cursor does not blink.
void bind_cursor_blinker(TextInput& input, const WindowAdapterRc& adapter) {
  if (!adapter) return;
  item_tree::ItemWindow& window = item_tree::window_of(*adapter);
  // Without a context `cursor_visible` keeps the value it has.
  if (window.try_context() != nullptr) window.set_cursor_blink_binding(input.cursor_visible);
}

namespace {

// The platforms whose cursor takes the selection colour.
bool cursor_in_selection_colour(context::OperatingSystemType type) {
  return context::is_apple(type) || type == context::OperatingSystemType::Android;
}

}  // namespace

constinit const ItemVTable TextInputVTable = [] {
  // Children see events before the input does, and what they leave reaches `input_event`.
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_then_self,
                                      standard::Bounds::geometry);
  table.init = &init_text_input;
  table.deinit = &deinit_text_input;
  table.layout_info = &text_input_layout_info;
  table.input_event = &text_input_input_event;
  table.focus_event = &text_input_focus_event;
  table.key_event = &text_input_key_event;
  table.render = &render_text_input;
  return table;
}();

const ItemVTable& TextInput::static_vtable() { return TextInputVTable; }

// Brings any number to a place where a cursor may stand: negatives go to 0, offsets past the end
// to the end, and one inside a grapheme to the next boundary. In "e" followed by a two-byte
// combining accent, offset 1 starts a character but splits the grapheme, so the result is 3.
std::size_t safe_grapheme_boundary_offset(std::int32_t offset, std::string_view text) {
  if (offset <= 0) return 0;
  const auto position = static_cast<std::size_t>(offset);
  if (position >= text.size()) return text.size();
  const std::size_t start = next_character_start(text, position);
  if (is_grapheme_boundary(text, start)) return start;
  return next_grapheme_boundary(text, start);
}

// Turns an offset in the real text into one in the masked text. Bytes of the form 10xxxxxx
// continue a character and are not counted: in "né", offset 3 covers two characters and gives
// twice the mask's byte length.
std::size_t masked_offset(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t characters = 0;
  for (std::size_t i = 0; i < offset; ++i) characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return characters * password_mask_character.size();
}

// Counts characters by the same test as `masked_offset`; the two must agree, or offsets into the
// mask would miss its characters.
string::SharedString masked_text(std::string_view text) {
  std::string masked;
  masked.reserve(masked_offset(text, text.size()));
  for (char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) masked.append(password_mask_character);
  return string::SharedString(masked);
}

void TextInput::init(const item_tree::ItemRc& self) {
  // Noted before the tracker is armed, so its first run finds the text unchanged unless someone
  // has set it since.
  last_seen_text_ = text.get_untracked();
  // The handler also runs after the field's own edits; `align_to_text` recognises those and leaves
  // them alone. The item is held weakly, so a pending run does nothing once it is gone.
  text_change_tracker_.init<string::SharedString>(
      self.downgrade(),
      [](const item_tree::ItemWeak& weak) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        TextInput* input = item ? item->downcast<TextInput>().get() : nullptr;
        return input != nullptr ? input->text.get() : string::SharedString();
      },
      [](const item_tree::ItemWeak& weak, const string::SharedString& new_text) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (TextInput* input = item ? item->downcast<TextInput>().get() : nullptr)
          input->align_to_text(new_text, *item);
      },
      properties::ChangeTrackerMode::deferred);
}

void TextInput::deinit(const WindowAdapterRc& adapter) {
  // Just a focused input clears the window's flag; otherwise, removing any other input would end
  // the text focus of the one that has it.
  if (adapter && has_focus.get_untracked()) item_tree::window_of(*adapter).set_text_input_focused(false);
}

// Takes the text from the caller, so that the offset fits the very copy the caller goes on to cut
// up.
std::size_t TextInput::cursor_position(std::string_view current) const {
  return normalised_offset(cursor_position_byte_offset.get(), current);
}

std::size_t TextInput::anchor_position(std::string_view current) const {
  return normalised_offset(anchor_position_byte_offset.get(), current);
}

std::pair<std::size_t, std::size_t> TextInput::selection_anchor_and_cursor() const {
  const string::SharedString current = text.get();
  const std::size_t cursor = cursor_position(current.as_str()), anchor = anchor_position(current.as_str());
  // The pair is sorted and does not tell which end is the cursor: anchor 7 and cursor 2 give {2,
  // 7}. Equal values mean that nothing is selected.
  return {std::min(cursor, anchor), std::max(cursor, anchor)};
}

graphics::RequestedFont TextInput::font_request(const item_tree::ItemRc& self) const {
  return WindowItem::resolved_font_request(self, font_family.get(), font_weight.get(), font_size.get(),
                                           letter_spacing.get(), font_italic.get());
}

std::optional<float> TextInput::effective_line_height_factor() const {
  const float factor = line_height_factor.get();
  // These factors, with NaN and infinity, count as no override, and the font's own line height
  // applies. Zero is passed on as it is.
  if (!std::isfinite(factor) || factor < 0 || factor == 1) return std::nullopt;
  return factor;
}

LogicalRect TextInput::cursor_rect(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) const {
  if (!adapter) return {};
  const string::SharedString current = text.get();
  return adapter->renderer().text_input_cursor_rect_for_byte_offset(*this, self, cursor_position(current.as_str()),
                                                                    cursor_affinity);
}

void TextInput::set_cursor_position_with_affinity(std::int32_t position, std::uint8_t affinity, bool reset_preferred_x,
                                                  NotifyMode notify, const WindowAdapterRc& adapter,
                                                  const item_tree::ItemRc& self) {
  cursor_position_byte_offset.set(position);
  cursor_affinity = affinity;
  // A negative position is stored as it is, but it cannot be converted to a byte offset, so
  // nothing is located or notified.
  if (position < 0) return;
  // Stays zero without an adapter, which also resets `preferred_x` to 0 below.
  LogicalRect rect;
  if (adapter)
    rect = adapter->renderer().text_input_cursor_rect_for_byte_offset(*this, self, static_cast<std::size_t>(position),
                                                                      affinity);
  // Vertical moves aim for this x. They pass false here, so that crossing a short line does not
  // lose the column they started from.
  if (reset_preferred_x) preferred_x = rect.x;
  // Silent calls are steps of a larger operation that notifies once at its end.
  if (notify == NotifyMode::silent) return;
  cursor_position_changed.call(LogicalPosition{rect.x, rect.y});
  if (!has_focus.get()) return;
  const LogicalRect geometry = self.geometry();
  // The cursor rectangle is relative to the item, so its position in the parent is added before
  // scrolling.
  self.try_scroll_rect_into_visible({rect.x + geometry.x, rect.y + geometry.y, rect.width, rect.height}, false);
  // A read-only input takes no text, so the input method is not told of its cursor.
  if (read_only.get() || !adapter) return;
  if (window::WindowAdapterInternal* internal = adapter->internal())
    internal->input_method_request(window::ImeUpdate{ime_properties(adapter, self)});
}

// Computes where a move would lead and changes nothing; `move_cursor` applies the result. No value
// means that the move is not possible.
std::optional<TextInput::MoveTarget> TextInput::move_target(CursorMove move, SelectionMode mode,
                                                            const WindowAdapterRc& adapter,
                                                            const item_tree::ItemRc& self) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  const std::size_t cursor = cursor_position(view);
  const auto [start, end] = selection_anchor_and_cursor();
  // Leaving a selection with a single step goes to its edge and no further: with 1..3 selected in
  // "abcd", next gives 3 and previous gives 1. Just the two grapheme moves use this; the others
  // start from the cursor.
  const bool collapse_selection = mode == SelectionMode::collapse && start != end;

  auto line_height = [&] {
    if (!adapter) return 0.f;
    return adapter->renderer().char_size(font_request(self), effective_line_height_factor(), U' ').height;
  };
  auto offset_at = [&](float x, float y, bool keeps_x) -> MoveTarget {
    // With no renderer to ask, the cursor keeps its place.
    if (!adapter) return {cursor, cursor_affinity, keeps_x};
    const item_rendering::ByteOffsetWithAffinity found =
        adapter->renderer().text_input_byte_offset_for_position(*this, self, LogicalPosition{x, y});
    // The clamp keeps the offset usable on `text`, whatever the renderer reports.
    return {std::min(found.offset, view.size()), found.affinity, keeps_x};
  };
  // Vertical moves start from the middle of the line, so that one line height lands in the middle
  // of the next line and not on an edge. With lines of height 20 and the cursor at y 40, the
  // middle is 50 and one line down is 70.
  auto cursor_middle = [&] {
    const LogicalRect rect = cursor_rect(adapter, self);
    return rect.y + rect.height / 2;
  };
  auto page = [&](float direction) -> std::optional<MoveTarget> {
    // One line less than the page, so a line stays in view as a landmark: a page of 200 with lines
    // of 20 moves by 180.
    const float distance = page_height.get().value - line_height();
    // Written as a negation so that NaN is refused along with zero and negative distances.
    if (!(distance > 0)) return std::nullopt;
    return offset_at(preferred_x, cursor_middle() + direction * distance, true);
  };

  switch (move) {
    case CursorMove::next_grapheme:
      return MoveTarget{collapse_selection ? end : next_grapheme_boundary(view, cursor)};
    case CursorMove::previous_grapheme:
      return MoveTarget{collapse_selection ? start : previous_grapheme_boundary(view, cursor)};
    case CursorMove::next_word_end:
      // The search starts one byte past the cursor, so the boundary the cursor stands on does not
      // hold it back.
      return MoveTarget{next_word_boundary(view, cursor + 1)};
    case CursorMove::previous_word_start: {
      // Looks for a word that starts strictly before the cursor; the last match wins. In "foo
      // bar", cursor 6 gives 4. From 4 the limit is 3, so "bar" no longer counts and the cursor
      // moves on backwards. Without a match the result is 0.
      const std::size_t limit = cursor == 0 ? 0 : cursor - 1;
      std::size_t found = 0;
      for (const ByteRange& word : text_words(view))
        if (word.first <= limit) found = word.first;
      return MoveTarget{found};
    }
    case CursorMove::line_down:
      // Uses the remembered x and asks to keep it, so going down through a short line and on to a
      // long one returns to the first column.
      return offset_at(preferred_x, cursor_middle() + line_height(), true);
    case CursorMove::line_up:
      return offset_at(preferred_x, cursor_middle() - line_height(), true);
    case CursorMove::previous_code_point:
      return MoveTarget{cursor < 2 ? 0 : previous_character_start(view, cursor - 1)};
    case CursorMove::line_start:
      // Asks the renderer for the place at x 0 of the cursor's visual line, so a wrapped line
      // counts as a line of its own. The affinity returned keeps the cursor on that line where one
      // offset belongs to two.
      return offset_at(0, cursor_middle(), false);
    case CursorMove::line_end:
      return offset_at(std::numeric_limits<float>::max(), cursor_middle(), false);
    case CursorMove::paragraph_start: {
      // Starts one byte before the cursor, so that from the start of a paragraph it goes on to the
      // previous one. In "ab\ncd", cursor 5 gives 3 and cursor 3 gives 0.
      const std::size_t limit = std::min(cursor == 0 ? 0 : cursor - 1, view.size());
      for (std::size_t p = limit; p >= 1; --p)
        if (view[p - 1] == '\n') return MoveTarget{p};
      return MoveTarget{0};
    }
    case CursorMove::paragraph_end: {
      // Searches past the cursor for the same reason. In "ab\ncd", cursor 0 gives 2, just before
      // the newline, and cursor 2 gives 5, the end.
      const std::size_t newline = cursor + 1 >= view.size() ? std::string_view::npos : view.find('\n', cursor + 1);
      return MoveTarget{newline == std::string_view::npos ? view.size() : newline};
    }
    case CursorMove::text_start:
      return MoveTarget{0};
    case CursorMove::text_end:
      return MoveTarget{view.size()};
    case CursorMove::page_up:
      return page(-1);
    case CursorMove::page_down:
      return page(1);
  }
  return std::nullopt;
}

void TextInput::move_cursor(CursorMove move, SelectionMode mode, NotifyMode notify, const WindowAdapterRc& adapter,
                            const item_tree::ItemRc& self) {
  // With no text there is nowhere to go, and neither the offsets nor the callback are touched.
  if (text.get().as_str().empty()) return;
  const std::optional<MoveTarget> target = move_target(move, mode, adapter, self);
  if (!target) return;
  const std::int32_t position = as_offset(target->position);
  // The anchor moves before the cursor. Setting the cursor runs the changed callback, which would
  // otherwise still see a selection reaching back to the old anchor.
  if (mode == SelectionMode::collapse) anchor_position_byte_offset.set(position);
  set_cursor_position_with_affinity(position, target->affinity, !target->keeps_preferred_x, notify, adapter, self);
  bind_cursor_blinker(*this, adapter);
}

void TextInput::select_all(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  // The first step is silent, so a listener hears one change, when the whole text is selected.
  move_cursor(CursorMove::text_start, SelectionMode::collapse, NotifyMode::silent, adapter, self);
  move_cursor(CursorMove::text_end, SelectionMode::extend, NotifyMode::notify, adapter, self);
}

// Copies the raw offset, which leaves the cursor in place and calls no callback.
void TextInput::clear_selection() { anchor_position_byte_offset.set(cursor_position_byte_offset.get()); }

void TextInput::set_selection_offsets(const WindowAdapterRc& adapter, const item_tree::ItemRc& self, std::int32_t start,
                                      std::int32_t end) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  // `start` becomes the anchor and `end` the cursor, in either order: start 5 and end 2 select the
  // same range as 2 and 5, but leave the cursor at 2.
  anchor_position_byte_offset.set(as_offset(normalised_offset(start, view)));
  set_cursor_position_with_affinity(as_offset(normalised_offset(end, view)), 0, true, NotifyMode::notify, adapter,
                                    self);
  bind_cursor_blinker(*this, adapter);
}

void TextInput::select_word(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  const std::size_t anchor = anchor_position(view), cursor = cursor_position(view);
  const ByteRange anchor_word = word_at(view, anchor), cursor_word = word_at(view, cursor);
  // The selection grows outwards to whole words and keeps its direction. In "one two three",
  // anchor 5 and cursor 9 become 4 and 13; anchor 9 and cursor 5 become 13 and 4.
  const bool forward = anchor <= cursor;
  anchor_position_byte_offset.set(as_offset(forward ? anchor_word.first : anchor_word.second));
  set_cursor_position_with_affinity(as_offset(forward ? cursor_word.second : cursor_word.first), 0, true,
                                    NotifyMode::notify, adapter, self);
}

void TextInput::select_paragraph(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  auto paragraph_start = [&](std::size_t at) {
    // Goes back to the place after the nearest newline, or to 0. In "ab\ncd", position 4 gives 3.
    // Position 2, right before the newline, still belongs to the first paragraph and gives 0.
    for (std::size_t q = std::min(at, view.size()); q > 0; --q)
      if (view[q - 1] == '\n') return q;
    return std::size_t{0};
  };
  auto paragraph_end = [&](std::size_t at) {
    // The newline itself stays outside the selection.
    const std::size_t newline = view.find('\n', at);
    return newline == std::string_view::npos ? view.size() : newline;
  };
  const std::size_t anchor = anchor_position(view), cursor = cursor_position(view);
  const bool forward = anchor <= cursor;
  anchor_position_byte_offset.set(as_offset(forward ? paragraph_start(anchor) : paragraph_end(anchor)));
  set_cursor_position_with_affinity(as_offset(forward ? paragraph_end(cursor) : paragraph_start(cursor)), 0, true,
                                    NotifyMode::notify, adapter, self);
}

void TextInput::insert(std::string_view inserted, const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  // Inserting nothing also leaves the selection alone, where `insert_at_selection` would delete
  // it.
  if (inserted.empty()) return;
  if (!single_line.get()) {
    insert_at_selection(inserted, adapter, self);
    return;
  }
  insert_at_selection(on_one_line(inserted), adapter, self);
}

void TextInput::insert_at_selection(std::string_view inserted, const WindowAdapterRc& adapter,
                                    const item_tree::ItemRc& self) {
  const string::SharedString before = text.get();
  // Taken before `delete_selection` moves both offsets.
  const std::size_t saved_cursor = cursor_position(before.as_str());
  const std::size_t saved_anchor = anchor_position(before.as_str());
  // Silent, as the cursor change and `edited` are reported once, at the end of the insertion. The
  // removal still records its own undo entry, so replacing a selection takes two undo steps.
  delete_selection(adapter, self, NotifyMode::silent);
  // The selection is empty by now, so both values of the pair are the place to insert.
  const std::size_t at = selection_anchor_and_cursor().second;
  // Read again, because the deletion may have changed the text.
  const string::SharedString current = text.get();
  add_undo_item({at, string::SharedString(inserted), saved_cursor, saved_anchor, UndoKind::insert});
  set_text_internal(string::SharedString(spliced(current.as_str(), at, 0, inserted)));
  // Just behind the new text: two bytes inserted at 3 leave cursor and anchor at 5.
  const std::int32_t after = as_offset(at + inserted.size());
  anchor_position_byte_offset.set(after);
  set_cursor_position_with_affinity(after, 0, true, NotifyMode::notify, adapter, self);
  // Called last, so a handler finds text, cursor and history in agreement.
  edited.call();
}

void TextInput::delete_selection(const WindowAdapterRc& adapter, const item_tree::ItemRc& self, NotifyMode notify) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  if (view.empty()) return;
  const auto [start, end] = selection_anchor_and_cursor();
  // Without a selection there is no undo entry, no notification and no `edited`.
  if (start == end) return;
  const std::size_t saved_cursor = cursor_position(view), saved_anchor = anchor_position(view);
  // A copy of its own for the undo entry, taken with the offsets before the text is replaced.
  const string::SharedString removed(view.substr(start, end - start));
  set_text_internal(string::SharedString(spliced(view, start, end - start, {})));
  anchor_position_byte_offset.set(as_offset(start));
  add_undo_item({start, removed, saved_cursor, saved_anchor, UndoKind::remove});
  // A silent caller sets the cursor again and calls `edited` itself; here the offset is just
  // stored, without asking the renderer for a rectangle.
  if (notify == NotifyMode::silent) {
    cursor_position_byte_offset.set(as_offset(start));
    cursor_affinity = 0;
    return;
  }
  set_cursor_position_with_affinity(as_offset(start), 0, true, NotifyMode::notify, adapter, self);
  edited.call();
}

void TextInput::select_and_delete(CursorMove move, const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const auto [start, end] = selection_anchor_and_cursor();
  // An existing selection is what gets deleted, and `move` is ignored. Otherwise the move
  // stretches an empty selection from the cursor. If it leads nowhere, as at the edge of the text,
  // the selection stays empty and nothing is deleted.
  if (start == end) move_cursor(move, SelectionMode::extend, NotifyMode::silent, adapter, self);
  delete_selection(adapter, self, NotifyMode::notify);
}

void TextInput::add_undo_item(UndoItem item) {
  // Entries recorded before this edit were taken on another text.
  redo_stack_.clear();
  if (!undo_stack_.empty()) {
    UndoItem& last = undo_stack_.back();
    const std::string_view last_text = last.text.as_str(), item_text = item.text.as_str();
    // Joins removals that run backwards. In "abc", removing "c" at 2 and then "b" at 1 gives one
    // entry "bc" at 1. The older cursor and anchor stay, so undo returns to where the run began.
    // Deleting forwards repeats the same position, does not match and gives separate entries.
    if (last.kind == UndoKind::remove && item.kind == UndoKind::remove && item.pos + item_text.size() == last.pos) {
      last.pos = item.pos;
      last.text = string::SharedString(std::string(item_text) + std::string(last_text));
      return;
    }
    // Joins insertions that follow each other: "a" at 0 and "b" at 1 become "ab" at 0. A lone
    // newline never joins on either side, so undo stops at line ends.
    if (last.kind == UndoKind::insert && item.kind == UndoKind::insert && last.pos + last_text.size() == item.pos &&
        last_text != "\n" && item_text != "\n") {
      last.text = string::SharedString(std::string(last_text) + std::string(item_text));
      return;
    }
  }
  undo_stack_.push_back(std::move(item));
}

namespace {

// Whether an entry can be applied to `text`; one that cannot is dropped, never applied.
bool fits(const UndoItem& entry, std::string_view text, bool inserting) {
  // Comes first, since the subtraction below would wrap around for a position past the end.
  if (entry.pos > text.size()) return false;
  if (inserting) return true;
  // Text is cut out just where it still reads exactly as the entry recorded it.
  return entry.text.as_str().size() <= text.size() - entry.pos &&
         text.substr(entry.pos, entry.text.as_str().size()) == entry.text.as_str();
}

}  // namespace

// Applies the newest entry of `from` to the text and moves it to `to`; an undo puts back
// what a removal took, a redo what an insertion added.
void TextInput::step_history(std::vector<UndoItem>& from, std::vector<UndoItem>& to, UndoKind reinserted,
                             const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  // The tracker is deferred, so a change from outside may not have been seen yet. Aligning now
  // clears both histories in that case, which is why `from` is tested afterwards.
  align_to_text(text.get(), self);
  if (from.empty()) return;
  UndoItem entry = std::move(from.back());
  from.pop_back();
  const string::SharedString current = text.get();
  // Undo passes `remove` and redo `insert`. Undoing the insertion of "hi" at 3 cuts two bytes
  // there; redoing it puts them back.
  const bool inserting = entry.kind == reinserted;
  // The entry is already off `from`, so returning here drops it.
  if (!fits(entry, current.as_str(), inserting)) return;
  const std::string_view entry_text = entry.text.as_str();
  set_text_internal(string::SharedString(inserting ? spliced(current.as_str(), entry.pos, 0, entry_text)
                                                   : spliced(current.as_str(), entry.pos, entry_text.size(), {})));
  anchor_position_byte_offset.set(as_offset(entry.anchor));
  set_cursor_position_with_affinity(as_offset(entry.cursor), 0, true, NotifyMode::notify, adapter, self);
  // Moved last, since `entry_text` points into the entry. It is pushed directly because
  // `add_undo_item` would clear the redo history and might merge entries.
  to.push_back(std::move(entry));
  edited.call();
}

void TextInput::undo(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  step_history(undo_stack_, redo_stack_, UndoKind::remove, adapter, self);
}

void TextInput::redo(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  step_history(redo_stack_, undo_stack_, UndoKind::insert, adapter, self);
}

// Returns whether the clipboard took the text, which `cut` relies on. A password, an empty
// selection or a missing context gives false.
bool TextInput::copy_clipboard(const WindowAdapterRc& adapter, context::ClipboardKind kind) {
  if (input_type.get() == InputType::password) return false;
  const auto [start, end] = selection_anchor_and_cursor();
  if (start == end) return false;
  const context::TarnoContext* context = context_of(adapter);
  if (context == nullptr) return false;
  const string::SharedString current = text.get();
  return context->platform().set_clipboard_text(current.as_str().substr(start, end - start), kind);
}

void TextInput::cut(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  if (input_type.get() == InputType::password) return;
  // Text the clipboard did not take stays in the field.
  if (!copy_clipboard(adapter, context::ClipboardKind::DefaultClipboard)) return;
  delete_selection(adapter, self, NotifyMode::notify);
}

void TextInput::paste_clipboard(const WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                                context::ClipboardKind kind) {
  const context::TarnoContext* context = context_of(adapter);
  if (context == nullptr) return;
  const std::optional<std::string> pasted = context->platform().clipboard_text(kind);
  // Text the input type does not allow is refused as a whole, not filtered.
  if (!pasted || !accept_text_input(*pasted, adapter)) return;
  // The preedit is cleared before the text goes in, so the insertion's notifications do not show
  // it at the new cursor.
  preedit_text.set(string::SharedString());
  insert(*pasted, adapter, self);
}

bool TextInput::accept_text_input(std::string_view inserted, const WindowAdapterRc& adapter) const {
  switch (input_type.get()) {
    case InputType::number:
      // Testing the new part is enough, as digits joined to digits stay digits. "12" passes, "-1"
      // and "1.5" do not, and an empty string does.
      return std::all_of(inserted.begin(), inserted.end(), [](char c) { return c >= '0' && c <= '9'; });
    case InputType::decimal: {
      const string::SharedString current = text.get();
      const std::string_view view = current.as_str();
      const auto [start, end] = selection_anchor_and_cursor();
      // Tests the text as it would read after the insertion, with the selection replaced: "1.5"
      // with the "5" selected and "7" typed gives "1.7".
      std::string candidate(view.substr(0, start));
      candidate.append(inserted);
      candidate.append(view.substr(end));
      const context::TarnoContext* context = context_of(adapter);
      const char32_t separator = context != nullptr ? context->locale_decimal_separator() : U'.';
      std::string separator_text;
      i_tarno_common::append_utf8(separator_text, separator);
      // The beginnings of a number are no numbers yet but must pass, or none could be typed: with
      // '.' as the separator these are "-", "." and "-.".
      if (candidate.size() < 3 && (candidate == "-" || candidate == separator_text || candidate == "-" + separator_text))
        return true;
      return builtin_functions::string_is_float(separator, string::SharedString(candidate));
    }
    case InputType::text:
    case InputType::password:
    case InputType::search:
      return true;
  }
  return true;
}

void TextInput::set_text_internal(string::SharedString new_text) {
  // Noting the text is what marks the edit as the field's own: `align_to_text` later finds it
  // equal and keeps the history and the cursor.
  last_seen_text_ = new_text;
  text.set(std::move(new_text));
}

void TextInput::align_to_text(const string::SharedString& new_text, const item_tree::ItemRc& self) {
  const string::SharedString old = std::exchange(last_seen_text_, new_text);
  // Equal text means an edit of the field's own, or a change already handled.
  if (old == new_text) return;
  // Entries hold positions in the old text and mean nothing in the new one.
  undo_stack_.clear();
  redo_stack_.clear();
  const std::string_view view = new_text.as_str();
  // Clamps into the new text: an anchor at 10 moves to 3 when the text becomes "abc". Like in a
  // move, the anchor goes first, so the cursor's notification sees both in range.
  anchor_position_byte_offset.set(
      as_offset(safe_grapheme_boundary_offset(anchor_position_byte_offset.get_untracked(), view)));
  const std::int32_t cursor = as_offset(safe_grapheme_boundary_offset(cursor_position_byte_offset.get_untracked(), view));
  WindowAdapterRc adapter;
  self.item_tree().vtable()->window_adapter(self.item_tree().borrow(), false, adapter);
  if (adapter) {
    set_cursor_position_with_affinity(cursor, 0, true, NotifyMode::notify, adapter, self);
    return;
  }
  // Without an adapter the position is stored and no callback runs.
  cursor_position_byte_offset.set(cursor);
  cursor_affinity = 0;
}

// `adapter` must not be null, as it is dereferenced without a test; callers check it first.
window::ImeProperties TextInput::ime_properties(const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const string::SharedString current = text.get();
  const std::string_view view = current.as_str();
  const bool password = input_type.get() == InputType::password;
  const string::SharedString shown = text_for_input_method(*this, current);
  // Remembers what the input method was told, for the comparison made while rendering.
  item_tree::window_of(*adapter).set_input_method_text(shown);
  const std::size_t cursor = cursor_position(view), anchor = anchor_position(view);
  const LogicalRect rect = cursor_rect(adapter, self);
  const LogicalPosition origin = self.map_to_native_window({});
  const LogicalRect anchor_rect = adapter->renderer().text_input_cursor_rect_for_byte_offset(*this, self, anchor, 0);
  // The offsets must count in the text that is sent, so for a password they are converted to
  // offsets in the mask.
  auto shown_offset = [&](std::size_t offset) { return as_offset(password ? masked_offset(view, offset) : offset); };

  window::ImeProperties properties;
  properties.text = shown;
  properties.cursor_position = shown_offset(cursor);
  // Left unset when nothing is selected.
  if (anchor != cursor) properties.anchor_position = shown_offset(anchor);
  properties.preedit_text = preedit_text.get();
  properties.preedit_offset = shown_offset(cursor);
  properties.cursor_rect_origin = {origin.x + rect.x, origin.y + rect.y};
  properties.cursor_rect_size = {rect.width, rect.height};
  properties.anchor_point = {origin.x + anchor_rect.x + rect.width, origin.y + anchor_rect.y + rect.height};
  properties.input_type = input_type.get();
  // The visible area is taken from the parent, looked up no further than the popup; without a
  // parent the clip stays unset.
  if (std::optional<item_tree::ItemRc> parent = self.parent_item(item_tree::PopupBoundary::stop)) {
    const LogicalPosition parent_origin = parent->map_to_native_window({});
    const LogicalRect parent_geometry = parent->geometry();
    properties.clip_rect = LogicalRect{parent_origin.x, parent_origin.y, parent_geometry.width, parent_geometry.height};
  }
  properties.input_method_hints = input_method_hints.get();
  properties.single_line = single_line.get();
  return properties;
}

// Shows the preedit at the cursor without touching `text`, and returns its byte range in the
// combined string. "abcd" with cursor 2 and preedit "xy" gives "abxycd", 2 and 4. Equal offsets
// mean that there is no preedit.
std::tuple<string::SharedString, std::size_t, std::size_t> TextInput::text_with_preedit() const {
  const string::SharedString current = text.get();
  const string::SharedString preedit = preedit_text.get();
  if (preedit.as_str().empty()) return {current, 0, 0};
  const std::size_t cursor = cursor_position(current.as_str());
  return {string::SharedString(spliced(current.as_str(), cursor, 0, preedit.as_str())), cursor,
          cursor + preedit.as_str().size()};
}

item_rendering::TextInputVisualRepresentation TextInput::visual_representation() const {
  auto [shown, preedit_start, preedit_end] = text_with_preedit();
  const context::OperatingSystemType system = context::detect_operating_system();
  const bool selection_coloured = cursor_in_selection_colour(system);
  const graphics::Color brush_colour = color.get().color();
  graphics::Color opaque_selection = selection_background_color.get();
  // The selection colour may be translucent, which would leave a thin cursor hard to see.
  opaque_selection.alpha = 255;

  item_rendering::TextInputVisualRepresentation picture;
  if (preedit_start == preedit_end) {
    picture.selection_range = selection_anchor_and_cursor();
    // The blinker drives `cursor_visible`; a disabled input or a selection hides the cursor as
    // well.
    const bool shows_cursor =
        cursor_visible.get() && enabled.get() && picture.selection_range.first == picture.selection_range.second;
    if (shows_cursor) picture.cursor_position = cursor_position(shown.as_str());
    picture.cursor_color = !selection_coloured ? brush_colour : shows_cursor ? opaque_selection : graphics::Color{};
  } else if (const auto selection = preedit_selection.get()) {
    // The selection is relative to the preedit: with the preedit at 2 and a selection of (1, 2),
    // the range is 3 to 4 and the cursor 4. Negative values count as 0.
    const auto s = static_cast<std::size_t>(std::max(selection->first, 0));
    const auto e = static_cast<std::size_t>(std::max(selection->second, 0));
    picture.selection_range = {preedit_start + s, preedit_start + e};
    picture.cursor_position = preedit_start + e;
    picture.cursor_color = selection_coloured ? opaque_selection : brush_colour;
  } else {
    // A preedit without a selection shows no cursor; the empty range marks its end.
    picture.selection_range = {preedit_end, preedit_end};
    picture.cursor_color = selection_coloured ? graphics::Color{} : brush_colour;
  }
  picture.preedit_range = {preedit_start, preedit_end};
  picture.text_color = color.get();
  picture.cursor_affinity = cursor_affinity;

  // Everything above counts in the real text, so the ranges and the cursor are converted before
  // the mask replaces it.
  if (input_type.get() == InputType::password) {
    const std::string_view view = shown.as_str();
    auto mask_range = [&](std::pair<std::size_t, std::size_t>& range) {
      if (range.first == range.second) return;
      range = {masked_offset(view, range.first), masked_offset(view, range.second)};
    };
    mask_range(picture.preedit_range);
    mask_range(picture.selection_range);
    if (picture.cursor_position) picture.cursor_position = masked_offset(view, *picture.cursor_position);
    picture.text = masked_text(view);
    // The offsets in the picture refer to the masked `text`, not to this one.
    picture.unmasked_text = shown;
    return picture;
  }
  picture.text = shown;
  return picture;
}

graphics::RequestedFont TextInputText::font_request(const item_tree::ItemRc& self) const {
  return input_.font_request(self);
}

item_rendering::PlainOrStyledText TextInputText::text() const {
  // Includes the preedit, so the input is measured with the same text it shows.
  const string::SharedString shown = std::get<0>(input_.text_with_preedit());
  if (input_.input_type.get() == InputType::password) return masked_text(shown.as_str());
  return shown;
}

}  // namespace i_tarno_core::items
