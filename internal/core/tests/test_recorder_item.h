// A native item for window tests: its filter and handler answer as the test sets them, it
// takes the focus, and it logs every pointer, key and focus event it hears as one line
// ("<name> pressed 10,5 #1", "<name> key a shift", "<name> capture a", "<name> exit").
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/items/item_vtable.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::testing {

// The shared table's callbacks find their instance through `self` and read these fields at each
// event, so a test can change an answer between events. The log belongs to the test: several
// recorders can write to one vector, which then shows the order across items, and it must outlive
// their last event.
struct Recorder : items::NativeItem {
  std::string name;
  std::vector<std::string>* log = nullptr;
  // The filter's result when neither `delay_presses_ms` nor `intercepts_moves` applies to the
  // event.
  items::InputEventFilterResultKind filter = items::InputEventFilterResultKind::forward_to_children;
  // Not used for exit events, nor for any event while `release_ends_grab` is set.
  items::MouseEventResult answer = items::MouseEventResult::accepted;
  // Printable keys only: Tab, Escape and modifier keys pass on.
  bool accepts_keys = false;
  // Grabs on press and move, lets go on release.
  bool release_ends_grab = false;
  // Unlike `accepts_keys`, this takes every key, printable or not.
  bool accepts_captured_keys = false;
  bool clips = false;
  // Holds presses back this long, as a Flickable does; 0 for never.
  std::uint64_t delay_presses_ms = 0;
  // Takes moves from its children, as a Flickable takes a drag from the button under it.
  bool intercepts_moves = false;

  // Const, because the callbacks hold a const Recorder; only the vector behind the pointer
  // changes. A null log drops the line.
  void write(const std::string& line) const {
    if (log != nullptr) log->push_back(name + " " + line);
  }

  // Gives the part of the line after the name: a second click at 10,5 reads "pressed 10,5 #2". The
  // drag action appears as its enum number, so reordering that enum would change the expected
  // lines.
  static std::string describe(const input::MouseEvent& e) {
    using K = input::MouseEventKind;
    switch (e.kind) {
      case K::pressed:
        return fmt::format("pressed {},{} #{}", e.position.x, e.position.y, e.click_count);
      case K::released:
        return fmt::format("released {},{} #{}", e.position.x, e.position.y, e.click_count);
      case K::moved:
        return fmt::format("moved {},{}", e.position.x, e.position.y);
      case K::wheel:
        return fmt::format("wheel {},{}", e.position.x, e.position.y);
      case K::exit:
        return "exit";
      case K::drag_move:
        return fmt::format("drag-move {},{} {}", e.position.x, e.position.y, static_cast<int>(e.action));
      case K::drop:
        return fmt::format("drop {},{} {}", e.position.x, e.position.y, static_cast<int>(e.action));
      case K::pinch_gesture:
      case K::rotation_gesture:
        return "other";
    }
    return "other";
  }

  static std::string describe(const input::InternalKeyEvent& e) {
    std::string line;
    for (char c : e.event.text.as_str()) {
      if (static_cast<unsigned char>(c) < 0x20)
        line += fmt::format("\\u{{{:x}}}", static_cast<int>(c));
      else
        line += c;
    }
    // Suffixes come in a fixed order, so releasing "a" with both modifiers held reads "a shift
    // control up". Other modifiers leave no trace in the line.
    if (e.event.modifiers.shift) line += " shift";
    if (e.event.modifiers.control) line += " control";
    if (e.kind == input::KeyEventKind::release) line += " up";
    return line;
  }

  // Starts from the standard table and replaces only the entries a test observes or steers. The
  // table is a static constant shared by all recorders, so its address stays valid, and its
  // lambdas capture nothing.
  static const items::ItemVTable& static_vtable() {
    static constexpr items::ItemVTable table = [] {
      items::ItemVTable t = items::standard::vtable(items::standard::Layout::rigid,
                                                    items::standard::Filter::children_only,
                                                    items::standard::Bounds::geometry);
      // The order of the checks sets the priority: a delayed press first, then an intercepted
      // move, then `filter`. Nothing is logged here, so a pointer line in the log means the event
      // reached input_event.
      t.input_event_filter_before_children = [](item_tree::ItemRef self, const input::MouseEvent& event,
                                                const window::WindowAdapterRc&, const item_tree::ItemRc&,
                                                items::MouseCursorInner&) {
        const Recorder& me = self.as<Recorder>();
        if (me.delay_presses_ms != 0 && event.kind == input::MouseEventKind::pressed)
          return items::InputEventFilterResult::forward_after_delay(me.delay_presses_ms);
        if (me.intercepts_moves && event.kind == input::MouseEventKind::moved)
          return items::InputEventFilterResult::of(items::InputEventFilterResultKind::intercept_event);
        return items::InputEventFilterResult::of(me.filter);
      };
      t.input_event = [](item_tree::ItemRef self, const input::MouseEvent& event, const window::WindowAdapterRc&,
                         const item_tree::ItemRc&, items::MouseCursorInner&) {
        const Recorder& me = self.as<Recorder>();
        me.write(describe(event));
        // Logged above like the rest, but an exit is answered as ignored whatever the fields say.
        if (event.kind == input::MouseEventKind::exit) return items::MouseEventResult::ignored;
        // Overrides `answer`: a release is accepted and any other kind, a wheel event included,
        // grabs the pointer.
        if (me.release_ends_grab)
          return event.kind == input::MouseEventKind::released ? items::MouseEventResult::accepted
                                                               : items::MouseEventResult::grab_pointer;
        return me.answer;
      };
      t.focus_event = [](item_tree::ItemRef self, const input::FocusEvent& event, const window::WindowAdapterRc&,
                         const item_tree::ItemRc&) {
        const Recorder& me = self.as<Recorder>();
        // The reason is logged as its enum number, after "focus in" or "focus out".
        me.write(std::string(event.kind == input::FocusEventKind::focus_in ? "focus in " : "focus out ") +
                 std::to_string(static_cast<int>(event.reason)));
        return input::FocusEventResponse::accepted;
      };
      t.capture_key_event = [](item_tree::ItemRef self, const input::InternalKeyEvent& event,
                               const window::WindowAdapterRc&, const item_tree::ItemRc&) {
        const Recorder& me = self.as<Recorder>();
        me.write("capture " + describe(event));
        return me.accepts_captured_keys ? items::KeyEventResponse::accepted : items::KeyEventResponse::ignored;
      };
      t.key_event = [](item_tree::ItemRef self, const input::InternalKeyEvent& event, const window::WindowAdapterRc&,
                       const item_tree::ItemRc&) {
        const Recorder& me = self.as<Recorder>();
        me.write("key " + describe(event));
        const std::string_view text = event.event.text.as_str();
        // The first byte decides: "a" (0x61) counts as printable, Tab (0x09) does not, and empty
        // text is ruled out before the byte is read. The event kind is not looked at, so a release
        // gets the same answer as its press.
        const bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20;
        return me.accepts_keys && printable ? items::KeyEventResponse::accepted : items::KeyEventResponse::ignored;
      };
      t.clips_children = [](item_tree::ItemRef self) { return self.as<Recorder>().clips; };
      return t;
    }();
    return table;
  }
};

}  // namespace i_tarno_core::testing
